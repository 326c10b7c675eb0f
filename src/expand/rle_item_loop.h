// The item loop shared by the 8-bit and 4-bit expanders.
//
// Stream: items of two bytes, some followed by more, lines bottom row first:
//
//   encoded run    n (1..255)  v                 n pixels from v
//   end of line    0x00        0x00              rest of the line is 0, next line
//   end of bitmap  0x00        0x01              rest of the image is 0, done
//   delta          0x00        0x02  dx  dy      skip dx columns right, dy lines up
//   absolute run   0x00        k (3..255)  data  k pixels, data padded to even length
//
// A line is stream line L = image row imageHeight - 1 - L. Pixels outside the
// rectangle are decoded and dropped; pixels of the rectangle that the stream
// passes over without painting (rest of a line, delta, after end of bitmap)
// are set to 0.
//
// `Pixels` packs pixels into destination bytes:
//   dataBytes(k)                       data bytes of an absolute run of k pixels
//   storeRun(row, c0, c1, j, v)        columns [c0, c1) get run pixels j, j+1, ...
//   storeAbsolute(row, c0, c1, j, d)   columns [c0, c1) get data pixels j, j+1, ...
//   zeroFill(row, c0, c1)              columns [c0, c1) become 0
// always with 0 <= c0 < c1 <= width.
//
// Safety: every read is preceded by a check against the bytes that remain, so
// no byte at or past streamSize is read. Positions are 64-bit: a malformed
// stream can move `column` by 255 per two bytes, which 32 bits cannot hold
// over a long stream. Row addresses are formed only for rows inside the
// rectangle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "expand/rle_expander.h"

namespace zv {

inline constexpr uint8_t kRleEscape = 0x00;       // first byte of every escape item
inline constexpr uint8_t kRleEndOfLine = 0x00;    // 00 00
inline constexpr uint8_t kRleEndOfBitmap = 0x01;  // 00 01
inline constexpr uint8_t kRleDelta = 0x02;        // 00 02 dx dy
inline constexpr uint8_t kRleShortestAbsolute = 3;  // 00 k data, k >= 3

template <class Pixels>
class RleItemLoop {
public:
    RleItemLoop(const RleRectangle& r) : r_(r) {}

    int32_t run(const uint8_t* p, uint32_t streamSize) {
        uint32_t remaining = streamSize != 0 ? streamSize : UINT32_MAX;
        const int64_t width = r_.width, height = r_.height;
        int64_t column = -r_.x;
        int64_t lineRow = r_.y + r_.height - r_.imageHeight;  // rows counted up from the bottom row
        uint8_t* row = rowOf(lineRow);

        if (remaining < 2) return 0;
        for (;;) {
            const uint8_t first = p[0], second = p[1];
            p += 2;
            remaining -= 2;
            if (first != kRleEscape) {
                if (row != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + first, width);
                    if (c0 < c1) Pixels::storeRun(row, c0, c1, c0 - column, second);
                }
                column += first;
            } else if (second >= kRleShortestAbsolute) {
                const uint32_t dataBytes = Pixels::dataBytes(second);
                if (remaining < dataBytes) return 0;
                remaining -= dataBytes;
                if (row != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + second, width);
                    if (c0 < c1) Pixels::storeAbsolute(row, c0, c1, c0 - column, p);
                }
                column += second;
                p += dataBytes;
            } else if (second == kRleEndOfLine) {
                zeroFill(row, column, width);
                if (++lineRow >= height) return 1;
                row = rowOf(lineRow);
                column = -r_.x;
            } else if (second == kRleEndOfBitmap) {
                zeroFill(row, column, width);
                for (int64_t above = std::max<int64_t>(lineRow + 1, 0); above < height; ++above)
                    zeroFill(rowOf(above), 0, width);
                return 1;
            } else {  // kRleDelta
                if (remaining < 2) return 0;
                remaining -= 2;
                const int64_t target = column + p[0];
                const unsigned lines = p[1];
                p += 2;
                int64_t from = column;
                for (unsigned i = 0; i < lines; ++i) {
                    zeroFill(row, from, width);
                    if (++lineRow >= height) return 1;
                    row = rowOf(lineRow);
                    from = 0;
                }
                zeroFill(row, from, std::min(target, width));
                column = target;
            }
            if (remaining < 2) return 0;
        }
    }

private:
    // Destination row of a line, or null when the line is outside the
    // rectangle (or the rectangle has no columns).
    uint8_t* rowOf(int64_t lineRow) const {
        if (lineRow < 0 || lineRow >= r_.height || r_.width <= 0) return nullptr;
        const int64_t offset = r_.topRowOffset + (r_.height - 1 - lineRow) * r_.pitch;
        return r_.destination + static_cast<ptrdiff_t>(offset);
    }

    // Columns [max(from, 0), to) of a row inside the rectangle become 0.
    static void zeroFill(uint8_t* row, int64_t from, int64_t to) {
        const int64_t c0 = std::max<int64_t>(from, 0);
        if (row != nullptr && c0 < to) Pixels::zeroFill(row, c0, to);
    }

    const RleRectangle& r_;
};

}  // namespace zv
