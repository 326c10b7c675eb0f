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

#include "core/cpu_features.h"
#include "core/encoders.h"
#include "method240/method240_rows.h"
#include "method240/item_lanes.h"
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

// The lone bits that RunStarts drops, given the block's lone bits, the
// chains' heads (at most one in each chain, where its dropping starts) and
// the chains with the gaps between their bits filled (stretches of set bits
// with a clear bit between any two): those at 0, 4, 8, .. places from a
// head: the stretches from heads of one residue modulo 4 at a time, each
// cleared by adding its head.
struct ChainsByResidue {
    [[gnu::always_inline]] static uint64_t dropped(uint64_t lone, uint64_t heads, uint64_t filled) {
        constexpr uint64_t kEvery4 = 0x1111111111111111u;
        uint64_t dropped = 0;
        for (unsigned r = 0; r < 4; ++r) {
            const uint64_t residue = kEvery4 << r;
            dropped |= filled & ~(filled + (heads & residue)) & residue;
        }
        return dropped & lone;
    }
};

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
template <class Repeats>
class RunStarts {
public:
    [[gnu::always_inline]] RunStarts(Repeats repeats, uint64_t end) : repeats_(repeats), blocks_((end + 63) >> 6) {
        next_ = blocks_ > 1 ? repeats_(1) : 0;
        ready_ = filter(repeats_(0), next_);
    }

    // Block b's bits; blocks are asked for in order from 0. The next
    // block's are filtered here already, so that a block's work does not
    // wait on its compares and filter (nor, after a mispredicted branch, on
    // their latency).
    [[gnu::always_inline]] uint64_t operator()(uint64_t b) {
        const uint64_t bits = ready_;
        if (b + 1 < blocks_) {
            const uint64_t following = b + 2 < blocks_ ? repeats_(b + 2) : 0;
            ready_ = filter(next_, following);
            next_ = following;
        }
        return bits;
    }

private:
    // The next block's repeats less the lone bits dropped, given the
    // repeats of the block after it.
    [[gnu::always_inline]] uint64_t filter(uint64_t bits, uint64_t next) {
        const uint64_t one = bits << 1 | previous_ >> 63, two = bits << 2 | previous_ >> 62;
        const uint64_t lone = bits & ~one & ~(bits >> 1 | next << 63) & two;  // may make no run
        previous_ = bits;
        if ((lone | lone_) == 0) return bits;  // no chain here (a flat or busy block, often many in a row)
        const uint64_t chained = lone << 2 | lone_ >> 62;                     // the lone bit 2 before too
        // Chains that run on from the block before: their first bit here is
        // dropped unless the one before it was.
        const uint64_t across = lone & chained & 3, droppedBefore = (dropped_ >> 62) & 3;
        const uint64_t heads = (lone & ~chained) | (across & ~droppedBefore) | ((across & droppedBefore) << 2 & lone);
        const uint64_t filled = lone | (lone << 1 & lone >> 1);
        const uint64_t dropped = ChainsByResidue::dropped(lone, heads, filled);
        lone_ = lone;
        dropped_ = dropped;
        return bits & ~dropped;
    }

    Repeats repeats_;
    uint64_t blocks_;
    uint64_t next_ = 0, ready_ = 0, previous_ = 0, lone_ = 0, dropped_ = 0;
};

// The literal [s, a) and the run [a, w) of a stretch [u, w) of the repeats
// bitmap that makes a run, s being the first pixel not yet written (the end
// of the last run: the pixel after a run is not compared with the run's
// pixels): the run starts at a = max(u, s + 2) - 2. Through an
// UncheckedItemWriter's room; a literal of 0 to 3 pixels is one 4-byte group
// from a table by length, of which 0, 2, 2 or 4 bytes are kept, and a run of
// at most 255 a word of which 2 are kept.
inline uint8_t* putRunUnchecked(uint8_t* cursor, const uint8_t* row, uint64_t s, uint64_t u, uint64_t w) {
    const uint64_t a = std::max(u, s + 2) - 2;
    assert(a + 2 < w);  // the stretch makes a run: threePixels(row, s) and (row, a) read pixels before its end
    const uint64_t k = a - s;
    if (k < kShortestAbsolute4) {
        // The length is unpredictable: no branch on it.
        const uint32_t pixels = threePixels(row, s);
        const ShortLiteral& group = kShortLiterals[k];
        storeLittle32(cursor, group.fixed | ((pixels | pixels << 24) & group.pixels));
        cursor += group.kept;
    } else {
        UncheckedItemWriter out(cursor);
        (void)putLiteralNibbles(out, row, s, a);
        cursor = out.cursor();
    }
    const uint64_t n = w - a;
    if (n <= kRleLongestItem) {
        storeLittle32(cursor, static_cast<uint32_t>(n) | (threePixels(row, a) & 0xFF00));
        return cursor + 2;
    }
    UncheckedItemWriter out(cursor);
    (void)putRleRun<true>(out, n, pairBefore(row, a));
    return out.cursor();
}

// One row's items through an UncheckedItemWriter, from the row's stretches
// of repeats (forEachStretch) rather than a search per item: bit j of the
// row's bitmap says pixel j equals pixel j - 2. A run begins two pixels
// before the first set bit at or after s + 2, s being the first pixel not
// yet written (the end of the last run: the pixel after a run is not
// compared with the run's pixels), and ends at the first clear bit after
// it; so a stretch [u, w) of set bits is the run from max(u, s + 2) - 2 to
// w - 1, or none when that leaves it empty (u = s + 1, w = s + 2; RunStarts
// drops those). Each goes out through putRunUnchecked. The exact twin is
// encodeRow, which the tests hold equal to it.
uint8_t* encodeRowFast(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    uint64_t s = first;  // first pixel not yet written
    RunStarts runs(EqualAlternate{row, first, last}, last + 1);
    forEachStretch([&](uint64_t b) { return runs(b); }, last + 1, [&](uint64_t u, uint64_t w) {
        assert(u < w && w <= last + 1);
        cursor = putRunUnchecked(cursor, row, s, u, w);
        s = w;
    });
    UncheckedItemWriter out(cursor);
    (void)putLiteralNibbles(out, row, s, last + 1);
    return out.cursor();
}


#if ZV_METHOD240_AVX512
ZV_AVX512_WARNINGS_BEGIN
// RunStarts for AVX-512 rows, 8 blocks (512 pixels) at a time in the 64-bit
// lanes of a vector, the group's lanes as one 512-bit number. The repeats
// of each block come from its 32 bytes against the next byte (masked to the
// row's bytes), each byte's difference doubled to both of its pixels'
// bytes and tested against the nibble of each; the lone bits from the
// lanes' neighbours with funnel shifts. The lone bits to drop are those at
// 0, 4, 8, .. places from their chain's head (ChainsByResidue) over the
// whole row at once: the chains with the gaps between their bits filled
// are stretches of set bits, each cleared by adding its head, with the
// carries running from lane to lane and from group to group. Groups are
// asked for in order from 0.
class RunStartGroups {
public:
    ZV_TARGET_AVX512 RunStartGroups(const uint8_t* row, uint64_t first, uint64_t last)
        : row_(row), first_(first), last_(last), blocks_((last + 64) >> 6) {}

    // Group g's filtered bits and transitions; returns the mask of its
    // blocks (below the row's end) with transitions.
    ZV_TARGET_AVX512 unsigned operator()(uint64_t g, uint64_t (&bits)[8], uint64_t (&transitions)[8]) {
        const __m512i raw = repeats(g);
        // The next group's first two repeats, which the last lane's lone
        // bits and gaps look at.
        const uint64_t next = (g + 1) << 9;
        uint64_t nextRaw = 0;
        if (next <= last_) {
            const unsigned differ = row_[next >> 1] ^ row_[(next >> 1) - 1];
            nextRaw = ((differ & 0xF0) == 0 ? 1u : 0u) | (next + 1 <= last_ && (differ & 0x0F) == 0 ? 2u : 0u);
        }
        const __m512i before = _mm512_alignr_epi64(raw, _mm512_set1_epi64(static_cast<long long>(raw_)), 7);
        const __m512i after = _mm512_alignr_epi64(_mm512_set1_epi64(static_cast<long long>(nextRaw)), raw, 1);
        const __m512i one = _mm512_shldi_epi64(raw, before, 1), two = _mm512_shldi_epi64(raw, before, 2);
        const __m512i right = _mm512_shrdi_epi64(raw, after, 1);
        // bits & ~one & ~right & two: may make no run.
        const __m512i lone = _mm512_and_si512(_mm512_ternarylogic_epi64(raw, one, right, 0x10), two);
        const uint64_t lastRaw = static_cast<uint64_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(raw, 3), 1));
        __m512i filtered = raw;
        if (_mm512_test_epi32_mask(lone, lone) == 0) {
            lone_ = 0;
            carries_ = 0;  // a carry into bits that are all clear goes no further
        } else {
            // The next group's first lone bit: its first repeat with neither
            // neighbour set, and the one two before it set.
            const uint64_t nextLone = (nextRaw & 1) != 0 && (nextRaw & 2) == 0 && (lastRaw >> 62) == 1 ? 1 : 0;
            filtered = _mm512_andnot_si512(dropped(lone, nextLone), raw);
        }
        raw_ = lastRaw;
        const __m512i filteredBefore =
            _mm512_alignr_epi64(filtered, _mm512_set1_epi64(static_cast<long long>(filtered_)), 7);
        const __m512i edges = _mm512_xor_si512(filtered, _mm512_shldi_epi64(filtered, filteredBefore, 1));
        _mm512_storeu_si512(bits, filtered);
        _mm512_storeu_si512(transitions, edges);
        filtered_ = static_cast<uint64_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(filtered, 3), 1));
        const uint64_t inRow = blocks_ - (g << 3);
        // (From 16 dword lanes: an 8-bit mask widened to an integer was seen
        // to come out wrong in a GCC -O1 sanitizer build.)
        const unsigned busy = _mm512_test_epi32_mask(edges, edges);
        return static_cast<unsigned>(_pext_u32(busy | busy >> 1, 0x5555)) & (inRow >= 8 ? 0xFFu : (1u << inRow) - 1);
    }

private:
    // The group's repeats: loads of the row's bytes (masked at the row's
    // ends), two blocks per load; pixels past the row's end and those with
    // nothing two places before them in the rectangle cleared.
    ZV_TARGET_AVX512 __m512i repeats(uint64_t g) const {
        // Byte i of each block's 64: the difference of its pixel's byte, i / 2.
        const __m512i high = _mm512_set_epi8(63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57, 57, 56, 56, 55, 55, 54,
                                             54, 53, 53, 52, 52, 51, 51, 50, 50, 49, 49, 48, 48, 47, 47, 46, 46, 45, 45,
                                             44, 44, 43, 43, 42, 42, 41, 41, 40, 40, 39, 39, 38, 38, 37, 37, 36, 36, 35,
                                             35, 34, 34, 33, 33, 32, 32);
        const __m512i low = _mm512_sub_epi8(high, _mm512_set1_epi8(32));
        const __m512i nibbles = _mm512_set1_epi16(0x0FF0);  // high nibble, then low
        const uint8_t* q = row_ + (g << 8) - 1;
        uint64_t m[8];
        if (g > 0 && (g + 1) << 9 <= last_ + 1) {
            for (unsigned k = 0; k < 4; ++k) {
                const __m512i differ = _mm512_xor_si512(_mm512_loadu_si512(q + 64 * k), _mm512_loadu_si512(q + 64 * k + 1));
                m[2 * k] = _mm512_testn_epi8_mask(_mm512_permutexvar_epi8(low, differ), nibbles);
                m[2 * k + 1] = _mm512_testn_epi8_mask(_mm512_permutexvar_epi8(high, differ), nibbles);
            }
            return _mm512_set_epi64(static_cast<long long>(m[7]), static_cast<long long>(m[6]),
                                    static_cast<long long>(m[5]), static_cast<long long>(m[4]),
                                    static_cast<long long>(m[3]), static_cast<long long>(m[2]),
                                    static_cast<long long>(m[1]), static_cast<long long>(m[0]));
        }
        // The row's first or last group: only its bytes, from row byte o on.
        const auto rowBytes = [&](int64_t o) ZV_TARGET_AVX512 {
            const int64_t have = static_cast<int64_t>(last_ >> 1) + 1 - o;  // bytes from o to the row's last
            const uint64_t upTo = have <= 0 ? 0 : have >= 64 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(have));
            return _mm512_maskz_loadu_epi8(o < 0 ? upTo & ~uint64_t{1} : upTo, row_ + o);
        };
        const int64_t o = static_cast<int64_t>(g << 8) - 1;
        for (unsigned k = 0; k < 4; ++k) {
            const __m512i differ = _mm512_xor_si512(rowBytes(o + 64 * k), rowBytes(o + 64 * k + 1));
            m[2 * k] = _mm512_testn_epi8_mask(_mm512_permutexvar_epi8(low, differ), nibbles);
            m[2 * k + 1] = _mm512_testn_epi8_mask(_mm512_permutexvar_epi8(high, differ), nibbles);
        }
        const __m512i bits = _mm512_set_epi64(static_cast<long long>(m[7]), static_cast<long long>(m[6]),
                                              static_cast<long long>(m[5]), static_cast<long long>(m[4]),
                                              static_cast<long long>(m[3]), static_cast<long long>(m[2]),
                                              static_cast<long long>(m[1]), static_cast<long long>(m[0]));
        // Lane k keeps its pixels below the row's end, and lane 0 of the
        // first group those from first + 2 on.
        const __m512i pixels = _mm512_min_epi64(
            _mm512_max_epi64(_mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(last_ + 1 - (g << 9))),
                                              _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0)),
                             _mm512_setzero_si512()),
            _mm512_set1_epi64(64));
        __m512i keep = _mm512_srlv_epi64(_mm512_set1_epi64(-1), _mm512_sub_epi64(_mm512_set1_epi64(64), pixels));
        if (g == 0) keep = _mm512_mask_sllv_epi64(keep, 1, keep, _mm512_set1_epi64(static_cast<long long>(first_ + 2)));
        return _mm512_and_si512(bits, keep);
    }

    // The lone bits to drop, given the group's lone bits (not all 0) and the
    // next group's first.
    ZV_TARGET_AVX512 __m512i dropped(__m512i lone, uint64_t nextLone) {
        const __m512i loneBefore = _mm512_alignr_epi64(lone, _mm512_set1_epi64(static_cast<long long>(lone_)), 7);
        const __m512i loneAfter = _mm512_alignr_epi64(_mm512_set1_epi64(static_cast<long long>(nextLone)), lone, 1);
        const __m512i heads = _mm512_andnot_si512(_mm512_shldi_epi64(lone, loneBefore, 2), lone);  // no lone bit 2 before
        const __m512i filled = _mm512_ternarylogic_epi64(lone, _mm512_shldi_epi64(lone, loneBefore, 1),
                                                         _mm512_shrdi_epi64(lone, loneAfter, 1),
                                                         0xF8);  // lone | lone << 1 & lone >> 1
        const __m512i ones = _mm512_set1_epi64(-1);
        __m512i dropped = _mm512_setzero_si512();
        unsigned carries = 0;
        for (unsigned r = 0; r < 4; ++r) {
            const __m512i residue = _mm512_set1_epi64(static_cast<long long>(0x1111111111111111u << r));
            // filled + (heads & residue) as one number: lanes that overflow
            // carry into the next, through lanes that are all ones.
            const __m512i addend = _mm512_and_si512(heads, residue);
            __m512i sum = _mm512_add_epi64(filled, addend);
            // Lanes that carry out, and lanes all ones that pass a carry on,
            // as the two bytes of one 16-bit mask.
            const unsigned lanes = _mm512_kunpackb(_mm512_cmplt_epu64_mask(sum, filled), _mm512_cmpeq_epi64_mask(sum, ones));
            const unsigned generate = lanes >> 8, propagate = lanes & 0xFF;
            const unsigned rippled = ((generate << 1) | ((carries_ >> r) & 1)) + propagate;
            sum = _mm512_mask_sub_epi64(sum, static_cast<__mmask8>(rippled ^ propagate), sum, ones);  // + 1
            carries |= ((rippled >> 8) & 1) << r;
            dropped = _mm512_or_si512(dropped, _mm512_ternarylogic_epi64(filled, sum, residue, 0x20));  // a & ~b & c
        }
        lone_ = static_cast<uint64_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(lone, 3), 1));
        carries_ = carries;
        return _mm512_and_si512(dropped, lone);
    }

    const uint8_t* row_;
    uint64_t first_, last_, blocks_;
    uint64_t raw_ = 0, filtered_ = 0, lone_ = 0;
    unsigned carries_ = 0;  // bit r: the carry of residue r's sum out of the group before
};

// encodeRowFast on processors with AVX-512 (VBMI, VBMI2): a 64-pixel block's
// stretches of repeats become runs up to 16 at a time. The block's
// transitions (bits ^ bits << 1) are compressed to a list of offsets, which
// deinterleave into the stretches' starts U and ends W (the first is the
// stretch that runs on from the block before, if any, whose start is kept);
// each lane then computes its run start A = max(U, Wprev + 2) - 2, its literal
// length K = A - Wprev and run length N = W - A, takes its pixel pairs from
// the block's (its bytes, and the pairs from odd pixels built from them)
// with two-table byte permutes, and writes the bytes putRunUnchecked would:
// a literal of up to 3 pixels as its short group, one of 4 to 8 as an
// absolute run of at most 6 bytes, then the 2-byte run word, in 8 bytes per
// lane of which the kept ones of all lanes are compressed together and
// stored with a byte mask. A lane whose literal is longer or whose run is
// longer than 255 goes the scalar way, after the lanes before it: its
// literal, when it starts in the block's bytes, as one absolute run of the
// block's pixel pairs, the rest through putRunUnchecked. The stretch left
// open at the block's end is a last lane with its literal only: its run is
// written with the block where it ends, from the pixel pair kept here.
// Where the block leaves s is known from its transitions alone, so that no
// block waits on the vectors of the one before. The blocks' bits and
// transitions come 8 at a time from RunStartGroups, and a block without
// transitions is passed over. Rows of at least 64 pixels
// (kAvx512MinRowPixels), positions below 2^31.
ZV_TARGET_AVX512 uint8_t* encodeRowFastAvx512(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    const uint64_t end = last + 1, blocks = (end + 63) >> 6, lastByte = last >> 1;
    uint64_t s = first;      // first pixel not yet written
    uint64_t open = 0;       // 1 when a stretch runs on from the block before
    uint64_t openStart = 0;  // its start
    RunStartGroups groups(row, first, last);

    const __m512i offsetsIota = byteIota();
    const __m512i evenIota = _mm512_add_epi8(offsetsIota, offsetsIota);  // 0, 2, 4, ..
    const __m512i nextByte = _mm512_add_epi8(offsetsIota, _mm512_set1_epi8(1));
    // A lane's 8 bytes: its literal in bytes 0-5, its run word in 6 and 7.
    // By literal length K: for up to 3 pixels (kShortLiterals) the fixed
    // bytes and the pixel bits kept from the word (p1 p2 in bits 15-8, p3 in
    // bits 31-28); for 4 to 8 pixels, an absolute run 00 K and its 2 to 4 data
    // bytes, the bits kept of a word of 4 pixel pairs (the last pixel of an
    // odd count gets a low nibble of 0, the pad and what follows are zero);
    // for all, the literal bytes kept.
    const __m512i literalFixed = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00010002, 0x00010002,
                                                  0x00010001, 0x00010002);
    const __m512i literalPixels = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(0xF000FF00),
                                                   0x0000FF00, 0x0000F000, 0x0000FF00);
    const __m512i absoluteData = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, -1, static_cast<int>(0xF0FFFFFF), 0x00FFFFFF,
                                                  0x00F0FFFF, 0x0000FFFF, 0, 0, 0, 0);
    const __m512i literalKept = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x3F, 0x3F, 0x0F, 0x0F, 0x03, 0x03, 0x00);
    const __m512i lowByteOfEach = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    // Bytes 0, 0, 0, 1 of each dword, in a byte shuffle's 16-byte lanes.
    const __m512i shortLiteralPairs = _mm512_set4_epi32(0x0D0C0C0C, 0x09080808, 0x05040404, 0x01000000);
    const __m512i two = _mm512_set1_epi32(2), three = _mm512_set1_epi32(3), eight = _mm512_set1_epi32(8);

    // Lane by lane, where the pixel pair from each lane's position (from the
    // table's first pixel) is in a block's pairs: table byte p / 2 for an even
    // p, byte 64 + p / 2 (of the odd pairs) for an odd one.
    const auto pairIndex = [&](__m512i position, __m512i tableBase) ZV_TARGET_AVX512 {
        const __m512i p = _mm512_sub_epi32(position, tableBase);
        return _mm512_ternarylogic_epi32(_mm512_srli_epi32(p, 1), _mm512_slli_epi32(p, 6), _mm512_set1_epi32(0x40),
                                         0xF8);  // p / 2 | (p & 1) << 6
    };

    // The group of the blocks being coded, and the next one, built a group
    // ahead so that its latency hides behind this group's blocks.
    uint64_t groupBits[2][8], groupTransitions[2][8];
    unsigned busy = 0, busyNext = groups(0, groupBits[0], groupTransitions[0]);  // blocks with transitions
    for (uint64_t b = 0; b < blocks; ++b) {
        const unsigned lane = b & 7, current = (b >> 3) & 1;
        if (lane == 0) {
            busy = busyNext;
            if (b + 8 < blocks) busyNext = groups((b >> 3) + 1, groupBits[current ^ 1], groupTransitions[current ^ 1]);
        }
        // A block with no stretch, or all of it continuing one, leaves
        // everything as it was.
        if (((busy >> lane) & 1) == 0) continue;
        const uint64_t bits = groupBits[current][lane], transitions = groupTransitions[current][lane];
        const uint64_t base = b << 6;
        const uint64_t openOut = bits >> 63;
        const unsigned total = static_cast<unsigned>(std::popcount(transitions)) + static_cast<unsigned>(open);
        const unsigned lanes = (total + 1) >> 1;  // the stretches that end here, and the one left open
        // Where the block leaves s: at its last run's end, or past the
        // literal before the stretch it leaves open.
        const unsigned highest = 63 - static_cast<unsigned>(std::countl_zero(transitions));
        const uint64_t ends = openOut ? transitions & ~(uint64_t{1} << highest) : transitions;
        const uint64_t lastEnd = total >= 2 ? base + 63 - static_cast<uint64_t>(std::countl_zero(ends)) : s;
        const uint64_t nextOpenStart = base + highest;
        const uint64_t nextS = openOut ? std::max(nextOpenStart, lastEnd + 2) - 2 : lastEnd;
        // The run that began in an earlier block starts at s: its pixels.
        const uint32_t openPair = pairBefore(row, open ? s : first);

        // The row's bytes from pixel tableBase on: every pixel a lane reads
        // lies from 10 before the block to its end.
        const uint64_t tableBase = b > 0 ? base - 16 : 0, tableByte = tableBase >> 1;
        const uint64_t have = lastByte + 1 - tableByte;
        const __m512i table = _mm512_maskz_loadu_epi8(
            have >= 64 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(have)), row + tableByte);
        const __m512i tableBaseV = _mm512_set1_epi32(static_cast<int>(tableBase));
        // The pair from an even pixel is a table byte; from an odd one, the
        // low nibble of a byte and the high one of the next.
        const __m512i oddPairs = _mm512_ternarylogic_epi32(
            _mm512_slli_epi16(table, 4), _mm512_srli_epi16(_mm512_permutexvar_epi8(nextByte, table), 4),
            _mm512_set1_epi8(static_cast<char>(0xF0)), 0xE4);  // high nibbles from the first, low from the second
        const __m512i baseV = _mm512_set1_epi32(static_cast<int>(base));
        const __m512i offsets = _mm512_maskz_compress_epi8(transitions, offsetsIota);
        for (unsigned done = 0;;) {
            const StretchBatch t = stretchBatch(offsets, evenIota, baseV, done, lanes, open, openOut, openStart, s);
            const unsigned batch = t.batch;
            const __mmask16 openIn = t.openIn, openLane = t.openLane;
            const __m512i U = t.U, W = t.W, before = t.before;
            const __m512i A = _mm512_sub_epi32(_mm512_max_epu32(U, _mm512_add_epi32(before, two)), two);
            const __m512i K = _mm512_sub_epi32(A, before), N = _mm512_sub_epi32(W, A);
            const unsigned vectored = lanesInVectors(t, K, N, eight);
            if (vectored > 0) {
                const __mmask16 put = static_cast<__mmask16>((1u << vectored) - 1);
                // The pairs from the literal's first pixel and every second
                // one after it (bytes 0-3); an absolute literal keeps those
                // of its pixels.
                const __m512i literalData = _mm512_permutex2var_epi8(
                    table,
                    _mm512_add_epi32(_mm512_shuffle_epi8(pairIndex(before, tableBaseV), lowByteOfEach),
                                     _mm512_set1_epi32(0x03020100)),
                    oddPairs);
                const __mmask16 absolute = _mm512_cmpgt_epu32_mask(K, three);
                const __m512i data = _mm512_and_si512(literalData, _mm512_permutexvar_epi32(K, absoluteData));
                // A short literal's pairs: from its first pixel in byte 1 and
                // from the one two after it in byte 3.
                const __m512i literalPairs = _mm512_shuffle_epi8(literalData, shortLiteralPairs);
                const __m512i literals = _mm512_ternarylogic_epi32(_mm512_permutexvar_epi32(K, literalFixed), literalPairs,
                                                                   _mm512_permutexvar_epi32(K, literalPixels),
                                                                   0xF8);  // fixed | pairs & pixels
                // The run's pair (byte 1).
                const __m512i pairs = _mm512_mask_mov_epi32(
                    _mm512_and_si512(_mm512_permutex2var_epi8(table, _mm512_slli_epi32(pairIndex(A, tableBaseV), 8), oddPairs),
                                     _mm512_set1_epi32(0xFF00)),
                    openIn, _mm512_set1_epi32(static_cast<int>(openPair << 8)));
                const __m512i runWords = _mm512_or_si512(N, pairs);
                const __m512i literalsLow =
                    _mm512_mask_or_epi32(literals, absolute, _mm512_slli_epi32(K, 8), _mm512_slli_epi32(data, 16));
                const __m512i literalsHigh =
                    _mm512_mask_or_epi32(_mm512_slli_epi32(runWords, 16), absolute, _mm512_slli_epi32(runWords, 16),
                                         _mm512_srli_epi32(data, 16));
                cursor = storeLaneItems(cursor, put, K, literalKept, openLane, literalsLow, literalsHigh);
            }
            done += vectored;
            if (vectored == batch) {
                if (done == lanes) break;
                s = laneAt(W, 15);
                continue;
            }
            // Lane `vectored` takes the scalar way: its literal of 9 pixels or
            // more, or its run of more than 255. A literal that starts in the
            // table's pixels is one absolute run, its pixel pairs picked from
            // the table's pairs.
            const uint64_t from = vectored > 0 ? laneAt(W, vectored - 1) : s, u = laneAt(U, vectored);
            const uint64_t a = std::max(u, from + 2) - 2, k = a - from;
            uint64_t written = from;
            if (k >= kShortestAbsolute4 && from >= tableBase) {
                assert(a - tableBase <= 80);
                const auto dataBytes = static_cast<unsigned>((k + 1) >> 1);
                const uint64_t f = from - tableBase;
                __m512i data = _mm512_permutex2var_epi8(
                    table, _mm512_add_epi8(offsetsIota, _mm512_set1_epi8(static_cast<char>((f >> 1) | (f & 1) << 6))),
                    oddPairs);
                // The last pixel of an odd count keeps a low nibble of 0.
                data = _mm512_mask_mov_epi8(data, (k & 1) != 0 ? uint64_t{1} << (dataBytes - 1) : 0,
                                            _mm512_and_si512(data, _mm512_set1_epi8(static_cast<char>(0xF0))));
                cursor[0] = kRleEscape;
                cursor[1] = static_cast<uint8_t>(k);
                const unsigned stored = dataBytes + (dataBytes & 1);  // the pad is a zero byte past the data
                _mm512_mask_storeu_epi8(cursor + 2, _bzhi_u64(~uint64_t{0}, stored),
                                        _mm512_maskz_mov_epi8(_bzhi_u64(~uint64_t{0}, dataBytes), data));
                cursor += 2 + stored;
                written = a;
            }
            if ((openLane >> vectored) & 1) {
                // The open stretch's literal.
                UncheckedItemWriter out(cursor);
                (void)putLiteralNibbles(out, row, written, a);
                cursor = out.cursor();
                break;
            }
            s = laneAt(W, vectored);
            cursor = putRunUnchecked(cursor, row, written, u, s);
            if (++done == lanes) break;
        }
        s = nextS;
        open = openOut;
        openStart = nextOpenStart;
    }
    if (open != 0) {
        cursor = putRunUnchecked(cursor, row, s, openStart, end);
        s = end;
    }
    UncheckedItemWriter out(cursor);
    (void)putLiteralNibbles(out, row, s, end);
    return out.cursor();
}
ZV_AVX512_WARNINGS_END
#endif

}  // namespace

uint8_t* encodeRle4RowFast(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    assert(first <= 1 && first <= last);
    uint8_t* const end = encodeRowFast(cursor, row, first, last);
    // What it stored past its end, and the end of line after it, stayed
    // inside the room it was given.
    assert(end + kSpeculativeBytes + 3 <= cursor + rle4WorstRowBytes(last + 1 - first));
    return end;
}

#if ZV_METHOD240_AVX512
uint8_t* encodeRle4RowFastAvx512(uint8_t* cursor, const uint8_t* row, uint64_t first, uint64_t last) {
    assert(first <= 1 && first + kAvx512MinRowPixels <= last + 1 && last < (uint64_t{1} << 31));
    uint8_t* const end = encodeRowFastAvx512(cursor, row, first, last);
    assert(end + kSpeculativeBytes + 3 <= cursor + rle4WorstRowBytes(last + 1 - first));
    return end;
}
#endif

bool encodeRle4RowChecked(RleItemWriter& out, const uint8_t* row, uint64_t first, uint64_t last) {
    assert(first <= 1 && first <= last);
    return encodeRow(out, row, first, last);
}

int32_t compressMethod240Rle4(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    RleItemWriter out(h.output, h.outputSize);
    const uint64_t first = h.bitOffset != 0 ? 1 : 0;
    const uint64_t last = first + h.width - 1;
#if ZV_METHOD240_AVX512
    const bool avx512 = h.width >= kAvx512MinRowPixels && last < (uint64_t{1} << 31) &&
                        cpuFeaturesForWork(uint64_t{h.height} * ((last >> 1) + 1)).avx512;
#endif
    for (uint32_t r = 0; r < h.height; ++r) {
        const uint8_t* row = rowAddress(h, r);
        if (out.hasAtLeast(rle4WorstRowBytes(h.width))) {
            // Room for the row's worst case: no capacity checks.
#if ZV_METHOD240_AVX512
            if (avx512) {
                out.advanceTo(encodeRle4RowFastAvx512(out.cursor(), row, first, last));
            } else {
                out.advanceTo(encodeRle4RowFast(out.cursor(), row, first, last));
            }
#else
            out.advanceTo(encodeRle4RowFast(out.cursor(), row, first, last));
#endif
        } else if (!encodeRle4RowChecked(out, row, first, last)) {
            return 0;
        }
        if (!out.putHead(kRleEscape, kRleEndOfLine)) return 0;
    }
    return out.finish();
}

}  // namespace zv
