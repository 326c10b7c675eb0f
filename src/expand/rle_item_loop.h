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
//   storeRun(row, c0, c1, w, j, v)     columns [c0, c1) get run pixels j, j+1, ...
//   storeAbsolute(row, c0, c1, w, j, d) columns [c0, c1) get data pixels j, j+1, ...
//   zeroFill(row, c0, c1, w)           columns [c0, c1) become 0
//   zeroFillRow(row, width)            a whole destination row becomes 0 (null: nothing)
// always with 0 <= c0 < c1 <= w, the rectangle's width.
//
// A staged `Pixels` (kStaged) stores a line inside the rectangle into a
// buffer of the loop instead of the destination row, in whatever form suits
// it, and adds
//   kLineBufferBytes                   size of that buffer
//   prepare(line, width)               before the first line
//   fastItems(line, column, width, p, remaining)
//                                      items it can store faster, from p on;
//                                      stops at anything it leaves to the loop
//   copyOut(row, line, c0, c1, edge)   columns [c0, c1) to the row; `edge`:
//                                      c1 is the rectangle's right edge
// The line goes to its row when it is complete, and when the stream fails
// inside it only the columns reached; columns left of the image that no fill
// reached stay out as well. The row thus receives exactly what direct stores
// would have left in it.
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
    RleItemLoop(const RleRectangle& r) : r_(r) {
        if constexpr (Pixels::kStaged) Pixels::prepare(buffer_, r.width);
    }

    int32_t run(const uint8_t* p, uint32_t streamSize) {
        uint32_t remaining = streamSize != 0 ? streamSize : UINT32_MAX;
        const int64_t width = r_.width, height = r_.height;
        int64_t column = -r_.x;
        // Rows counted up from the bottom row. y + height is the 32-bit sum the
        // argument check accepted (it may have wrapped), so the first line
        // lies 0 to imageHeight rows below the rectangle's bottom row.
        int64_t lineRow = int64_t{static_cast<uint32_t>(r_.y) + static_cast<uint32_t>(r_.height)} - r_.imageHeight;
        uint8_t* row = rowOf(lineRow);
        uint8_t* line = lineOf(row);  // where the line's pixels are stored; null outside the rectangle
        // The line's pixels from this column on are stored or filled; those
        // left of it (left of the image) only by fills from a delta.
        const int64_t lineColumn = std::clamp<int64_t>(-r_.x, 0, std::max<int64_t>(width, 0));
        int64_t lineStart = lineColumn;

        // The stream ran out: the columns reached are kept, the rest not written.
        auto fail = [&] {
            copyOut(row, line, lineStart, std::min(column, width), column >= width);
            return 0;
        };
        // The current line is complete: to its row, then the next line.
        auto nextLine = [&] {
            copyOut(row, line, lineStart, width, true);
            if (++lineRow >= height) return false;
            row = rowOf(lineRow);
            line = lineOf(row);
            return true;
        };

        if (remaining < 2) return 0;
        for (;;) {
            if constexpr (Pixels::kStaged) {
                if (line != nullptr && column >= 0)
                    Pixels::fastItems(line, column, width, p, remaining);
            }
            const uint8_t first = p[0], second = p[1];
            p += 2;
            remaining -= 2;
            if (first != kRleEscape) {
                if (line != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + first, width);
                    if (c0 < c1) Pixels::storeRun(line, c0, c1, width, c0 - column, second);
                }
                column += first;
            } else if (second >= kRleShortestAbsolute) {
                const uint32_t dataBytes = Pixels::dataBytes(second);
                if (remaining < dataBytes) return fail();
                remaining -= dataBytes;
                if (line != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + second, width);
                    if (c0 < c1) Pixels::storeAbsolute(line, c0, c1, width, c0 - column, p);
                }
                column += second;
                p += dataBytes;
            } else if (second == kRleEndOfLine) {
                zeroFill(line, column, width);
                if (!nextLine()) return 1;
                column = -r_.x;
                lineStart = lineColumn;
            } else if (second == kRleEndOfBitmap) {
                zeroFill(line, column, width);
                copyOut(row, line, lineStart, width, true);
                // The rows above go straight to the destination. A rectangle
                // without columns has none to fill, however many rows it has:
                // the call then takes time by its stream alone.
                if (width > 0) {
                    for (int64_t above = std::max<int64_t>(lineRow + 1, 0); above < height; ++above)
                        Pixels::zeroFillRow(rowOf(above), width);
                }
                return 1;
            } else {  // kRleDelta
                if (remaining < 2) return fail();
                remaining -= 2;
                const int64_t target = column + p[0];
                const unsigned lines = p[1];
                p += 2;
                int64_t from = column;
                for (unsigned i = 0; i < lines; ++i) {
                    zeroFill(line, from, width);
                    if (!nextLine()) return 1;
                    from = 0;
                    lineStart = 0;
                }
                zeroFill(line, from, std::min(target, width));
                column = target;
            }
            if (remaining < 2) return fail();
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

    // Where the pixels of a line bound for `row` are stored.
    uint8_t* lineOf(uint8_t* row) {
        if constexpr (Pixels::kStaged) return row != nullptr ? buffer_ : nullptr;
        return row;
    }

    static void copyOut(uint8_t* row, const uint8_t* line, int64_t from, int64_t to, bool edge) {
        if constexpr (Pixels::kStaged) {
            if (line != nullptr && from < to) Pixels::copyOut(row, line, from, to, edge);
        }
    }

    // Columns [max(from, 0), to) of a line inside the rectangle become 0.
    void zeroFill(uint8_t* line, int64_t from, int64_t to) const {
        const int64_t c0 = std::max<int64_t>(from, 0);
        if (line != nullptr && c0 < to) Pixels::zeroFill(line, c0, to, r_.width);
    }

    static constexpr size_t bufferBytes() {
        if constexpr (Pixels::kStaged) return Pixels::kLineBufferBytes;
        return 1;
    }

    const RleRectangle& r_;
    alignas(16) uint8_t buffer_[bufferBytes()];
};

}  // namespace zv
