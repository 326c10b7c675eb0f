// Method 10: lossless 8-bit pixels as Huffman-coded horizontal differences.
//
// Stream (no header, rows not aligned or marked):
//
//   row 0: code(p0 - 0) code(p1 - p0) code(p2 - p1) ... code(pw-1 - pw-2)
//   row 1: code(p0 - 0) ...
//   ...    last byte padded with 0 bits
//
// Each difference is taken modulo 256 and coded with kMethod10Codes, packed
// least significant bit first. The decoder gets width and height elsewhere.
//
// Capacity: room is tested at the end of every row and the call fails when
// it is 0 there, even if the bytes fit exactly, so a stream that ends on a
// byte boundary needs one spare byte.
//
// One row coder serves both capacity regimes (codeRow<Checked>): checked, it
// stores through putBits, which drops the bytes that find no room;
// unchecked, through putFast/storeFastUncounted with the room settled at the
// row's end, legal while the row's worst case fits (method10FastRowRoom).
// The unchecked coder is built twice, for the build's baseline and for
// processors with AVX2 and BMI2 (the puts' variable shifts without the
// count register), chosen once per call. The stream is the same by
// construction; the test holds every coder against a symbol-by-symbol one.
#include "huffman/method10.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/bit_writer.h"
#include "core/cpu_features.h"
#include "core/encoders.h"
#include "core/little_endian.h"
#include "core/simd.h"
#include "huffman/code_table.h"
#include "huffman/pair_codes.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

namespace zv {
namespace {

constexpr PairCodes kMethod10Pairs = pairCodes(kMethod10Codes);

static_assert(kMethod10Codes.codes[0] == 0 && kMethod10Codes.lengths[0] == 2,
              "an unchanged pixel is coded 00, so 32 of them are 64 zero bits");

// Byte-wise a - b of eight bytes at once.
inline uint64_t subtractBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// The differences of the 8 pixels from `p` on from their left neighbours
// (p[-1] must be readable), as a word whose byte k is pixel k's.
inline uint64_t differences8(const uint8_t* p) { return subtractBytes(loadLittle64(p), loadLittle64(p - 1)); }

// Pixels per step of the row coder.
constexpr uint32_t kChunkPixels = 32;

// The differences of the 32 pixels from `p` on into `diffs` (byte k is
// pixel k's); returns true when all 32 are 0.
inline bool chunkDifferences(const uint8_t* p, uint8_t (&diffs)[kChunkPixels]) {
#if ZV_SIMD_SSE2
    const __m128i d0 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)));
    const __m128i d1 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diffs), d0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diffs + 16), d1);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(d0, d1), _mm_setzero_si128())) == 0xFFFF;
#else
    uint64_t any = 0;
    for (unsigned g = 0; g < kChunkPixels; g += 8) {
        const uint64_t word = differences8(p + g);
        storeLittle64(diffs + g, word);
        any |= word;
    }
    return any == 0;
#endif
}

// Codes the 8 differences at `diffs` with four pair lookups.
template <bool Checked>
inline void codeGroup(BitWriter& w, const uint8_t* diffs) {
    putPairs<Checked, false>(w, kMethod10Pairs, pairIndex(diffs), pairIndex(diffs + 2), pairIndex(diffs + 4),
                             pairIndex(diffs + 6));
}

// Codes pixels i.. of a row, from a writer whose bits end with pixel i - 1.
// Blank paper costs no lookups: 32 pixels equal to their left neighbour are
// 64 zero bits, stored as whole zero bytes. Everything else goes through the
// pair table, 8 pixels at a time (a test for 8 blank pixels in between costs
// more on text and photographs than the lookups it saves).
template <bool Checked>
[[gnu::always_inline]] inline void codeRowFrom(BitWriter& w, const uint8_t* row, uint32_t i, uint32_t width) {
    for (; i + kChunkPixels <= width; i += kChunkPixels) {
        uint8_t diffs[kChunkPixels];
        if (chunkDifferences(row + i, diffs)) {
            if constexpr (Checked) {
                w.putBits(0, 32);
                w.putBits(0, 32);
            } else {
                w.putZeroWordUncounted();
            }
            continue;
        }
        for (unsigned g = 0; g < kChunkPixels; g += 8) codeGroup<Checked>(w, diffs + g);
    }
    for (; i + 8 <= width; i += 8) {
        uint8_t diffs[8];
        storeLittle64(diffs, differences8(row + i));
        codeGroup<Checked>(w, diffs);
    }
    for (; i < width; ++i) {
        const uint32_t e = kMethod10Fused[static_cast<uint8_t>(row[i] - row[i - 1])];
        putCodes<Checked, false>(w, e & 0xFFFF, e >> 16);
    }
}

// The first pixel of a row is its own difference from 0.
inline void codeFirstPixel(BitWriter& w, const uint8_t* row, bool checked) {
    const uint32_t first = kMethod10Fused[row[0]];
    if (checked) {
        putCodes<true, false>(w, first & 0xFFFF, first >> 16);
    } else {
        putCodes<false, false>(w, first & 0xFFFF, first >> 16);
    }
}

// Codes one row. A local copy keeps the writer in registers: its stores
// through a byte pointer could otherwise alias the caller's writer.
template <bool Checked>
[[gnu::always_inline]] inline void codeRow(BitWriter& out, const uint8_t* row, uint32_t width) {
    if (width == 0) return;
    BitWriter w = out;
    codeFirstPixel(w, row, Checked);
    codeRowFrom<Checked>(w, row, 1, width);
    if constexpr (!Checked) w.settleFastRoom(out.cursor);
    out = w;
}

#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)

// The code table as three byte tables (length, code bits 0-7, code bits
// 8-11) for 64-entry byte permutes.
struct ByteCodeTables {
    uint8_t length[256], low[256], high[256];
};

constexpr ByteCodeTables byteCodeTables(const CodeTable& table) {
    ByteCodeTables t{};
    for (unsigned s = 0; s < 256; ++s) {
        t.length[s] = table.lengths[s];
        t.low[s] = static_cast<uint8_t>(table.codes[s]);
        t.high[s] = static_cast<uint8_t>(table.codes[s] >> 8);
    }
    return t;
}

constexpr ByteCodeTables kMethod10ByteCodes = byteCodeTables(kMethod10Codes);

// One of the three tables, in four vectors of 64 entries.
struct ByteTable {
    __m512i part[4];
};

ZV_TARGET_AVX512 inline ByteTable loadByteTable(const uint8_t (&table)[256]) {
    ByteTable t;
    for (unsigned i = 0; i < 4; ++i) t.part[i] = _mm512_loadu_si512(static_cast<const void*>(table + 64 * i));
    return t;
}

// Entry d of the table for each of the 64 bytes d; `upper` marks the bytes
// of 128 or more.
ZV_TARGET_AVX512 inline __m512i lookUp(const ByteTable& t, __m512i d, __mmask64 upper) {
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t.part[0], d, t.part[1]),
                                  _mm512_permutex2var_epi8(t.part[2], d, t.part[3]));
}

// The codes of 64 pixels, joined by groups of 8 (at most 96 bits): quads[2g]
// and quads[2g + 1] are the codes of pixels 8g..8g+3 and 8g+4..8g+7 (at
// most 48 bits each) with their lengths, octets[g] the two joined, valid
// when octetLengths[g] <= 56.
struct JoinedGroups {
    uint64_t octets[8], quads[16];
    uint8_t octetLengths[8], quadLengths[16];
};

// Joins the codes (words) and lengths (words) of four 8-pixel groups, one
// per 128-bit lane: pairs in 32-bit lanes, quads in 64-bit lanes, and the
// lane's two quads in its low 64 bits. The pairs by a multiply-add with
// 1 and 2^(first length), the quads by a multiply with 2^(first pair's
// length): codes of 12 bits and such powers fit the multiplies exactly.
struct JoinedLanes {
    __m512i quads, octets;
};

// The masked forms, all lanes kept: GCC 12's unmasked forms start from an
// undefined vector that -Wmaybe-uninitialized reports.
ZV_TARGET_AVX512 inline __m512i shiftRight64(__m512i x, unsigned n) { return _mm512_maskz_srli_epi64(0xFF, x, n); }
ZV_TARGET_AVX512 inline __m512i shiftLeft32(__m512i x, unsigned n) { return _mm512_maskz_slli_epi32(0xFFFF, x, n); }
ZV_TARGET_AVX512 inline __m512i shiftLeft16(__m512i x, __m512i n) {
    return _mm512_maskz_sllv_epi16(0xFFFFFFFF, x, n);
}
ZV_TARGET_AVX512 inline __m512i shiftLeft32(__m512i x, __m512i n) { return _mm512_maskz_sllv_epi32(0xFFFF, x, n); }
ZV_TARGET_AVX512 inline __m512i shiftLeft64(__m512i x, __m512i n) { return _mm512_maskz_sllv_epi64(0xFF, x, n); }

static_assert(kMaxCodeLength <= 12, "a code times 2^(its neighbour's length) fits a signed 16 x 16 multiply");

ZV_TARGET_AVX512 inline JoinedLanes joinLanes(__m512i codes, __m512i lengths) {
    const __m512i powers = shiftLeft16(_mm512_set1_epi16(1), lengths);
    const __m512i pairs =
        _mm512_madd_epi16(codes, _mm512_or_si512(shiftLeft32(powers, 16), _mm512_set1_epi32(1)));
    const __m512i pairLengths = _mm512_madd_epi16(lengths, _mm512_set1_epi16(1));
    JoinedLanes j;
    j.quads = _mm512_or_si512(_mm512_and_si512(pairs, _mm512_set1_epi64(0xFFFFFFFF)),
                              _mm512_maskz_mul_epu32(0xFF, shiftRight64(pairs, 32), shiftLeft32(_mm512_set1_epi32(1), pairLengths)));
    const __m512i quadLengths = _mm512_sad_epu8(pairLengths, _mm512_setzero_si512());
    j.octets = _mm512_or_si512(j.quads, shiftLeft64(_mm512_bsrli_epi128(j.quads, 8), quadLengths));
    return j;
}

// Codes pixels p[0..63] (p[-1] readable) into `out`: the byte permutes look
// up the 64 codes at once, and the joins leave one put per 8 pixels (two
// where the group's codes pass 56 bits).
struct Method10Tables {
    ByteTable length, low, high;
};

ZV_TARGET_AVX512 inline void joinGroups(const Method10Tables& t, __m512i d, JoinedGroups& out) {
    const __mmask64 upper = _mm512_movepi8_mask(d);
    const __m512i length = lookUp(t.length, d, upper), low = lookUp(t.low, d, upper), high = lookUp(t.high, d, upper);
    // Lane l of the first vectors holds group 2l, of the second group 2l + 1.
    const __m512i zero = _mm512_setzero_si512();
    const JoinedLanes even = joinLanes(_mm512_unpacklo_epi8(low, high), _mm512_unpacklo_epi8(length, zero));
    const JoinedLanes odd = joinLanes(_mm512_unpackhi_epi8(low, high), _mm512_unpackhi_epi8(length, zero));
    // Into group order: octet g from the low qword of lane g / 2 of the
    // even or odd vectors, quads 2g and 2g + 1 from both qwords.
    const __m512i octetOrder = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0);
    const __m512i quadOrderLow = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i quadOrderHigh = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    _mm512_storeu_si512(static_cast<void*>(out.octets), _mm512_permutex2var_epi64(even.octets, octetOrder, odd.octets));
    _mm512_storeu_si512(static_cast<void*>(out.quads),
                        _mm512_permutex2var_epi64(even.quads, quadOrderLow, odd.quads));
    _mm512_storeu_si512(static_cast<void*>(out.quads + 8),
                        _mm512_permutex2var_epi64(even.quads, quadOrderHigh, odd.quads));
    // The lengths in group order straight from the pixels' lengths: sums of
    // 8 (octets) and of 4 (quads).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.octetLengths),
                     _mm512_maskz_cvtepi64_epi8(0xFF, _mm512_sad_epu8(length, zero)));
    const __m512i quadLengths =
        _mm512_madd_epi16(_mm512_maddubs_epi16(length, _mm512_set1_epi8(1)), _mm512_set1_epi16(1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.quadLengths), _mm512_maskz_cvtepi32_epi8(0xFFFF, quadLengths));
}

// Puts groups first..last - 1 of `joined`.
ZV_TARGET_AVX512 inline void putGroups(BitWriter& w, const JoinedGroups& joined, unsigned first, unsigned last) {
#pragma GCC unroll 4
    for (unsigned g = first; g < last; ++g) {
        const unsigned length = joined.octetLengths[g];
        if (length <= 56) [[likely]] {
            putCodes<false, false>(w, joined.octets[g], length);
        } else {
            putCodes<false, false>(w, joined.quads[2 * g], joined.quadLengths[2 * g]);
            putCodes<false, false>(w, joined.quads[2 * g + 1], joined.quadLengths[2 * g + 1]);
        }
    }
}

#endif

}  // namespace

void encodeMethod10RowExact(BitWriter& writer, const uint8_t* row, uint32_t width) {
    codeRow<true>(writer, row, width);
}

void encodeMethod10RowFast(BitWriter& writer, const uint8_t* row, uint32_t width) {
    assert(writer.room >= method10FastRowRoom(width));
    codeRow<false>(writer, row, width);
}

#if ZV_SIMD_X86_DISPATCH
ZV_TARGET_AVX2 void encodeMethod10RowFastAvx2(BitWriter& writer, const uint8_t* row, uint32_t width) {
    assert(writer.room >= method10FastRowRoom(width) && detectCpuFeatures().avx2);
    codeRow<false>(writer, row, width);
}
#endif

#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
// 64 pixels per step: their differences in one vector, blank halves as zero
// words as in the 32-pixel steps, the rest joined by joinGroups; the last
// pixels of the row as codeRow codes them.
ZV_TARGET_AVX512 void encodeMethod10RowFastAvx512(BitWriter& writer, const uint8_t* row, uint32_t width) {
    assert(writer.room >= method10FastRowRoom(width) && detectCpuFeatures().avx512);
    if (width == 0) return;
    BitWriter w = writer;
    codeFirstPixel(w, row, false);
    const Method10Tables tables{loadByteTable(kMethod10ByteCodes.length), loadByteTable(kMethod10ByteCodes.low),
                                loadByteTable(kMethod10ByteCodes.high)};
    // One step behind: a step's groups are put while the next step's are
    // joined, so that the puts read the joined codes once their vector
    // stores have left the store queue (a narrow load of a wide store still
    // in flight waits for it).
    JoinedGroups joined[2];
    uint64_t changedBefore = 0;
    unsigned slot = 0;
    const auto putStep = [&](const JoinedGroups& groups, uint64_t changed) ZV_TARGET_AVX512 {
#pragma GCC unroll 2
        for (unsigned half = 0; half < 2; ++half) {
            if (static_cast<uint32_t>(changed >> (32 * half)) == 0) {
                w.putZeroWordUncounted();
            } else {
                putGroups(w, groups, 4 * half, 4 * half + 4);
            }
        }
    };
    uint32_t i = 1;
    for (; i + 64 <= width; i += 64) {
        const __m512i d = _mm512_sub_epi8(_mm512_loadu_si512(static_cast<const void*>(row + i)),
                                          _mm512_loadu_si512(static_cast<const void*>(row + i - 1)));
        const uint64_t changed = _mm512_test_epi8_mask(d, d);
        if (changed != 0) joinGroups(tables, d, joined[slot]);
        if (i > 1) putStep(joined[slot ^ 1], changedBefore);
        changedBefore = changed;
        slot ^= 1;
    }
    if (i > 1) putStep(joined[slot ^ 1], changedBefore);
    codeRowFrom<false>(w, row, i, width);
    w.settleFastRoom(writer.cursor);
    writer = w;
}
#endif

namespace {

// The fast row coder this processor gets, chosen by the caller once per call.
void encodeRowFast([[maybe_unused]] const CpuFeatures& cpu, BitWriter& writer, const uint8_t* row, uint32_t width) {
#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
    if (cpu.avx512) return encodeMethod10RowFastAvx512(writer, row, width);
#endif
#if ZV_SIMD_X86_DISPATCH
    if (cpu.avx2) return encodeMethod10RowFastAvx2(writer, row, width);
#endif
    encodeMethod10RowFast(writer, row, width);
}

}  // namespace

int32_t compressMethod10(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    assert(h.width >= 1 && h.height >= 1 && h.outputSize <= INT32_MAX);
    if (h.bitsPerPixel != 8) return 0;

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    const uint64_t fastRowRoom = method10FastRowRoom(h.width);
    const CpuFeatures cpu = cpuFeaturesForWork(uint64_t{h.width} * h.height);
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = rowAddress(h, y);
        if (writer.room >= fastRowRoom) {
            encodeRowFast(cpu, writer, row, h.width);
        } else {
            encodeMethod10RowExact(writer, row, h.width);
        }
        if (writer.room == 0) return 0;
    }
    writer.flushBits();
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
