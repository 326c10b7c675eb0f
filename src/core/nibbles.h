// 4-bit pixels, two to a byte, the first in the high nibble: the one set of
// getters for method 240 and the 4-bit expander.
#pragma once

#include <cstdint>

namespace zv {

// Pixel j of the byte v taken as a pixel pair (only j's parity counts).
constexpr uint8_t nibbleOf(uint8_t v, uint64_t j) { return (j & 1) != 0 ? v & 0x0F : v >> 4; }

// Pixel j of the pixels that start at the high nibble of p[0].
inline uint8_t nibbleAt(const uint8_t* p, uint64_t j) { return nibbleOf(p[j >> 1], j); }

// v with its two pixels exchanged.
constexpr uint8_t swapNibbles(uint8_t v) { return static_cast<uint8_t>((v >> 4) | (v << 4)); }

// The low nibble of *byte set to `pixel` (0 to 15), the high one kept.
inline void setLowNibble(uint8_t* byte, uint8_t pixel) { *byte = static_cast<uint8_t>((*byte & 0xF0) | pixel); }

}  // namespace zv
