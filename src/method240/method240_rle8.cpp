// Method 240, 8 bits per pixel: each row of the rectangle, top row first, as
// BI_RLE8 items (layout and capacity rules in rle_item_writer.h).
//
//   two or more equal neighbours   encoded runs of at most 255:  n v
//   stretches of 3 or more others  absolute runs of at most 255: 00 k p1 .. pk [00]
//   one or two others              encoded runs of one pixel:    01 p
//   end of each row                00 00, the last one 00 01
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/encoders.h"
#include "method240/method240_rows.h"
#include "method240/pixel_scan.h"
#include "method240/rle_item_writer.h"

namespace zv {
namespace {

// Literal stretches of fewer pixels go out as runs of one: an absolute run
// can be no shorter.
constexpr uint32_t kShortestAbsolute8 = kRleShortestAbsolute;

// Pixels [p, p + k) that belong to no run.
template <class Writer>
bool putLiteralBytes(Writer& out, const uint8_t* p, size_t k) {
    while (k > kRleLongestItem) {
        // A piece of 255 pixels: header, then data and pad as one group.
        if (!out.putHead(kRleEscape, 0xFF)) return false;
        uint8_t* group = out.reserve(kRleLongestItem + 1);
        if (group == nullptr) return false;
        copyItemData(group, p, kRleLongestItem);
        group[kRleLongestItem] = 0;
        p += kRleLongestItem;
        k -= kRleLongestItem;
    }
    if (k < kShortestAbsolute8) {
        for (size_t i = 0; i < k; ++i)
            if (!out.putShortRun(1, p[i])) return false;
        return true;
    }
    if constexpr (Writer::kSpeculative) {
        // The pad is stored whatever k is and kept only when k is odd.
        uint8_t* group = out.cursor();
        group[0] = kRleEscape;
        group[1] = static_cast<uint8_t>(k);
        copyItemData(group + 2, p, k);
        group[2 + k] = 0;
        out.advance(static_cast<uint32_t>(2 + k + (k & 1)));
        return true;
    }
    const auto count = static_cast<uint32_t>(k);
    if (!out.putHead(kRleEscape, static_cast<uint8_t>(count)) || !out.putBytes(p, count)) return false;
    return (count & 1) == 0 || out.putPad();
}

// One row's items. With an UncheckedItemWriter a literal of 1 or 2 pixels
// before a run is stored as one 4-byte group, 01 p1 01 p2, of which the first
// 2 or 4 bytes are kept (the run written next overwrites the rest): the
// length of these literals is too irregular for a branch on it.
template <class Writer>
bool encodeRow(Writer& out, const uint8_t* row, size_t width) {
    RowBits equal(EqualNeighbours{row, width}, width);
    size_t i = 0;
    while (i < width) {
        // Pixels equal to pixel i follow it up to the first clear bit.
        const size_t end = equal.firstClear(i + 1);
        if (end - i >= 2) {
            if (!putRleRun<false>(out, end - i, row[i])) return false;
            i = end;
            continue;
        }
        // No run: the pixels up to the next equal pair (the pixel before
        // the next set bit) belong to no run.
        const uint64_t pair = equal.firstSet(i + 2);
        const size_t next = pair == kNoRun ? width : pair - 1;
        if constexpr (Writer::kSpeculative) {
            if (next - i < kShortestAbsolute8 && pair != kNoRun) {
                // Pixels i and i + 1 lie before the run's end.
                uint8_t* group = out.cursor();
                group[0] = 1;
                group[1] = row[i];
                group[2] = 1;
                group[3] = row[i + 1];
                out.advance(static_cast<uint32_t>(2 * (next - i)));
                i = next;
                continue;
            }
        }
        if (!putLiteralBytes(out, row + i, next - i)) return false;
        i = next;
    }
    return true;
}

// One row's items through an UncheckedItemWriter, from the row's stretches
// of equal neighbours (forEachStretch) rather than a search per item: bit i
// of the row's bitmap says pixel i equals pixel i - 1, so a stretch [u, w) of
// set bits is the run of pixels u - 1 to w - 1, and the pixels between two
// runs belong to none. A literal of 0 to 2 pixels before a run is one 4-byte
// group, 01 p1 01 p2, of which the first 0, 2 or 4 bytes are kept (the run
// written next overwrites the rest): no branch on its length. The exact
// twin is encodeRow, which the tests hold equal to it.
uint8_t* encodeRowFast(uint8_t* cursor, const uint8_t* row, size_t width) {
    // The cursor stays a local of its own: the writers of the rare long
    // literals and runs get a copy, so that it can live in a register.
    auto literal = [&](size_t a, size_t k) {
        UncheckedItemWriter out(cursor);
        (void)putLiteralBytes(out, row + a, k);
        cursor = out.cursor();
    };
    size_t s = 0;  // first pixel not yet written
    forEachStretch(EqualNeighbours{row, width}, width, [&](uint64_t u, uint64_t w) {
        assert(u >= 1 && u < w && w <= width);
        const size_t a = static_cast<size_t>(u) - 1, k = a - s;  // the run starts at a
        if (k < kShortestAbsolute8) {
            cursor[0] = 1;
            cursor[1] = row[s];
            cursor[2] = 1;
            cursor[3] = row[s + 1];  // at most pixel a
            cursor += 2 * k;
        } else {
            literal(s, k);
        }
        const size_t n = static_cast<size_t>(w) - a;
        if (n <= kRleLongestItem) {
            cursor[0] = static_cast<uint8_t>(n);
            cursor[1] = row[a];
            cursor += 2;
        } else {
            UncheckedItemWriter out(cursor);
            (void)putRleRun<false>(out, n, row[a]);
            cursor = out.cursor();
        }
        s = static_cast<size_t>(w);
    });
    literal(s, width - s);
    return cursor;
}

}  // namespace

uint8_t* encodeRle8RowFast(uint8_t* cursor, const uint8_t* row, size_t width) {
    assert(width >= 1);
    uint8_t* const end = encodeRowFast(cursor, row, width);
    // What it stored past its end, and the end of line after it, stayed
    // inside the room it was given.
    assert(end + kSpeculativeBytes + 3 <= cursor + rle8WorstRowBytes(width));
    return end;
}

bool encodeRle8RowChecked(RleItemWriter& out, const uint8_t* row, size_t width) {
    assert(width >= 1);
    return encodeRow(out, row, width);
}

int32_t compressMethod240Rle8(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    RleItemWriter out(h.output, h.outputSize);
    const size_t width = h.width;
    for (uint32_t r = 0; r < h.height; ++r) {
        const uint8_t* row = rowAddress(h, r);
        if (out.hasAtLeast(rle8WorstRowBytes(width))) {
            // Room for the row's worst case: no capacity checks.
            out.advanceTo(encodeRle8RowFast(out.cursor(), row, width));
        } else if (!encodeRle8RowChecked(out, row, width)) {
            return 0;
        }
        if (!out.putHead(kRleEscape, kRleEndOfLine)) return 0;
    }
    return out.finish();
}

}  // namespace zv
