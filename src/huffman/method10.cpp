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
// stores through putBits, which drops the bytes that find no room; unchecked,
// through putFast/storeFast, legal while the row's worst case fits
// (method10FastRowRoom). The stream is the same by construction; the test
// holds the unchecked coder against a symbol-by-symbol one.
#include "huffman/method10.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/bit_writer.h"
#include "core/encoders.h"
#include "core/little_endian.h"
#include "core/simd.h"
#include "huffman/code_table.h"
#include "huffman/pair_codes.h"

namespace zv {
namespace {

constexpr PairCodes kMethod10Pairs = pairCodes(kMethod10Codes);

static_assert(kMethod10Codes.codes[0] == 0 && kMethod10Codes.lengths[0] == 2,
              "an unchanged pixel is coded 00, so 8 of them are 16 zero bits");

// Byte-wise a - b of eight bytes at once.
inline uint64_t subtractBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// The differences of the 8 pixels from `p` on from their left neighbours
// (p[-1] must be readable), as a word whose byte k is pixel k's.
inline uint64_t differences8(const uint8_t* p) { return subtractBytes(loadLittle64(p), loadLittle64(p - 1)); }

// The same for 32 pixels into four words; returns true when all 32 are 0.
inline bool differences32(const uint8_t* p, uint64_t (&words)[4]) {
#if ZV_SIMD_SSE2
    const __m128i d0 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)));
    const __m128i d1 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15)));
    const __m128i any = _mm_or_si128(d0, d1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) return true;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), d0);  // x86: byte k of a word is pixel k
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2), d1);
    return false;
#else
    for (unsigned g = 0; g < 4; ++g) words[g] = differences8(p + 8 * g);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
#endif
}

// Codes the 8 differences of `diffs` with four pair lookups.
template <bool Checked>
inline void codeGroup(BitWriter& w, uint64_t diffs) {
    const uint32_t* pairs = kMethod10Pairs.data();
    putPairs<Checked>(w, pairs[diffs & 0xFFFF], pairs[(diffs >> 16) & 0xFFFF], pairs[(diffs >> 32) & 0xFFFF],
                      pairs[diffs >> 48]);
}

// Codes one row. Blank paper costs no lookups: 32 pixels equal to their left
// neighbour are 64 zero bits, stored as whole zero bytes, and 8 of them 16
// zero bits. Everything else goes through the pair table, 8 pixels at a time.
template <bool Checked>
void codeRow(BitWriter& out, const uint8_t* row, uint32_t width) {
    if (width == 0) return;
    // A local copy keeps the writer in registers: its stores through a byte
    // pointer could otherwise alias the caller's writer.
    BitWriter w = out;
    const uint32_t first = kMethod10Fused[row[0]];  // the first pixel is its own difference from 0
    putCodes<Checked>(w, first & 0xFFFF, first >> 16);
    uint32_t i = 1;
    for (; i + 32 <= width; i += 32) {
        uint64_t words[4];
        if (differences32(row + i, words)) {
            if constexpr (Checked) {
                w.putBits(0, 32);
                w.putBits(0, 32);
            } else {
                w.putZeroWordFast();
            }
            continue;
        }
        for (const uint64_t diffs : words) {
            if (diffs == 0) {
                putCodes<Checked>(w, 0, 16);
            } else {
                codeGroup<Checked>(w, diffs);
            }
        }
    }
    for (; i + 8 <= width; i += 8) codeGroup<Checked>(w, differences8(row + i));
    for (; i < width; ++i) {
        const uint32_t e = kMethod10Fused[static_cast<uint8_t>(row[i] - row[i - 1])];
        putCodes<Checked>(w, e & 0xFFFF, e >> 16);
    }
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

int32_t compressMethod10(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    assert(h.width >= 1 && h.height >= 1 && h.outputSize <= INT32_MAX);
    if (h.bitsPerPixel != 8) return 0;

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    const uint64_t fastRowRoom = method10FastRowRoom(h.width);
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = rowAddress(h, y);
        if (writer.room >= fastRowRoom) {
            encodeMethod10RowFast(writer, row, h.width);
        } else {
            encodeMethod10RowExact(writer, row, h.width);
        }
        if (writer.room == 0) return 0;
    }
    writer.flushBits();
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
