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
// rectangle into the window of a StagedLine (below) instead of the
// destination row, in whatever form suits it, and copies them to the row in
// pieces. Its store functions above then work on the window, with columns
// counted from the window's first one. It adds
//   kWindow                            pixels the window holds
//   kWindowBytes                       its size: kWindow and room past it
//   kPixelsPerByte                     destination pixels per row byte
//   kCopyPixels                        pixels copyOut takes most readily at a
//                                      time (from a multiple of kPixelsPerByte)
//   prepare(window)                    before the first line
//   fastItems(line, column, width, p, remaining)
//                                      items it can store faster, from p on;
//                                      stops at anything it leaves to the loop
//   copyOut(row, window, c0, c1, edge) window columns [c0, c1) to the row
//                                      (which starts at the window's first
//                                      column); `edge`: c1 is the right edge
//   Direct                             the direct `Pixels` of the depth, for
//                                      stores that need no window
//
// Safety: every read is preceded by a check against the bytes that remain, so
// no byte at or past streamSize is read. Positions are 64-bit: a malformed
// stream can move `column` by 255 per two bytes, which 32 bits cannot hold
// over a long stream. Row addresses are formed only for rows inside the
// rectangle.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/rle_items.h"
#include "expand/rle_expander.h"

namespace zv {

// The current line of a staged expansion. Its window holds columns
// [base, base + kWindow) of the line, base a multiple of kPixelsPerByte;
// columns from `from` on are not yet in the row. An item that would reach
// past the window first copies the columns before it to the row and moves
// the window up to it; a store that needs no window (a long fill, for
// 8 bits an absolute run) copies the columns before it and goes straight
// into the row. The line goes to its row when it is complete, and when the
// stream fails inside it only the columns reached; columns left of the image
// that no fill reached stay out as well. The row thus receives exactly what
// direct stores would have left in it.
template <class Pixels>
struct StagedLine {
    static constexpr int64_t kWindow = Pixels::kWindow;

    uint8_t* row = nullptr;  // destination row of the line; null outside the rectangle
    bool sized = false;      // the stream has a size: every byte the remaining count covers is there
    int64_t base = 0;        // column of window[0]
    int64_t from = 0;        // first column of the line not yet in its row
    alignas(16) uint8_t window[Pixels::kWindowBytes];

    // The window byte of column c.
    uint8_t* at(int64_t c) { return window + (c - base); }

    // Columns [from, end) to the row; `edge`: end is the right edge.
    void copyTo(int64_t end, bool edge) {
        assert(row == nullptr || from >= end || (from >= base && end - base <= kWindow));
        if (row != nullptr && from < end) Pixels::copyOut(rowAtBase(), window, from - base, end - base, edge);
        from = end;
    }

    // The columns before c are in the row (copied, or stored there
    // directly): the window starts again at c.
    void restartAt(int64_t c) {
        from = c;
        base = c - c % Pixels::kPixelsPerByte;
    }

    // Moves the window up to column c (one that follows the columns staged
    // so far): copies the staged columns before it to the row in whole
    // blocks of kCopyPixels counted from the first column not yet copied,
    // and carries the fewer than kCopyPixels left over to the window's start.
    void moveTo(int64_t c) {
        assert(c >= from && from >= base && c - base <= kWindow);
        const int64_t aligned = from - from % Pixels::kPixelsPerByte;
        const int64_t start = c - (c - aligned) % Pixels::kCopyPixels;
        if (from < start) {
            Pixels::copyOut(rowAtBase(), window, from - base, start - base, false);
            from = start;
        }
        uint8_t carried[Pixels::kCopyPixels];  // the two ranges may overlap
        std::memcpy(carried, window + (start - base), sizeof carried);
        std::memcpy(window, carried, sizeof carried);
        base = start;
    }

    // Room for the columns [c0, c1) of an item (at most kRleLongestItem).
    void makeRoom(int64_t c0, int64_t c1) {
        // After a move the item starts fewer than kCopyPixels in.
        static_assert(kWindow >= kRleLongestItem + Pixels::kCopyPixels);
        assert(c0 < c1 && c1 - c0 <= kRleLongestItem);
        if (c1 - base > kWindow) moveTo(c0);
    }

private:
    // The row from the window's first column on.
    uint8_t* rowAtBase() const { return row + static_cast<ptrdiff_t>(base / Pixels::kPixelsPerByte); }
};

// A fast item loop's hold on the window of a StagedLine: the column it has
// reached and the window's bounds as locals (registers, not the line's
// memory, which every store into the window might alias), and the move that
// makes room for an item.
template <class Line>
struct WindowCursor {
    static constexpr int64_t kWindow = Line::kWindow;

    Line& line;
    const int64_t width;
    int64_t c;          // the column reached
    int64_t base = 0;   // line.base
    int64_t end = 0;    // items stored in the window end by here: the right edge or the window's end

    WindowCursor(Line& l, int64_t column, int64_t lineWidth) : line(l), width(lineWidth), c(column) { reload(); }

    // After the line's window moved or started again.
    void reload() {
        base = line.base;
        end = std::min(width, base + kWindow);
    }

    // The window byte of the column reached.
    uint8_t* at() const { return line.window + (c - base); }

    // Moves the window on for an item of `pixels` from the column reached
    // that would reach past it; false when the item crosses the right edge.
    bool makeRoom(uint32_t pixels) {
        if (c + pixels <= end) return true;
        if (c + pixels > width) return false;
        line.moveTo(c);
        reload();
        assert(c - base + pixels <= kWindow);
        return true;
    }
};

// The same interface over the destination row itself, for direct `Pixels`.
struct DirectLine {
    static constexpr int64_t kWindow = INT64_MAX;

    uint8_t* row = nullptr;
    int64_t base = 0;

    void copyTo(int64_t, bool) {}
    void restartAt(int64_t) {}
    void makeRoom(int64_t, int64_t) {}
};

template <class Pixels>
class RleItemLoop {
    using Line = std::conditional_t<Pixels::kStaged, StagedLine<Pixels>, DirectLine>;

public:
    explicit RleItemLoop(const RleRectangle& r) : r_(r) {
        if constexpr (Pixels::kStaged) Pixels::prepare(line_.window);
    }

    int32_t run(const uint8_t* p, uint32_t streamSize) {
        uint32_t remaining = streamSize != 0 ? streamSize : UINT32_MAX;
        if constexpr (Pixels::kStaged) line_.sized = streamSize != 0;
        const int64_t width = r_.width, height = r_.height;
        int64_t column = -r_.x;
        // Rows counted up from the bottom row. y + height is the 32-bit sum the
        // argument check accepted (it may have wrapped), so the first line
        // lies 0 to imageHeight rows below the rectangle's bottom row.
        int64_t lineRow = int64_t{static_cast<uint32_t>(r_.y) + static_cast<uint32_t>(r_.height)} - r_.imageHeight;
        line_.row = rowOf(lineRow);
        // The line's pixels from this column on are stored or filled; those
        // left of it (left of the image) only by fills from a delta.
        const int64_t lineColumn = std::clamp<int64_t>(-r_.x, 0, std::max<int64_t>(width, 0));
        line_.restartAt(lineColumn);

        // The stream ran out: the columns reached are kept, the rest not written.
        auto fail = [&] {
            line_.copyTo(std::min(column, width), column >= width);
            return 0;
        };
        // The current line is complete: to its row, then the next line.
        auto nextLine = [&] {
            line_.copyTo(width, true);
            if (++lineRow >= height) return false;
            line_.row = rowOf(lineRow);
            return true;
        };

        if (remaining < 2) return 0;
        for (;;) {
            if constexpr (Pixels::kStaged) {
                if (line_.row != nullptr && column >= 0) Pixels::fastItems(line_, column, width, p, remaining);
            }
            const uint8_t first = p[0], second = p[1];
            p += 2;
            remaining -= 2;
            if (first != kRleEscape) {
                if (line_.row != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + first, width);
                    if (c0 < c1) {
                        line_.makeRoom(c0, c1);
                        Pixels::storeRun(target(), c0 - line_.base, c1 - line_.base, width - line_.base, c0 - column,
                                         second);
                    }
                }
                column += first;
            } else if (second >= kRleShortestAbsolute) {
                const uint32_t dataBytes = Pixels::dataBytes(second);
                if (remaining < dataBytes) return fail();
                remaining -= dataBytes;
                if (line_.row != nullptr) {
                    const int64_t c0 = std::max<int64_t>(column, 0), c1 = std::min(column + second, width);
                    if (c0 < c1) {
                        line_.makeRoom(c0, c1);
                        Pixels::storeAbsolute(target(), c0 - line_.base, c1 - line_.base, width - line_.base,
                                              c0 - column, p);
                    }
                }
                column += second;
                p += dataBytes;
            } else if (second == kRleEndOfLine) {
                zeroFill(column, width);
                if (!nextLine()) return 1;
                column = -r_.x;
                line_.restartAt(lineColumn);
            } else if (second == kRleEndOfBitmap) {
                zeroFill(column, width);
                line_.copyTo(width, true);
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
                    line_.restartAt(0);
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

    // Where the stores of the current line go.
    uint8_t* target() {
        if constexpr (Pixels::kStaged) return line_.window;
        return line_.row;
    }

    // Columns [max(from, 0), to) of the current line become 0: in the
    // window when they fit there, else straight in the row after the
    // columns staged before them.
    void zeroFill(int64_t from, int64_t to) {
        const int64_t c0 = std::max<int64_t>(from, 0);
        if (line_.row == nullptr || c0 >= to) return;
        if constexpr (Pixels::kStaged) {
            if (to - line_.base <= Pixels::kWindow) {
                Pixels::zeroFill(line_.window, c0 - line_.base, to - line_.base, r_.width - line_.base);
                return;
            }
            line_.copyTo(c0, false);
            Pixels::Direct::zeroFill(line_.row, c0, to, r_.width);
            line_.restartAt(to);
        } else {
            Pixels::zeroFill(line_.row, c0, to, r_.width);
        }
    }

    const RleRectangle& r_;
    Line line_;
};

}  // namespace zv
