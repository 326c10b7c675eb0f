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

#include "core/cpu_features.h"
#include "core/encoders.h"
#include "method240/method240_rows.h"
#include "method240/item_lanes.h"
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


#if ZV_METHOD240_AVX512
ZV_AVX512_WARNINGS_BEGIN
// Block b's bits (bit i: pixel 64b + i equals pixel 64b + i - 1, for
// 1 <= 64b + i < width) from masked loads, which read nothing outside the
// row.
ZV_TARGET_AVX512 inline uint64_t equalNeighboursBlockAvx512(const uint8_t* row, uint64_t width, uint64_t b) {
    const uint64_t from = b > 0 ? (b << 6) - 1 : 0;
    const uint64_t have = width - from;  // bytes from `from` to the row's end
    if (have >= 65) {
        const uint64_t same = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(row + from), _mm512_loadu_si512(row + from + 1));
        return b > 0 ? same : same << 1;
    }
    const uint64_t these = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(std::min<uint64_t>(have, 64)));
    const uint64_t nexts = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(std::min<uint64_t>(have - 1, 64)));
    const __m512i a = _mm512_maskz_loadu_epi8(these, row + from);
    const __m512i c = _mm512_maskz_loadu_epi8(nexts, row + from + 1);
    const uint64_t same = _mm512_mask_cmpeq_epi8_mask(nexts, a, c);  // bit k: byte from + k equals the next
    return b > 0 ? same : same << 1;                                 // pixel 0 has no left neighbour
}

// encodeRowFast on processors with AVX-512 (VBMI, VBMI2): a 64-pixel block's
// stretches of equal neighbours become runs up to 16 at a time. The block's
// transitions (bits ^ bits << 1) are compressed to a list of offsets, which
// deinterleave into the stretches' starts U and ends W (the first is the
// stretch that runs on from the block before, if any, whose start is kept);
// each lane then computes its run start A = U - 1, its literal length
// K = A - Wprev and run length N = W - A, takes its pixels from the row's
// 128 bytes up to the block's end with two-table byte permutes, and writes
// the bytes the scalar walk would: a literal of up to 2 pixels as 01 p1 01 p2
// of which 2K bytes are kept, one of 3 or 4 as an absolute run of 6 bytes,
// then the 2-byte run word, in 8 bytes per lane of which the kept ones of
// all lanes are compressed together and stored with a byte mask. A lane
// whose literal is longer or whose run is longer than 255 goes the scalar
// way, after the lanes before it. The stretch left open at the block's end
// is a last lane with its literal only: its run is written with the block
// where it ends. Where the block leaves s is known from its transitions
// alone, so that no block waits on the vectors of the one before. Rows of at
// least 64 pixels (kAvx512MinRowPixels), below 2^31.
ZV_TARGET_AVX512 uint8_t* encodeRowFastAvx512(uint8_t* cursor, const uint8_t* row, uint64_t width) {
    const uint64_t blocks = (width + 63) >> 6;
    uint64_t s = 0;          // first pixel not yet written
    uint64_t open = 0;       // 1 when a stretch runs on from the block before
    uint64_t openStart = 0;  // its start
    // A literal [from, from + k) that the lanes do not take: an absolute run
    // of at most 64 pixels (the pad is a zero byte past the data) from one
    // masked load, any other through putLiteralBytes.
    const auto literal = [&](uint64_t from, uint64_t k) ZV_TARGET_AVX512 {
        if (k >= kShortestAbsolute8 && k <= 64) {
            cursor[0] = kRleEscape;
            cursor[1] = static_cast<uint8_t>(k);
            const __m512i data = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, static_cast<unsigned>(k)), row + from);
            const auto stored = static_cast<unsigned>(k + (k & 1));
            _mm512_mask_storeu_epi8(cursor + 2, _bzhi_u64(~uint64_t{0}, stored), data);
            cursor += 2 + stored;
            return;
        }
        UncheckedItemWriter out(cursor);
        (void)putLiteralBytes(out, row + from, static_cast<size_t>(k));
        cursor = out.cursor();
    };
    const auto run = [&](uint64_t a, uint64_t n) {
        UncheckedItemWriter out(cursor);
        (void)putRleRun<false>(out, n, row[a]);
        cursor = out.cursor();
    };

    const __m512i offsetsIota = byteIota();
    const __m512i evenIota = _mm512_add_epi8(offsetsIota, offsetsIota);  // 0, 2, 4, ..
    // A lane's 8 bytes: its literal in bytes 0-5, its run word in 6 and 7.
    // By literal length K: the bytes kept of the literal (none, 01 p1,
    // 01 p1 01 p2, 00 03 p1 p2 p3 00, 00 04 p1 p2 p3 p4), and of the
    // absolute run's bytes 4 and 5 the bits kept of p3 p4.
    const __m512i literalKept = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x0F, 0x03, 0x00);
    const __m512i absoluteHigh = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0x00FF, 0, 0, 0);
    const __m512i lowByteOfEach = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    // Bytes 0 and 1 of each dword to its bytes 1 and 3, in a byte shuffle's
    // 16-byte lanes; bytes 0 and 2 zero.
    const __m512i shortLiteralPixels = _mm512_set4_epi32(0x0D800C80, 0x09800880, 0x05800480, 0x01800080);
    const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2), four = _mm512_set1_epi32(4),
                  shortFixed = _mm512_set1_epi32(0x00010001),
                  byte1 = _mm512_set1_epi32(0xFF00);

    uint64_t next = equalNeighboursBlockAvx512(row, width, 0);
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t bits = next;
        if (b + 1 < blocks) next = equalNeighboursBlockAvx512(row, width, b + 1);
        const uint64_t transitions = bits ^ (bits << 1 | open);
        if (transitions == 0) continue;  // no stretch here, or all of it continues one
        const uint64_t base = b << 6;
        const uint64_t openOut = bits >> 63;
        const unsigned total = static_cast<unsigned>(std::popcount(transitions)) + static_cast<unsigned>(open);
        const unsigned lanes = (total + 1) >> 1;  // the stretches that end here, and the one left open
        // Where the block leaves s: at its last stretch's end, or at the
        // start of the run of the stretch it leaves open.
        const unsigned highest = 63 - static_cast<unsigned>(std::countl_zero(transitions));
        const uint64_t nextOpenStart = base + highest;
        const uint64_t nextS = nextOpenStart - openOut;
        // The run that began in an earlier block starts at s: its pixel.
        const uint32_t openPixel = row[open ? s : 0];

        // The row's 128 bytes up to the block's end (those before pixel 0,
        // and from the row's end on, zero): every pixel a lane reads lies
        // from 5 before the block to its end.
        const __m512i tableLow = b > 0 ? _mm512_loadu_si512(row + base - 64) : _mm512_setzero_si512();
        const __m512i tableHigh =
            width - base >= 64
                ? _mm512_loadu_si512(row + base)
                : _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, static_cast<unsigned>(width - base)), row + base);
        const __m512i tableBaseV = _mm512_set1_epi32(static_cast<int>(base) - 64);
        const __m512i baseV = _mm512_set1_epi32(static_cast<int>(base));
        const __m512i offsets = _mm512_maskz_compress_epi8(transitions, offsetsIota);
        for (unsigned done = 0;;) {
            const StretchBatch t = stretchBatch(offsets, evenIota, baseV, done, lanes, open, openOut, openStart, s);
            const unsigned batch = t.batch;
            const __mmask16 openIn = t.openIn, openLane = t.openLane;
            const __m512i U = t.U, W = t.W, before = t.before;
            const __m512i A = _mm512_sub_epi32(U, one);
            const __m512i K = _mm512_sub_epi32(A, before), N = _mm512_sub_epi32(W, A);
            const unsigned vectored = lanesInVectors(t, K, N, four);
            if (vectored > 0) {
                const __mmask16 put = static_cast<__mmask16>((1u << vectored) - 1);
                const __m512i pixels = _mm512_permutex2var_epi8(
                    tableLow,
                    _mm512_add_epi32(_mm512_shuffle_epi8(_mm512_sub_epi32(before, tableBaseV), lowByteOfEach),
                                     _mm512_set1_epi32(0x03020100)),
                    tableHigh);
                const __mmask16 absolute = _mm512_cmpgt_epu32_mask(K, two);
                const __m512i literalsLow = _mm512_mask_or_epi32(
                    _mm512_or_si512(_mm512_shuffle_epi8(pixels, shortLiteralPixels), shortFixed), absolute,
                    _mm512_slli_epi32(K, 8), _mm512_slli_epi32(pixels, 16));
                const __m512i runPixel = _mm512_mask_mov_epi32(
                    _mm512_and_si512(_mm512_permutex2var_epi8(tableLow, _mm512_slli_epi32(_mm512_sub_epi32(A, tableBaseV), 8),
                                                              tableHigh),
                                     byte1),
                    openIn, _mm512_set1_epi32(static_cast<int>(openPixel << 8)));
                const __m512i runWords = _mm512_or_si512(N, runPixel);
                const __m512i literalsHigh = _mm512_ternarylogic_epi32(
                    _mm512_srli_epi32(pixels, 16), _mm512_permutexvar_epi32(K, absoluteHigh),
                    _mm512_slli_epi32(runWords, 16), 0xEA);  // pixels & mask | run word
                cursor = storeLaneItems(cursor, put, K, literalKept, openLane, literalsLow, literalsHigh);
            }
            done += vectored;
            if (vectored == batch) {
                if (done == lanes) break;
                s = laneAt(W, 15);
                continue;
            }
            const uint64_t from = vectored > 0 ? laneAt(W, vectored - 1) : s;
            const uint64_t a = laneAt(U, vectored) - 1;
            literal(from, a - from);
            if ((openLane >> vectored) & 1) break;  // the open stretch's literal
            s = laneAt(W, vectored);
            run(a, s - a);
            if (++done == lanes) break;
        }
        s = nextS;
        open = openOut;
        openStart = nextOpenStart;
    }
    if (open != 0) {
        run(s, width - s);
        s = width;
    }
    literal(s, width - s);
    return cursor;
}
ZV_AVX512_WARNINGS_END
#endif

}  // namespace

uint8_t* encodeRle8RowFast(uint8_t* cursor, const uint8_t* row, size_t width) {
    assert(width >= 1);
    uint8_t* const end = encodeRowFast(cursor, row, width);
    // What it stored past its end, and the end of line after it, stayed
    // inside the room it was given.
    assert(end + kSpeculativeBytes + 3 <= cursor + rle8WorstRowBytes(width));
    return end;
}

#if ZV_METHOD240_AVX512
uint8_t* encodeRle8RowFastAvx512(uint8_t* cursor, const uint8_t* row, size_t width) {
    assert(width >= kAvx512MinRowPixels && width < (uint64_t{1} << 31));
    uint8_t* const end = encodeRowFastAvx512(cursor, row, width);
    assert(end + kSpeculativeBytes + 3 <= cursor + rle8WorstRowBytes(width));
    return end;
}
#endif

bool encodeRle8RowChecked(RleItemWriter& out, const uint8_t* row, size_t width) {
    assert(width >= 1);
    return encodeRow(out, row, width);
}

int32_t compressMethod240Rle8(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    RleItemWriter out(h.output, h.outputSize);
    const size_t width = h.width;
#if ZV_METHOD240_AVX512
    const bool avx512 = width >= kAvx512MinRowPixels && width < (uint64_t{1} << 31) &&
                        cpuFeaturesForWork(uint64_t{h.height} * width).avx512;
#endif
    for (uint32_t r = 0; r < h.height; ++r) {
        const uint8_t* row = rowAddress(h, r);
        if (out.hasAtLeast(rle8WorstRowBytes(width))) {
            // Room for the row's worst case: no capacity checks.
#if ZV_METHOD240_AVX512
            if (avx512) {
                out.advanceTo(encodeRle8RowFastAvx512(out.cursor(), row, width));
            } else {
                out.advanceTo(encodeRle8RowFast(out.cursor(), row, width));
            }
#else
            out.advanceTo(encodeRle8RowFast(out.cursor(), row, width));
#endif
        } else if (!encodeRle8RowChecked(out, row, width)) {
            return 0;
        }
        if (!out.putHead(kRleEscape, kRleEndOfLine)) return 0;
    }
    return out.finish();
}

}  // namespace zv
