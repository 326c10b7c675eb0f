// Method 240, 4 bits per pixel: each row of the rectangle, top row first, as
// BI_RLE4 items (layout and capacity rules in rle_item_writer.h). An encoded
// run repeats the two nibbles of its byte, so a run is any stretch of three
// or more pixels in which each equals the pixel two places before it:
//
//   runs                            encoded runs of at most 255:  n (p1 p2)
//   stretches of 4 or more others   absolute runs of at most 255: 00 k (p1 p2) .. [00]
//   one, two or three others        01 (p 0) | 02 (p1 p2) | 02 (p1 p2) 01 (p3 0)
//   end of each row                 00 00, the last one 00 01
//
// A run ends at the first pixel that breaks the pattern; the next run can
// begin at that pixel at the earliest. Pixels are numbered from the byte that
// holds the rectangle's first pixel (j0 = 1 when it is a low nibble) and
// re-packed high nibble first.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/encoders.h"
#include "method240/method240_rows.h"
#include "method240/pixel_scan.h"
#include "method240/rle_item_writer.h"

namespace zv {
namespace {

// Pixels a to a + k - 1 two to a byte, high nibble first; an odd last pixel
// gets a low nibble of 0.
void packNibbles(uint8_t* out, const uint8_t* row, uint64_t a, uint64_t k) {
    const uint8_t* in = row + (a >> 1);
    const uint64_t pairs = k >> 1;
    if ((a & 1) == 0) {
        copyItemData(out, in, static_cast<size_t>((k + 1) >> 1));
        if (k & 1) out[pairs] &= 0xF0;
        return;
    }
    for (uint64_t i = 0; i < pairs; ++i) out[i] = static_cast<uint8_t>((in[i] << 4) | (in[i + 1] >> 4));
    if (k & 1) out[pairs] = static_cast<uint8_t>(in[pairs] << 4);
}

uint8_t pairAt(const uint8_t* row, uint64_t a) {
    return static_cast<uint8_t>(nibbleAt(row, a) << 4 | nibbleAt(row, a + 1));
}

// Pixels a, a + 1 and a + 2, which lie in the row, as bits 15-4 of a value,
// high nibble first: from the two bytes that hold them, without a branch on
// the parity of a.
uint32_t threePixels(const uint8_t* row, uint64_t a) {
    const uint8_t* q = row + (a >> 1);
    return ((uint32_t{q[0]} << 8 | q[1]) << (4 * (a & 1))) & 0xFFFF;
}

// pairAt when pixel a + 2 lies in the row too.
uint8_t pairBefore(const uint8_t* row, uint64_t a) { return static_cast<uint8_t>(threePixels(row, a) >> 8); }

// Literal stretches of fewer pixels go out as encoded runs of one or two
// pixels (a group of up to 4 bytes); from here on as absolute runs.
constexpr uint64_t kShortestAbsolute4 = 4;

// Bytes kept of the group that holds a literal of 0 to 3 pixels.
constexpr uint8_t kShortLiteralBytes[4] = {0, 2, 2, 4};

// That group as a little-endian word: `fixed` holds its counts, and
// `pixels` selects from threePixels (p1 p2 p3 in bits 15-4), copied to bits
// 31-20 as well, the nibbles it keeps: p1 for one pixel, p1 p2 for two,
// p1 p2 and p3 for three.
struct ShortLiteral {
    uint32_t fixed, pixels, kept;
};
constexpr ShortLiteral kShortLiterals[4] = {
    {0x00010002, 0x0000FF00, kShortLiteralBytes[0]},  // kept: nothing
    {0x00010001, 0x0000F000, kShortLiteralBytes[1]},  // 01 (p1 0)
    {0x00010002, 0x0000FF00, kShortLiteralBytes[2]},  // 02 (p1 p2)
    {0x00010002, 0xF000FF00, kShortLiteralBytes[3]},  // 02 (p1 p2) 01 (p3 0)
};

// Pixels [a, b) that belong to no run.
template <class Writer>
bool putLiteralNibbles(Writer& out, const uint8_t* row, uint64_t a, uint64_t b) {
    while (a < b) {
        const uint64_t k = b - a;
        if (k == 1) return out.putShortRun(1, static_cast<uint8_t>(nibbleAt(row, a) << 4));
        if (k == 2) return out.putShortRun(2, pairAt(row, a));
        if (k == 3) {
            uint8_t* group = out.reserve(4);
            if (group == nullptr) return false;
            group[0] = 2;
            group[1] = pairAt(row, a);
            group[2] = 1;
            group[3] = static_cast<uint8_t>(nibbleAt(row, a + 2) << 4);
            return true;
        }
        const uint64_t piece = std::min<uint64_t>(k, kRleLongestItem);
        const auto dataBytes = static_cast<uint32_t>((piece + 1) >> 1);  // 128 for a 255-pixel piece
        if (!out.putHead(kRleEscape, static_cast<uint8_t>(piece))) return false;
        uint8_t* group = out.reserve(dataBytes);
        if (group == nullptr) return false;
        packNibbles(group, row, a, piece);
        if ((dataBytes & 1) && !out.putPad()) return false;
        a += piece;
    }
    return true;
}

// One row's items. With an UncheckedItemWriter a literal of 0 to 3 pixels
// before a run is stored as one 4-byte group whatever its length,
// 01 (p 0) | 02 (p1 p2) | 02 (p1 p2) 01 (p3 0), of which the first 0, 2, 2 or
// 4 bytes are kept (the run written next overwrites the rest): the length of
// these literals is too irregular for a branch on it.
template <class Writer>
bool encodeRow(Writer& out, const uint8_t* row, uint64_t first, uint64_t last) {
    RowBits alternate(EqualAlternate{row, first, last}, last + 1);
    uint64_t s = first;  // first pixel not yet written
    for (;;) {
        // A run begins at a when pixel a + 2 repeats pixel a.
        const uint64_t repeat = alternate.firstSet(s + 2);
        const uint64_t a = repeat == kNoRun ? last + 1 : repeat - 2;
        if (repeat == kNoRun) return putLiteralNibbles(out, row, s, a);
        if constexpr (Writer::kSpeculative) {
            const uint64_t k = a - s;
            if (k < kShortestAbsolute4) {
                // Pixels s to s + 2 lie before the run's end.
                uint8_t* group = out.cursor();
                const uint8_t pair = pairBefore(row, s);
                group[0] = k == 1 ? 1 : 2;
                group[1] = k == 1 ? pair & 0xF0 : pair;
                group[2] = 1;
                group[3] = static_cast<uint8_t>(nibbleAt(row, s + 2) << 4);
                out.advance(kShortLiteralBytes[k]);
            } else {
                putLiteralNibbles(out, row, s, a);
            }
        } else {
            if (!putLiteralNibbles(out, row, s, a)) return false;
        }
        const uint64_t e = alternate.firstClear(a + 3);  // the pixel that breaks the pattern
        if (!putRleRun<true>(out, e - a, pairBefore(row, a))) return false;
        if (e > last) return true;
        // A run that ends inside the row leaves at least its end pixel.
        if (!out.hasAtLeast(2)) return false;
        s = e;
    }
}

// The row's bitmap of repeats (EqualAlternate) less the stretches that make
// no run, so that the walk visits only runs. A stretch makes none exactly
// when it is a single bit at p that follows a run ending at p - 1, that is
// when bit p - 2 is the last bit of a stretch that makes a run and bits
// p - 1 and p + 1 are clear. Such lone bits two apart form chains,
// 1 0 1 0 .. 1 after a stretch's end: the first makes no run, the second
// does (its run starts at the first's pixel), the third again none, and so
// on; so the lone bits to drop are those at 0, 4, 8, .. places from the
// chain's first. Each chain, with the gaps between its bits filled, is a
// stretch of set bits; adding its first bit to it clears it, so with the
// first bits taken one residue modulo 4 at a time, the chains' bits come
// out with no loop over them. Built a block ahead, as the test at p looks
// at bit p + 1; a chain that runs on from the block before carries on with
// the parity it had there.
class RunStarts {
public:
    RunStarts(EqualAlternate repeats, uint64_t end) : repeats_(repeats), blocks_((end + 63) >> 6) {
        next_ = repeats_(0);
    }

    // Block b's bits; blocks are asked for in order from 0.
    uint64_t operator()(uint64_t b) {
        const uint64_t bits = next_;
        next_ = b + 1 < blocks_ ? repeats_(b + 1) : 0;
        constexpr uint64_t kEvery4 = 0x1111111111111111u;
        const uint64_t one = bits << 1 | previous_ >> 63, two = bits << 2 | previous_ >> 62;
        const uint64_t lone = bits & ~one & ~(bits >> 1 | next_ << 63) & two;  // may make no run
        previous_ = bits;
        if ((lone | lone_) == 0) return bits;  // no chain here (a flat or busy block, often many in a row)
        const uint64_t chained = lone << 2 | lone_ >> 62;                      // the lone bit 2 before too
        // Chains that run on from the block before: their first bit here is
        // dropped unless the one before it was.
        const uint64_t across = lone & chained & 3, droppedBefore = (dropped_ >> 62) & 3;
        const uint64_t heads = (lone & ~chained) | (across & ~droppedBefore) | ((across & droppedBefore) << 2 & lone);
        const uint64_t filled = lone | (lone << 1 & lone >> 1);
        uint64_t dropped = 0;
        for (unsigned r = 0; r < 4; ++r) {
            const uint64_t residue = kEvery4 << r;
            dropped |= filled & ~(filled + (heads & residue)) & residue;
        }
        dropped &= lone;
        lone_ = lone;
        dropped_ = dropped;
        return bits & ~dropped;
    }

private:
    EqualAlternate repeats_;
    uint64_t blocks_;
    uint64_t next_ = 0, previous_ = 0, lone_ = 0, dropped_ = 0;
};

// One row's items through an UncheckedItemWriter, from the row's stretches
// of repeats (forEachStretch) rather than a search per item: bit j of the
// row's bitmap says pixel j equals pixel j - 2. A run begins two pixels
// before the first set bit at or after s + 2, s being the first pixel not
// yet written (the end of the last run: the pixel after a run is not
// compared with the run's pixels), and ends at the first clear bit after
// it; so a stretch [u, w) of set bits is the run from max(u, s + 2) - 2 to
// w - 1, or none when that leaves it empty (u = s + 1, w = s + 2). Short
// literals go out as in encodeRow, one 4-byte group of which 0, 2, 2 or 4
// bytes are kept. The exact twin is encodeRow, which the tests hold equal to
// it.
uint8_t* encodeRowFast(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    // The cursor stays a local of its own: the writers of the rare long
    // literals and runs get a copy, so that it can live in a register.
    auto literal = [&](uint64_t a, uint64_t b) {
        UncheckedItemWriter out(cursor);
        (void)putLiteralNibbles(out, row, a, b);
        cursor = out.cursor();
    };
    uint64_t s = first;  // first pixel not yet written
    RunStarts runs(EqualAlternate{row, first, last}, last + 1);
    forEachStretch([&](uint64_t b) { return runs(b); }, last + 1, [&](uint64_t u, uint64_t w) {
        assert(u < w && w <= last + 1);
        const uint64_t a = std::max(u, s + 2) - 2;  // the run starts at a
        assert(a + 2 < w);                          // RunStarts left only stretches that make runs
        assert(a + 2 <= last);  // threePixels(row, s) and (row, a) read pixels in the row
        const uint64_t k = a - s;
        if (k < kShortestAbsolute4) {
            // Pixels s to s + 2 lie before the run's end. The group as one
            // word: 01 (p 0) for one pixel, else 02 (p1 p2), then 01 (p3 0),
            // from a table by length, as the length is unpredictable.
            const uint32_t pixels = threePixels(row, s);
            const ShortLiteral& group = kShortLiterals[k];
            storeLittle32(cursor, group.fixed | ((pixels | pixels << 24) & group.pixels));
            cursor += group.kept;
        } else {
            literal(s, a);
        }
        const uint64_t n = w - a;
        if (n <= kRleLongestItem) {
            // A word of which the first 2 bytes are kept.
            storeLittle32(cursor, static_cast<uint32_t>(n) | (threePixels(row, a) & 0xFF00));
            cursor += 2;
        } else {
            const uint8_t v = pairBefore(row, a);
            UncheckedItemWriter out(cursor);
            (void)putRleRun<true>(out, n, v);
            cursor = out.cursor();
        }
        s = w;
    });
    literal(s, last + 1);
    return cursor;
}

}  // namespace

uint8_t* encodeRle4RowFast(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    assert(first <= 1 && first <= last);
    uint8_t* const end = encodeRowFast(cursor, row, first, last);
    // What it stored past its end, and the end of line after it, stayed
    // inside the room it was given.
    assert(end + kSpeculativeBytes + 3 <= cursor + rle4WorstRowBytes(last + 1 - first));
    return end;
}

bool encodeRle4RowChecked(RleItemWriter& out, const uint8_t* row, uint64_t first, uint64_t last) {
    assert(first <= 1 && first <= last);
    return encodeRow(out, row, first, last);
}

int32_t compressMethod240Rle4(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    RleItemWriter out(h.output, h.outputSize);
    const uint64_t first = h.bitOffset != 0 ? 1 : 0;
    const uint64_t last = first + h.width - 1;
    for (uint32_t r = 0; r < h.height; ++r) {
        const uint8_t* row = rowAddress(h, r);
        if (out.hasAtLeast(rle4WorstRowBytes(h.width))) {
            // Room for the row's worst case: no capacity checks.
            out.advanceTo(encodeRle4RowFast(out.cursor(), row, first, last));
        } else if (!encodeRle4RowChecked(out, row, first, last)) {
            return 0;
        }
        if (!out.putHead(kRleEscape, kRleEndOfLine)) return 0;
    }
    return out.finish();
}

}  // namespace zv
