// Method 22's band coders, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "block/colour_bands.h"

namespace zv {

// The method as the band loop runs it, for one pixel layout and a variant
// of 0..2.
ColourMethod method22(uint32_t bitsPerPixel, bool mirrored, bool swapped, uint32_t variant);

}  // namespace zv
