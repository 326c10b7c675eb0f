// A staged BI_RLE4 line (the kStaged form of the item loop's `Pixels`): one
// byte per pixel (0 to 15) in a window of kWindow pixels, packed two to a
// byte, high nibble first, when it is copied to its row. With a byte per
// pixel an item goes to its column whatever the column's parity, with no
// nibbles to merge, and the fast item loop stores whole 16-pixel blocks past
// an item's end: the next item, or the fill at the end of the line,
// overwrites them.
//
// Rows receive exactly what the direct stores of expand_rle4.cpp leave.
// Those write whole bytes; at the right edge of a rectangle of odd width an
// item whose last pixel lies in a high nibble also writes the spare low
// nibble after it. The staged stores write the column after an item's end
// with the value that nibble gets:
//
//   encoded run    the run's next pixel
//   absolute run   the next data pixel; 0 when the direct store shifted the
//                  data by a nibble (the data pixel at its first whole byte
//                  is a low nibble), which ends with a 0 nibble
//   zero-fill      0
//
// and copying a line to the right edge copies the spare nibble as well. A
// line cut short by the end of the stream is copied up to the column it
// reached: the low nibble there keeps the row's contents.
#pragma once

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "expand/byte_block.h"
#include "expand/exact_store.h"
#include "expand/rle4_pixels.h"
#include "expand/rle_item_loop.h"

namespace zv {

struct Rle4StagedPixels {
    static constexpr bool kStaged = true;
    using Direct = Rle4Pixels;
    static constexpr int64_t kPixelsPerByte = 2;
    static constexpr int64_t kCopyPixels = 32;  // one block of 16 bytes out
    // Pixels staged at once: a window on the stack, so a few items' worth
    // rather than a line (each move of the window costs one short copy).
    // 512 keeps the call well within its stack budget on 32-bit targets,
    // whose item loop spills more of its state beside the window.
    static constexpr int64_t kWindow = 512;
    // How far the block stores of the fast item loop reach past an item's
    // end (the pixel after it included), and the packing reads of copyOut
    // past the last column copied.
    static constexpr size_t kBlockReach = 32;
    // Past the window: room for those, and a sink byte.
    static constexpr size_t kSlack = 64;
    static_assert(kSlack >= kBlockReach + 1);
    static constexpr size_t kWindowBytes = kWindow + kSlack;
    // Absolute runs at least this long go straight to the row.
    static constexpr uint32_t kDirectAbsolute = 32;
    // A byte that no pixel uses, for stores that are to have no effect.
    static constexpr size_t kSink = kWindowBytes - 1;
    static uint32_t dataBytes(uint32_t k) { return rle4DataBytes(k); }

    static void prepare(uint8_t* window) {
        // Packing reads a little past the pixels staged: defined bytes.
        std::memset(window, 0, kWindowBytes);
    }

    // Columns [c0, c1) get run pixels j, j + 1, ..., and column c1 the next
    // one when c1 is odd.
    static void storeRun(uint8_t* line, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t j, uint8_t v) {
        assert(0 <= c0 && c0 < c1 && c1 <= width && c1 <= kWindow);
        for (int64_t c = c0; c < c1 + (c1 & 1); ++c) line[c] = nibbleOf(v, static_cast<uint64_t>(j + c - c0));
    }

    static void storeAbsolute(uint8_t* line, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t j, const uint8_t* data) {
        assert(0 <= c0 && c0 < c1 && c1 <= width && c1 <= kWindow);
        for (int64_t c = c0; c < c1; ++c) line[c] = nibbleAt(data, static_cast<uint64_t>(j + c - c0));
        if (c1 & 1) {
            // The direct store starts whole bytes at data pixel j (or j + 1
            // after an odd first column); when that is a low nibble it
            // shifts the data and ends with 0.
            const bool shifted = ((j + (c0 & 1)) & 1) != 0;
            line[c1] = shifted ? 0 : nibbleAt(data, static_cast<uint64_t>(j + c1 - c0));
        }
    }

    static void zeroFill(uint8_t* line, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width) {
        assert(0 <= c0 && c0 < c1 && c1 <= width && c1 <= kWindow);
        std::memset(line + c0, 0, static_cast<size_t>(c1 - c0 + (c1 & 1)));
    }

    // A whole destination row, straight.
    static void zeroFillRow(uint8_t* row, int64_t width) { Direct::zeroFillRow(row, width); }

    // Columns [c0, c1) to the row; at an odd c0 just the low nibble of its
    // byte. At an odd c1 the low nibble after it is the spare one at the
    // right edge (`edge`), copied too, or else the next column, kept.
    static void copyOut(uint8_t* row, const uint8_t* line, int64_t c0, int64_t c1, bool edge) {
        if (c0 & 1) {
            uint8_t& byte = row[c0 >> 1];
            byte = static_cast<uint8_t>((byte & 0xF0) | line[c0]);
            if (++c0 >= c1) return;
        }
        uint8_t* const last = row + (c1 >> 1);
        const uint8_t kept = (c1 & 1) != 0 && !edge ? *last : 0;
        row += c0 >> 1;
        line += c0;
        const auto bytes = static_cast<size_t>((c1 - c0 + 1) >> 1);
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16)
            ByteBlock::packNibbles(ByteBlock::load(line + 2 * i), ByteBlock::load(line + 2 * i + 16)).store(row + i);
        if (i < bytes) {
            uint8_t tail[16];
            ByteBlock::packNibbles(ByteBlock::load(line + 2 * i), ByteBlock::load(line + 2 * i + 16)).store(tail);
            copyFewBytes(row + i, tail, bytes - i);
        }
        if ((c1 & 1) != 0 && !edge) *last = static_cast<uint8_t>((*last & 0xF0) | (kept & 0x0F));
    }

    // Items that lie wholly inside the line from column >= 0 on, stored in
    // blocks, the window moved on as they reach its end. Every item reads
    // exactly its own bytes: an absolute run's last block of data is loaded
    // through a copy of the bytes that remain of it. Stops at an escape item,
    // at an item that crosses the right edge, or near the stream's end, and
    // always leaves at least 2 bytes in `remaining`.
    template <class Line>
    static void fastItems(Line& line, int64_t& column, int64_t width, const uint8_t*& stream, uint32_t& remaining) {
        WindowCursor<Line> w(line, column, width);
        const uint8_t* p = stream;
        uint32_t left = remaining;
        while (left >= 4) {
            const uint32_t first = p[0], second = p[1];
            if (first != kRleEscape) {
                if (!w.makeRoom(first)) break;
                uint8_t* at = w.at();
                // 32 pixels, more for a longer run, up to and including the
                // pixel after its end.
                const ByteBlock pattern = ByteBlock::repeatPair(static_cast<uint8_t>(second >> 4),
                                                                static_cast<uint8_t>(second & 0x0F));
                pattern.store(at);
                pattern.store(at + 16);
                for (uint32_t i = 32; i <= first; i += 16) pattern.store(at + i);
                w.c += first;
                p += 2;
                left -= 2;
                continue;
            }
            if (second < kRleShortestAbsolute) break;
            const uint32_t dataBytes = rle4DataBytes(second);
            if (left < 2 + dataBytes + 2 || w.c + second > width) break;
            const uint8_t* data = p + 2;
            if (second >= kDirectAbsolute) {
                // Straight to the row after the columns staged before it, as
                // the direct stores leave it: staging a long run would only
                // add a copy of data stored a moment before.
                line.copyTo(w.c, false);
                Direct::storeAbsolute(line.row, w.c, w.c + second, width, 0, data);
                line.restartAt(w.c + second);
                w.reload();
                const uint32_t itemBytes = 2 + dataBytes;
                w.c += second;
                p += itemBytes;
                left -= itemBytes;
                continue;
            }
            w.makeRoom(second);
            uint8_t* at = w.at();
            // 32 pixels from each 16 data bytes, up to and including the
            // pixel after the run's end.
            for (uint32_t i = 0;; i += 16) {
                ByteBlock bytes;
                if (i + 16 <= dataBytes) {
                    bytes = ByteBlock::load(data + i);
                } else {
                    bytes = loadPartialBlock(data + i, dataBytes > i ? dataBytes - i : 0);
                }
                ByteBlock::spreadNibbles(bytes, true).store(at + 2 * i);
                ByteBlock::spreadNibbles(bytes, false).store(at + 2 * i + 16);
                if (2 * i + 32 > second) break;
            }
            // From an odd column the pixel after the run is 0 (the direct
            // store shifted the data); from an even one it is the data's.
            // Chosen by index rather than by branch: the parity of item
            // columns is unpredictable.
            const uint64_t odd = 0 - static_cast<uint64_t>(w.c & 1);
            line.window[(static_cast<uint64_t>(w.c - w.base + second) & odd) | (kSink & ~odd)] = 0;
            const uint32_t itemBytes = 2 + dataBytes;
            w.c += second;
            p += itemBytes;
            left -= itemBytes;
        }
        column = w.c;
        stream = p;
        remaining = left;
    }
};

}  // namespace zv
