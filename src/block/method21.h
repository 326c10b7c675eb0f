// Method 21's band coders, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "block/colour_bands.h"

namespace zv {

// The method as the band loop runs it, for one pixel layout.
ColourMethod method21(uint32_t bitsPerPixel, bool mirrored, bool swapped);

}  // namespace zv
