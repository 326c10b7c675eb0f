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

inline constexpr unsigned method11QuantIndex(uint32_t variant) { return variant == 1 ? 1 : 0; }

}  // namespace zv
