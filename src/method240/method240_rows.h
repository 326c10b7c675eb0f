// One row of method 240 in each of its two forms: the fast one, which writes
// without capacity checks into room for the row's worst case, and the exact
// twin, which checks each group against the capacity left (and is what a
// row nearer the end of the output than its worst case takes). Both write
// the same bytes; the tests hold them equal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "method240/pixel_scan.h"
#include "method240/rle_item_writer.h"

namespace zv {

// The most bytes a row of `width` pixels can take, with the spare byte of
// its end of line and the bytes that a short literal's group stores past
// its end: 8 bits, at most 2 bytes per pixel (a literal of 1 or 2 pixels, a
// run's last piece of 1); 4 bits, at most a byte per pixel but for one byte
// of the row's final literal.
inline constexpr uint64_t kRle240RowSlack = 16;
constexpr uint64_t rle8WorstRowBytes(uint64_t width) { return 2 * width + kRle240RowSlack; }
constexpr uint64_t rle4WorstRowBytes(uint64_t width) { return width + kRle240RowSlack; }

// 8 bits: pixels row[0] to row[width - 1]. 4 bits: pixels first to last,
// numbered from the high nibble of row[0]. The fast forms return the end of
// what they wrote; `cursor` must have rle8WorstRowBytes / rle4WorstRowBytes
// of room. The checked forms write through `out` and return false when a
// group does not fit.
uint8_t* encodeRle8RowFast(uint8_t* cursor, const uint8_t* row, size_t width);
bool encodeRle8RowChecked(RleItemWriter& out, const uint8_t* row, size_t width);
uint8_t* encodeRle4RowFast(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last);
bool encodeRle4RowChecked(RleItemWriter& out, const uint8_t* row, uint64_t first, uint64_t last);

// 4 bits on processors with AVX-512 (CpuFeatures::avx512), on 64-bit x86
// builds: the same bytes as encodeRle4RowFast, for rows of at least
// kAvx512MinRowPixels pixels (a shorter row gains nothing) with `last`
// below 2^31 (positions in 32-bit lanes).
#if ZV_METHOD240_AVX512
inline constexpr uint64_t kAvx512MinRowPixels = 64;
uint8_t* encodeRle4RowFastAvx512(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last);
// 8 bits, the same: the bytes of encodeRle8RowFast, for rows of at least
// kAvx512MinRowPixels pixels and below 2^31.
uint8_t* encodeRle8RowFastAvx512(uint8_t* cursor, const uint8_t* row, size_t width);
#endif

}  // namespace zv
