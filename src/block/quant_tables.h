// Quantisation of the lossy methods, by scan position. Higher sequencies get
// larger shifts (coarser steps); the DC position keeps its shift in every
// table so DC values stay in 0..255.
#pragma once

#include "block/block_batch.h"
#include "block/block_coder.h"

namespace zv {

// Method 11, 8-bit samples: variant 1 shifts every AC position one bit
// further; every other variant uses the first table.
inline constexpr QuantTable kMethod11Quant[2] = {
    makeQuantTable({4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7}),
    makeQuantTable({4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8}),
};

// Method 21, colour planes of -2..1020 (every variant).
inline constexpr QuantTable kMethod21Quant =
    makeQuantTable({6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7});

// Method 22, variants 0..2: positions 1..15 shifted `variant` bits further.
inline constexpr QuantTable kMethod22Quant[3] = {
    makeQuantTable({6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}),
    makeQuantTable({6, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8}),
    makeQuantTable({6, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9}),
};

// The same tables in the vector form of the batch coder.
inline constexpr BatchQuant kMethod11BatchQuant[2] = {makeBatchQuant(kMethod11Quant[0]),
                                                      makeBatchQuant(kMethod11Quant[1])};
inline constexpr BatchQuant kMethod21BatchQuant = makeBatchQuant(kMethod21Quant);
inline constexpr BatchQuant kMethod22BatchQuant[3] = {
    makeBatchQuant(kMethod22Quant[0]), makeBatchQuant(kMethod22Quant[1]), makeBatchQuant(kMethod22Quant[2])};

// What the vector form relies on: every shift in 4..9, so 2^(16 - shift)
// fits a signed 16-bit multiplier and the rounding term is exact, and the
// DC shift 4 (8-bit samples) or 6 (colour planes), so the DC of an
// in-domain block quantises to 0..255 (see block_batch.h).
constexpr bool quantFitsTheBatch(const QuantTable& quant, unsigned dcShift) {
    for (const uint8_t shift : quant.shift)
        if (shift < 4 || shift > 9) return false;
    return quant.shift[0] == dcShift;
}
static_assert(quantFitsTheBatch(kMethod11Quant[0], 4) && quantFitsTheBatch(kMethod11Quant[1], 4));
static_assert(quantFitsTheBatch(kMethod21Quant, 6));
static_assert(quantFitsTheBatch(kMethod22Quant[0], 6) && quantFitsTheBatch(kMethod22Quant[1], 6) &&
              quantFitsTheBatch(kMethod22Quant[2], 6));

inline constexpr unsigned method11QuantIndex(uint32_t variant) { return variant == 1 ? 1 : 0; }

}  // namespace zv
