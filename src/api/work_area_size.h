// Work-area sizes per method. The sizes are those of the 32-bit layout (a
// 48-byte header plus the method state) and are the same on every target.
#pragma once

#include <cstdint>

namespace zv {

// Which entry-point pair asks: method 240 exists only for the
// BITMAPINFOHEADER pair.
enum class EntryPair { bitmapInfo, bits };

// Size of the work area for `method` at rectangle width `width` (and, for
// method 5, `bitsPerPixel`), or 0 when the pair has no such method or the
// size does not fit a signed 32-bit result.
uint32_t workAreaSize(EntryPair pair, uint32_t method, uint32_t width, uint32_t bitsPerPixel);

}  // namespace zv
