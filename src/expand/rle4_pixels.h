// BI_RLE4 pixels stored straight into destination rows: two pixels per
// byte, high nibble first, in the destination and in the data of an
// absolute run (the direct `Pixels` of rle_item_loop.h).
//
// Destination column c is in byte c / 2, in the high nibble when c is even.
// A pixel at an odd column goes into the low nibble and keeps the high one;
// from there on pixels are stored a whole byte at a time. When an item's
// last pixel is in a high nibble, that byte's low nibble is the line's next
// position: it keeps its contents (the stream may end before anything
// writes it), except at the right edge of a rectangle of odd width, where it
// is the spare nibble of the row's last byte and takes the item's next pixel.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/nibbles.h"
#include "core/rle_items.h"
#include "expand/exact_store.h"

namespace zv {

// The byte whose low nibble is column c1, when a whole-byte store that ends
// at c1 must leave that nibble as it was (c1 odd, inside the rectangle), and
// its contents; null otherwise.
struct NextNibble {
    uint8_t* byte;
    uint8_t saved;

    NextNibble(uint8_t* row, int64_t c1, int64_t width)
        : byte((c1 & 1) != 0 && c1 < width ? row + (c1 >> 1) : nullptr), saved(byte != nullptr ? *byte : 0) {}
    void restore() const {
        if (byte != nullptr) setLowNibble(byte, saved & 0x0F);
    }
};

struct Rle4Pixels {
    static constexpr bool kStaged = false;

    // (k + 1) / 2 bytes of pixels, brought up to an even count.
    static uint32_t dataBytes(uint32_t k) { return rle4DataBytes(k); }

    // Run pixel j is the high nibble of v when j is even, the low one when odd.
    static void storeRun(uint8_t* row, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t j, uint8_t v) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        const NextNibble next(row, c1, width);
        storeRunBytes(row, c0, c1, j, v);
        next.restore();
    }

    static void storeAbsolute(uint8_t* row, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t j, const uint8_t* data) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        const NextNibble next(row, c1, width);
        storeAbsoluteBytes(row, c0, c1, j, data);
        next.restore();
    }

    static void zeroFill(uint8_t* row, int64_t c0, int64_t c1, int64_t width) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        const NextNibble next(row, c1, width);
        zeroFillBytes(row, c0, c1);
        next.restore();
    }

    static void zeroFillRow(uint8_t* row, int64_t width) {
        if (row != nullptr) zeroFillBytes(row, 0, width);
    }

private:
    static void storeRunBytes(uint8_t* row, int64_t c0, int64_t c1, int64_t j, uint8_t v) {
        if (c0 & 1) {
            setLowNibble(row + (c0 >> 1), nibbleOf(v, static_cast<uint64_t>(j)));
            ++c0;
            ++j;
        }
        if (c0 < c1) fillBytes(row + (c0 >> 1), (j & 1) ? swapNibbles(v) : v, static_cast<size_t>((c1 - c0 + 1) >> 1));
    }

    static void storeAbsoluteBytes(uint8_t* row, int64_t c0, int64_t c1, int64_t j, const uint8_t* data) {
        if (c0 & 1) {
            setLowNibble(row + (c0 >> 1), nibbleAt(data, static_cast<uint64_t>(j)));
            ++c0;
            ++j;
        }
        if (c0 >= c1) return;
        uint8_t* out = row + (c0 >> 1);
        const int64_t count = c1 - c0;  // pixels, starting at a high nibble
        const uint8_t* in = data + (j >> 1);
        if ((j & 1) == 0) {
            // Same nibble order as the data: a plain copy.
            copyBytes(out, in, static_cast<size_t>((count + 1) >> 1));
            return;
        }
        // Data pixel j is a low nibble: each byte takes a low nibble and the
        // next data byte's high nibble (a loop the compiler vectorises).
        const int64_t pairs = count >> 1;
        for (int64_t i = 0; i < pairs; ++i) out[i] = static_cast<uint8_t>((in[i] << 4) | (in[i + 1] >> 4));
        // An odd count ends on a high nibble; the next data pixel may lie
        // beyond the data, so the low nibble is written as 0.
        if (count & 1) out[pairs] = static_cast<uint8_t>(in[pairs] << 4);
    }

    static void zeroFillBytes(uint8_t* row, int64_t c0, int64_t c1) {
        if (c0 & 1) {
            row[c0 >> 1] &= 0xF0;
            ++c0;
        }
        if (c0 < c1) fillBytes(row + (c0 >> 1), 0, static_cast<size_t>((c1 - c0 + 1) >> 1));
    }
};

}  // namespace zv
