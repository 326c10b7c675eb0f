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

// Codes one row. Blank paper costs no lookups: 32 pixels equal to their left
// neighbour are 64 zero bits, stored as whole zero bytes. Everything else goes
// through the pair table, 8 pixels at a time (a test for 8 blank pixels in
// between costs more on text and photographs than the lookups it saves).
template <bool Checked>
[[gnu::always_inline]] inline void codeRow(BitWriter& out, const uint8_t* row, uint32_t width) {
    if (width == 0) return;
    // A local copy keeps the writer in registers: its stores through a byte
    // pointer could otherwise alias the caller's writer.
    BitWriter w = out;
    const uint32_t first = kMethod10Fused[row[0]];  // the first pixel is its own difference from 0
    putCodes<Checked, false>(w, first & 0xFFFF, first >> 16);
    uint32_t i = 1;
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
    if constexpr (!Checked) w.settleFastRoom(out.cursor);
    out = w;
}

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

namespace {

// The fast row coder this processor gets, chosen by the caller once per call.
void encodeRowFast([[maybe_unused]] bool avx2, BitWriter& writer, const uint8_t* row, uint32_t width) {
#if ZV_SIMD_X86_DISPATCH
    if (avx2) return encodeMethod10RowFastAvx2(writer, row, width);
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
    [[maybe_unused]] const bool avx2 = cpuFeaturesForWork(uint64_t{h.width} * h.height).avx2;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = rowAddress(h, y);
        if (writer.room >= fastRowRoom) {
            encodeRowFast(avx2, writer, row, h.width);
        } else {
            encodeMethod10RowExact(writer, row, h.width);
        }
        if (writer.room == 0) return 0;
    }
    writer.flushBits();
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
