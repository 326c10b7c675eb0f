// Method 22's band coder, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "block/colour_bands.h"

namespace zv {

inline constexpr BandShape kMethod22Shape = {8, 6};

// The fast coder's batches, kept in the work area: the halved colour
// differences of four macroblocks, their upper luma quadrants and their
// lower ones.
struct Method22Batches {
    BlockBatch batch[3];
};

// Codes one band of method 22 with `variant` 0..2 (no header, no flush). A
// vector `path` requires room >= colourBandFastRoom(kMethod22Shape,
// band.width), and kVectorAvx2 a processor with AVX2.
void encodeMethod22Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, uint32_t variant, BandPath path,
                        BitWriter& writer, const ColourBand& band, Method22Batches& batches);

}  // namespace zv
