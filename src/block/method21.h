// Method 21's band coder, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "block/colour_bands.h"

namespace zv {

inline constexpr BandShape kMethod21Shape = {4, 3};

// The fast coder's batches (one per plane), kept in the work area.
struct Method21Batches {
    BlockBatch batch[3];
};

// Codes one band of method 21 (no header, no flush). A vector `path`
// requires room >= colourBandFastRoom(kMethod21Shape, band.width), and
// kVectorAvx2 a processor with AVX2.
void encodeMethod21Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, BandPath path, BitWriter& writer,
                        const ColourBand& band, Method21Batches& batches);

}  // namespace zv
