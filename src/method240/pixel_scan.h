// Where the runs of a source row begin and end, found from one bit per
// pixel that is built 64 pixels at a time with word operations:
//
//   8 bits: bit i = 1 when pixel i equals pixel i - 1      (1 <= i < width)
//   4 bits: bit j = 1 when pixel j equals pixel j - 2      (first + 2 <= j <= last)
//
// The encoders then walk from one run edge to the next with bit scans, so a
// flat stretch costs per run rather than per pixel, and finding an edge does
// not wait on loads that depend on the previous edge. Blocks are built only
// from bytes that hold pixels of the row; a block at either end of the row
// that a word would overrun is built pixel by pixel.
//
// 4-bit pixel j of a row is in byte j / 2, in the high nibble when j is even.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_scan.h"
#include "core/cpu_features.h"
#include "core/little_endian.h"
#include "core/nibbles.h"
#include "core/simd.h"

// The AVX-512 paths of method 240 (CpuFeatures::avx512), on 64-bit x86
// builds.
#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
#define ZV_METHOD240_AVX512 1
#include <immintrin.h>
#else
#define ZV_METHOD240_AVX512 0
#endif

namespace zv {

inline constexpr uint64_t kNoRun = UINT64_MAX;

// High bit of each nibble of v that is zero (exact: no borrow between
// nibbles), as zeroByteFlags does for bytes.
inline uint64_t zeroNibbles(uint64_t v) {
    constexpr uint64_t kLow3 = 0x7777777777777777u;
    return ~(((v & kLow3) + kLow3) | v) & ~kLow3;
}

// The 8 low bits of v to the even bits of a 16-bit value.
inline uint64_t spreadBits(uint64_t v) {
    v = (v | v << 4) & 0x0F0F;
    v = (v | v << 2) & 0x3333;
    return (v | v << 1) & 0x5555;
}

// 8 bits, the fast form: bit k = 1 when byte q + k equals byte q + k + 1,
// k = 0..63 (reads bytes q to q + 64). Portable words, and SSE2 where the
// target has it.
inline uint64_t equalNeighbours64Words(const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned w = 0; w < 8; ++w) {
        const uint64_t same = zeroByteFlags(loadLittle64(q + 8 * w) ^ loadLittle64(q + 8 * w + 1));
        bits |= uint64_t{byteFlagsToBits(same)} << (8 * w);
    }
    return bits;
}

// 4 bits, the fast form: bit 2t = 1 when the high nibbles of bytes q + t and
// q + t + 1 are equal, bit 2t + 1 the same for the low nibbles, t = 0..31
// (reads bytes q to q + 32).
// Kept out of line: inlined into each of its callers' block sources, a
// 32-bit build without SSE2 spilled its 64-bit words into frames of 1-2 KB.
[[gnu::noinline]] inline uint64_t equalNibblePairs64Words(const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned w = 0; w < 4; ++w) {
        const uint64_t same = zeroNibbles(loadLittle64(q + 8 * w) ^ loadLittle64(q + 8 * w + 1));
        const uint64_t high = byteFlagsToBits(same & kHighBits), low = byteFlagsToBits((same << 4) & kHighBits);
        bits |= (spreadBits(high) | spreadBits(low) << 1) << (16 * w);
    }
    return bits;
}

#if ZV_SIMD_SSE2
inline uint64_t equalNeighbours64Vector(const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned w = 0; w < 4; ++w) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * w));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * w + 1));
        bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))} << (16 * w);
    }
    return bits;
}

inline uint64_t equalNibblePairs64Vector(const uint8_t* q) {
    const __m128i zero = _mm_setzero_si128(), highMask = _mm_set1_epi8(static_cast<char>(0xF0)),
                  lowMask = _mm_set1_epi8(0x0F);
    uint64_t bits = 0;
    for (unsigned w = 0; w < 2; ++w) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * w));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * w + 1));
        const __m128i differ = _mm_xor_si128(a, b);
        // Per byte, all ones where its high (low) nibbles are equal; the
        // two interleaved, high first, are the bits in pixel order.
        const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(differ, highMask), zero);
        const __m128i low = _mm_cmpeq_epi8(_mm_and_si128(differ, lowMask), zero);
        const auto first = static_cast<uint16_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(high, low)));
        const auto second = static_cast<uint16_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(high, low)));
        bits |= (uint64_t{first} | uint64_t{second} << 16) << (32 * w);
    }
    return bits;
}


inline uint64_t equalNeighbours64(const uint8_t* q) { return equalNeighbours64Vector(q); }
inline uint64_t equalNibblePairs64(const uint8_t* q) { return equalNibblePairs64Vector(q); }
#else
inline uint64_t equalNeighbours64(const uint8_t* q) { return equalNeighbours64Words(q); }
inline uint64_t equalNibblePairs64(const uint8_t* q) { return equalNibblePairs64Words(q); }
#endif

// One bit per pixel of a row, built a 64-pixel block at a time on demand.
// `Block` gives block b's bits for pixels 64b to 64b + 63, 0 past `end`.
template <class Block>
class RowBits {
public:
    RowBits(Block block, uint64_t end) : block_(block), end_(end) {}

    // First pixel from `from` on whose bit is 1, or kNoRun.
    uint64_t firstSet(uint64_t from) {
        if (from >= end_) return kNoRun;
        uint64_t b = from >> 6;
        uint64_t bits = blockBits(b) & (~uint64_t{0} << (from & 63));
        while (bits == 0) {
            if (++b << 6 >= end_) return kNoRun;
            bits = blockBits(b);
        }
        return (b << 6) + static_cast<uint64_t>(std::countr_zero(bits));
    }

    // First pixel from `from` on whose bit is 0; `end` when there is none.
    uint64_t firstClear(uint64_t from) {
        if (from >= end_) return end_;
        uint64_t b = from >> 6;
        uint64_t bits = ~blockBits(b) & (~uint64_t{0} << (from & 63));
        while (bits == 0) {
            if (++b << 6 >= end_) return end_;
            bits = ~blockBits(b);
        }
        return std::min(end_, (b << 6) + static_cast<uint64_t>(std::countr_zero(bits)));
    }

private:
    uint64_t blockBits(uint64_t b) {
        if (b != cached_) {
            cached_ = b;
            bits_ = block_(b);
        }
        return bits_;
    }

    Block block_;
    uint64_t end_;
    uint64_t cached_ = kNoRun;
    uint64_t bits_ = 0;
};

// The n <= kTailBytes bytes from p in a zero-padded buffer, for the block at
// a row's end that a full-width read would overrun: whole words, the last
// one overlapping, rather than a byte loop.
inline constexpr size_t kTailBytes = 72;
inline void copyTail(uint8_t (&buffer)[kTailBytes + 8], const uint8_t* p, size_t n) {
    assert(n <= kTailBytes);
    std::memset(buffer, 0, sizeof buffer);
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) buffer[i] = p[i];
        return;
    }
    for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(buffer + i, p + i, 8);
    std::memcpy(buffer + n - 8, p + n - 8, 8);
}

// Bits below `from` cleared, from `to` (< 64, or 64 for none) on cleared.
inline uint64_t keepBits(uint64_t bits, uint64_t from, uint64_t to) {
    const uint64_t high = to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
    return bits & high & (from >= 64 ? 0 : ~uint64_t{0} << from);
}

// 8 bits: bit i = pixel i equals pixel i - 1, for 1 <= i < width.
struct EqualNeighbours {
    const uint8_t* row;
    uint64_t width;

    uint64_t operator()(uint64_t b) const {
        const uint64_t first = b << 6;
        if (first + 64 < width) {
            if (b > 0) return equalNeighbours64(row + first - 1);
            return equalNeighbours64(row) << 1;  // pixel 0 has no left neighbour
        }
        // The row ends in this block: the bytes it has, from the one
        // before the block (none before pixel 0).
        uint8_t tail[kTailBytes + 8];
        const uint64_t from = b > 0 ? first - 1 : 0;
        copyTail(tail, row + from, width - from);
        const uint64_t bits = b > 0 ? equalNeighbours64(tail) : equalNeighbours64(tail) << 1;
        return keepBits(bits, b > 0 ? 0 : 1, width - first);
    }
};

// 4 bits: bit j = pixel j equals pixel j - 2, for first + 2 <= j <= last;
// `Pairs::compare` compares 32 bytes' nibbles with the next byte's, as
// equalNibblePairs64 does.
template <class Pairs>
struct EqualAlternateWith {
    const uint8_t* row;
    uint64_t first, last;

    [[gnu::always_inline]] uint64_t operator()(uint64_t b) const {
        const uint64_t start = b << 6;
        if (start + 65 <= last) {
            if (b > 0) return Pairs::compare(row + (start >> 1) - 1);
            // Pixels 0 and 1 have nothing two places before them, and pixel
            // 2 none inside the rectangle when it begins at pixel 1.
            return (Pairs::compare(row) << 2) & (~uint64_t{0} << (first + 2));
        }
        // The row ends in this block: the bytes it has, from the one before
        // the block (none before pixel 0).
        uint8_t tail[kTailBytes + 8];
        const uint64_t from = b > 0 ? (start >> 1) - 1 : 0;
        copyTail(tail, row + from, (last >> 1) + 1 - from);
        const uint64_t bits = b > 0 ? Pairs::compare(tail) : Pairs::compare(tail) << 2;
        return keepBits(bits, b > 0 ? 0 : first + 2, last + 1 - start);
    }
};
struct NibblePairs {
    static uint64_t compare(const uint8_t* q) { return equalNibblePairs64(q); }
};
using EqualAlternate = EqualAlternateWith<NibblePairs>;

// Calls visit(u, w) for each maximal stretch [u, w) of set bits, in order,
// of the bits that `block` gives 64 at a time (block b: bits 64b to
// 64b + 63), all 0 from `end` on. Each block is turned into a mask of the
// stretches' starts, walked with bit scans, and each start finds its end
// with one more scan: the cost is per stretch, not per bit, and no scan
// waits on the stretch before.
template <class Block, class Visit>
inline void forEachStretch(const Block& block, uint64_t end, Visit&& visit) {
    const uint64_t blocks = (end + 63) >> 6;
    uint64_t carry = 0;  // the last bit of the block before: a stretch from u is still running
    uint64_t u = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t bits = block(b), clear = ~bits;
        const uint64_t base = b << 6;
        assert(end - base >= 64 || bits >> (end - base) == 0);  // nothing from `end` on
        if (carry != 0) {
            if (clear == 0) continue;  // the whole block continues it
            visit(u, base + static_cast<uint64_t>(std::countr_zero(clear)));
        }
        uint64_t starts = bits & ~(bits << 1 | carry);
        carry = bits >> 63;
        while (starts != 0) {
            const auto start = static_cast<unsigned>(std::countr_zero(starts));
            starts &= starts - 1;
            const uint64_t after = clear >> start;  // bit 0 is the start's own, set
            if (after == 0) {
                u = base + start;  // runs on into the next block
                break;
            }
            visit(base + start, base + start + static_cast<uint64_t>(std::countr_zero(after)));
        }
    }
    if (carry != 0) visit(u, blocks << 6);  // runs to the last block's end
}

}  // namespace zv
