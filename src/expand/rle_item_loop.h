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
// A staged `Pixels` (kStaged) stores the pixels of a line inside the
// rectangle into a window of the loop instead of the destination row, in
// whatever form suits it, and copies them to the row in pieces. It adds
//   kWindow                            pixels the window holds
//   kWindowBytes                       its size: kWindow and room past it
//   kPixelsPerByte                     destination pixels per row byte
//   kCopyPixels                        pixels copyOut takes most readily at a
//                                      time (from a multiple of kPixelsPerByte)
//   prepare(window)                    before the first line
//   fastItems(window, column, end, p, remaining)
//                                      items it can store faster, from p on,
//                                      up to column `end`; stops at anything
//                                      it leaves to the loop
//   copyOut(row, window, c0, c1, edge) columns [c0, c1) to the row; `edge`:
//                                      c1 is the rectangle's right edge
//   Direct                             the direct `Pixels` of the depth, for
//                                      fills too long for the window
// The window holds columns [base, base + kWindow) of the line, base a
// multiple of kPixelsPerByte; its functions take columns counted from base
// and a row that starts at base. An item that would reach past the window
// first copies the columns before it to the row and moves the window up to
// it; a fill that would is stored straight into the row. The line goes to
// its row when it is complete, and when the stream fails inside it only the
// columns reached; columns left of the image that no fill reached stay out as
// well. The row thus receives exactly what direct stores would have left in
// it.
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
#include <cstring>

#include "expand/rle_expander.h"

namespace zv {

inline constexpr uint8_t kRleEscape = 0x00;       // first byte of every escape item
inline constexpr uint8_t kRleEndOfLine = 0x00;    // 00 00
inline constexpr uint8_t kRleEndOfBitmap = 0x01;  // 00 01
inline constexpr uint8_t kRleDelta = 0x02;        // 00 02 dx dy
inline constexpr uint8_t kRleShortestAbsolute = 3;  // 00 k data, k >= 3
inline constexpr int64_t kRleLongestItem = 255;     // pixels of one run or absolute run

template <class Pixels>
class RleItemLoop {
public:
    explicit RleItemLoop(const RleRectangle& r) : r_(r) {
        if constexpr (Pixels::kStaged) Pixels::prepare(window_);
    }

    int32_t run(const uint8_t* p, uint32_t streamSize) {
        uint32_t remaining = streamSize != 0 ? streamSize : UINT32_MAX;
        const int64_t width = r_.width, height = r_.height;
        int64_t column = -r_.x;
        // Rows counted up from the bottom row. y + height is the 32-bit sum the
        // argument check accepted (it may have wrapped), so the first line
        // lies 0 to imageHeight rows below the rectangle's bottom row.
        int64_t lineRow = int64_t{static_cast<uint32_t>(r_.y) + static_cast<uint32_t>(r_.height)} - r_.imageHeight;
        row_ = rowOf(lineRow);  // null outside the rectangle
        // The line's pixels from this column on are stored or filled; those
        // left of it (left of the image) only by fills from a delta.
        const int64_t lineColumn = std::clamp<int64_t>(-r_.x, 0, std::max<int64_t>(width, 0));
        startLine(lineColumn);

        // The stream ran out: the columns reached are kept, the rest not written.
        auto fail = [&] {
            finishLine(std::min(column, width), column >= width);
            return 0;
        };
        // The current line is complete: to its row, then the next line.
        auto nextLine = [&] {
            finishLine(width, true);
            if (++lineRow >= height) return false;
            row_ = rowOf(lineRow);
            return true;
        };

        if (remaining < 2) return 0;
        for (;;) {
            if constexpr (Pixels::kStaged) {
                if (row_ != nullptr && column >= 0) {
                    for (;;) {
                        int64_t c = column - base_;
                        Pixels::fastItems(window_, c, std::min(width, base_ + Pixels::kWindow) - base_, p, remaining);
                        column = c + base_;
                        // Stopped where an item may not fit the window, whose
                        // end is not the right edge: move it on and go on.
                        if (column + kRleLongestItem <= base_ + Pixels::kWindow || base_ + Pixels::kWindow >= width)
                            break;
                        moveWindow(column);
                    }
                }
            }
            const uint8_t first = p[0], second = p[1];
            p += 2;
            remaining -= 2;
            if (first != kRleEscape) {
                if (row_ != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + first, width);
                    if (c0 < c1) {
                        uint8_t* line = itemTarget(c0, c1);
                        Pixels::storeRun(line, c0 - base_, c1 - base_, width - base_, c0 - column, second);
                    }
                }
                column += first;
            } else if (second >= kRleShortestAbsolute) {
                const uint32_t dataBytes = Pixels::dataBytes(second);
                if (remaining < dataBytes) return fail();
                remaining -= dataBytes;
                if (row_ != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + second, width);
                    if (c0 < c1) {
                        uint8_t* line = itemTarget(c0, c1);
                        Pixels::storeAbsolute(line, c0 - base_, c1 - base_, width - base_, c0 - column, p);
                    }
                }
                column += second;
                p += dataBytes;
            } else if (second == kRleEndOfLine) {
                zeroFill(column, width);
                if (!nextLine()) return 1;
                column = -r_.x;
                startLine(lineColumn);
            } else if (second == kRleEndOfBitmap) {
                zeroFill(column, width);
                finishLine(width, true);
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
                    zeroFill(from, width);
                    if (!nextLine()) return 1;
                    from = 0;
                    startLine(0);
                }
                zeroFill(from, std::min(target, width));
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

    // A new line whose pixels from column `from` on go to its row.
    void startLine(int64_t from) {
        base_ = 0;
        from_ = from;
    }

    // Row of the current line from the window's first column on.
    uint8_t* rowAtBase() const { return row_ + static_cast<ptrdiff_t>(base_ / pixelsPerByte()); }

    static constexpr int64_t pixelsPerByte() {
        if constexpr (Pixels::kStaged) return Pixels::kPixelsPerByte;
        return 1;
    }

    // Where the columns [c0, c1) of an item of the current line are stored:
    // the row itself, or the window, moved up to c0 when they reach past it.
    uint8_t* itemTarget(int64_t c0, int64_t c1) {
        if constexpr (Pixels::kStaged) {
            // After a move the item starts fewer than kCopyPixels in.
            static_assert(Pixels::kWindow >= kRleLongestItem + Pixels::kCopyPixels);
            if (c1 - base_ > Pixels::kWindow) moveWindow(c0);
            return window_;
        }
        (void)c1;
        return row_;
    }

    // Moves the window up to column c (one that follows the columns staged
    // so far): copies the staged columns before it to the row in whole
    // blocks of kCopyPixels counted from the first column not yet copied,
    // and carries the fewer than kCopyPixels left over to the window's start.
    void moveWindow(int64_t c) {
        const int64_t aligned = from_ - from_ % Pixels::kPixelsPerByte;
        const int64_t base = c - (c - aligned) % Pixels::kCopyPixels;
        if (from_ < base) {
            Pixels::copyOut(rowAtBase(), window_, from_ - base_, base - base_, false);
            from_ = base;
        }
        uint8_t carried[Pixels::kCopyPixels];  // the two ranges may overlap
        std::memcpy(carried, window_ + (base - base_), sizeof carried);
        std::memcpy(window_, carried, sizeof carried);
        base_ = base;
    }

    // Columns [from_, end) of the current line to its row; `edge`: end is
    // the rectangle's right edge.
    void finishLine(int64_t end, bool edge) {
        if constexpr (Pixels::kStaged) {
            if (row_ != nullptr && from_ < end) Pixels::copyOut(rowAtBase(), window_, from_ - base_, end - base_, edge);
        }
        from_ = end;
    }

    // Columns [max(from, 0), to) of the current line become 0: in the
    // window when they fit there, else straight in the row after the
    // columns staged before them.
    void zeroFill(int64_t from, int64_t to) {
        const int64_t c0 = std::max<int64_t>(from, 0);
        if (row_ == nullptr || c0 >= to) return;
        if constexpr (Pixels::kStaged) {
            if (to - base_ <= Pixels::kWindow) {
                Pixels::zeroFill(window_, c0 - base_, to - base_, r_.width - base_);
                return;
            }
            finishLine(c0, false);
            Pixels::Direct::zeroFill(row_, c0, to, r_.width);
            // The window starts again at the fill's end.
            from_ = to;
            base_ = to - to % Pixels::kPixelsPerByte;
        } else {
            Pixels::zeroFill(row_, c0, to, r_.width);
        }
    }

    static constexpr size_t windowBytes() {
        if constexpr (Pixels::kStaged) return Pixels::kWindowBytes;
        return 1;
    }

    const RleRectangle& r_;
    uint8_t* row_ = nullptr;  // destination row of the current line; null outside the rectangle
    int64_t base_ = 0;        // column of the window's first pixel
    int64_t from_ = 0;        // first column of the line not yet in its row
    alignas(16) uint8_t window_[windowBytes()];
};

}  // namespace zv
