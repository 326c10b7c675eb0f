// A staged BI_RLE8 line (the kStaged form of the item loop's `Pixels`): the
// pixels of a window of kWindow columns in a buffer, copied to the row a
// window at a time. The fast item loop stores whole 16-byte blocks past an
// item's end without looking at its length: the next item, or the fill at
// the end of the line, overwrites them, and only the columns reached go to
// the row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "expand/byte_block.h"
#include "expand/exact_store.h"
#include "expand/rle8_pixels.h"
#include "expand/rle_item_loop.h"

namespace zv {

struct Rle8StagedPixels : Rle8Pixels {
    static constexpr bool kStaged = true;
    using Direct = Rle8Pixels;
    static constexpr int64_t kPixelsPerByte = 1;
    static constexpr int64_t kCopyPixels = 16;
    // Pixels staged at once: a window on the stack, so a few items' worth
    // rather than a line (each move of the window costs one short copy).
    static constexpr int64_t kWindow = 1024;
    // Past the window, room for the block stores that reach beyond an item's
    // end (at most 31 bytes).
    static constexpr size_t kSlack = 32;
    static constexpr size_t kWindowBytes = kWindow + kSlack;
    // Absolute runs at least this long are copied straight to the row:
    // staging would only add a copy.
    static constexpr uint32_t kDirectAbsolute = 32;

    static void prepare(uint8_t* window) {
        // Moving the window carries a block that may reach past the pixels
        // staged: defined bytes.
        std::memset(window, 0, kWindowBytes);
    }

    // Columns [c0, c1) to the row.
    static void copyOut(uint8_t* row, const uint8_t* line, int64_t c0, int64_t c1, bool) {
        copyBytes(row + c0, line + c0, static_cast<size_t>(c1 - c0));
    }

    // Items that lie wholly inside the line from column >= 0 on. Runs are
    // stored in the window as two splats of 16 bytes, and more for a run
    // longer than 32; the window is moved on as they reach its end. Absolute
    // runs of kDirectAbsolute pixels or more go straight to the row after
    // the columns staged before them, shorter ones into the window, 16 bytes
    // at a time. Every item reads exactly its own bytes: an absolute run's
    // last block of data is loaded through a copy of the bytes that remain
    // of it. Stops at an escape item, at an item that crosses the right edge,
    // or near the stream's end, and always leaves at least 2 bytes in
    // `remaining`.
    template <class Line>
    static void fastItems(Line& line, int64_t& column, int64_t width, const uint8_t*& stream, uint32_t& remaining) {
        int64_t c = column;
        const uint8_t* p = stream;
        uint32_t left = remaining;
        int64_t base = line.base;
        int64_t windowEnd = std::min(width, base + kWindow);  // items stored in the window end by here
        // Moves the window on for an item of `pixels` that would reach past it.
        auto makeRoom = [&](uint32_t pixels) {
            if (c + pixels <= windowEnd) return true;
            if (c + pixels > width) return false;
            line.moveTo(c);
            base = line.base;
            windowEnd = std::min(width, base + kWindow);
            return true;
        };
        while (left >= 4) {
            const uint32_t first = p[0], second = p[1];
            if (first != kRleEscape) {
                if (!makeRoom(first)) break;
                uint8_t* at = line.window + (c - base);
                const ByteBlock pattern = ByteBlock::repeat(static_cast<uint8_t>(second));
                pattern.store(at);
                pattern.store(at + 16);
                for (uint32_t i = 32; i < first; i += 16) pattern.store(at + i);
                c += first;
                p += 2;
                left -= 2;
                continue;
            }
            if (second < kRleShortestAbsolute || c + second > width) break;
            const uint32_t dataBytes = rle8DataBytes(second);
            if (left < 2 + dataBytes + 2) break;
            const uint8_t* data = p + 2;
            if (second >= kDirectAbsolute) {
                line.copyTo(c, false);
                copyBytes(line.row + c, data, second);
                line.restartAt(c + second);
                base = line.base;
                windowEnd = std::min(width, base + kWindow);
            } else {
                makeRoom(second);
                uint8_t* at = line.window + (c - base);
                for (uint32_t i = 0; i < second; i += 16) {
                    const ByteBlock bytes =
                        i + 16 <= dataBytes ? ByteBlock::load(data + i) : loadPartialBlock(data + i, dataBytes - i);
                    bytes.store(at + i);
                }
            }
            const uint32_t itemBytes = 2 + dataBytes;
            c += second;
            p += itemBytes;
            left -= itemBytes;
        }
        column = c;
        stream = p;
        remaining = left;
    }
};

}  // namespace zv
