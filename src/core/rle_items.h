// The items of BI_RLE8 and BI_RLE4 streams, which method 240 writes and the
// expanders read:
//
//   encoded run    n (1..255)  v                 n pixels from v
//   end of line    0x00        0x00
//   end of bitmap  0x00        0x01
//   delta          0x00        0x02  dx  dy      (read, never written)
//   absolute run   0x00        k (3..255)  data  k pixels, data padded to even length
#pragma once

#include <cstdint>

namespace zv {

inline constexpr uint8_t kRleEscape = 0x00;          // 00 xx: the second byte says which item
inline constexpr uint8_t kRleEndOfLine = 0x00;       // 00 00
inline constexpr uint8_t kRleEndOfBitmap = 0x01;     // 00 01
inline constexpr uint8_t kRleDelta = 0x02;           // 00 02 dx dy
inline constexpr uint8_t kRleShortestAbsolute = 3;   // 00 k data: k >= 3, below that a delta or an end
inline constexpr uint32_t kRleLongestItem = 255;     // pixels of one run or absolute run: a count byte

// Data bytes of an absolute run of k pixels: the k bytes (8 bits) or
// (k + 1) / 2 bytes (4 bits) of its pixels, brought up to an even count.
constexpr uint32_t rle8DataBytes(uint32_t k) { return (k + 1) & ~1u; }
constexpr uint32_t rle4DataBytes(uint32_t k) { return ((k + 3) >> 1) & ~1u; }

}  // namespace zv
