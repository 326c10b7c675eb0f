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
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/little_endian.h"

#include "core/simd.h"

namespace zv {

inline constexpr uint64_t kNoRun = UINT64_MAX;


// High bit of each byte of v that is zero (exact: no borrow between bytes).
inline uint64_t zeroBytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((v & kLow7) + kLow7) | v) & ~kLow7;
}

// High bit of each nibble of v that is zero.
inline uint64_t zeroNibbles(uint64_t v) {
    constexpr uint64_t kLow3 = 0x7777777777777777u;
    return ~(((v & kLow3) + kLow3) | v) & ~kLow3;
}

// Bit 8t of v (t = 0..7) to bit t: the partial products land on distinct
// bits, so no carry disturbs the top byte.
inline uint64_t gatherByteBits(uint64_t v) { return (v * 0x0102040810204080u) >> 56; }

// The 8 low bits of v to the even bits of a 16-bit value.
inline uint64_t spreadBits(uint64_t v) {
    v = (v | v << 4) & 0x0F0F;
    v = (v | v << 2) & 0x3333;
    return (v | v << 1) & 0x5555;
}

inline uint8_t nibbleAt(const uint8_t* row, uint64_t j) {
    const uint8_t b = row[j >> 1];
    return (j & 1) ? b & 0x0F : b >> 4;
}

// The 16 low bits of v to the even bits of a 32-bit value.
inline uint64_t spreadBits16(uint64_t v) {
    v = (v | v << 8) & 0x00FF00FF;
    v = (v | v << 4) & 0x0F0F0F0F;
    v = (v | v << 2) & 0x33333333;
    return (v | v << 1) & 0x55555555;
}

// 8 bits, the fast form: bit k = 1 when byte q + k equals byte q + k + 1,
// k = 0..63 (reads bytes q to q + 64). Portable words, and SSE2 where the
// target has it.
inline uint64_t equalNeighbours64Words(const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned w = 0; w < 8; ++w) {
        const uint64_t same = zeroBytes(loadLittle64(q + 8 * w) ^ loadLittle64(q + 8 * w + 1));
        bits |= gatherByteBits(same >> 7) << (8 * w);
    }
    return bits;
}

// 4 bits, the fast form: bit 2t = 1 when the high nibbles of bytes q + t and
// q + t + 1 are equal, bit 2t + 1 the same for the low nibbles, t = 0..31
// (reads bytes q to q + 32).
inline uint64_t equalNibblePairs64Words(const uint8_t* q) {
    uint64_t bits = 0;
    for (unsigned w = 0; w < 4; ++w) {
        const uint64_t same = zeroNibbles(loadLittle64(q + 8 * w) ^ loadLittle64(q + 8 * w + 1));
        constexpr uint64_t kByteLow = 0x0101010101010101u;
        const uint64_t high = gatherByteBits((same >> 7) & kByteLow), low = gatherByteBits((same >> 3) & kByteLow);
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
        const auto high = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(differ, highMask), zero)));
        const auto low = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(differ, lowMask), zero)));
        bits |= (spreadBits16(high) | spreadBits16(low) << 1) << (32 * w);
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
        uint64_t bits = 0;
        for (uint64_t i = std::max<uint64_t>(first, 1); i < width && i < first + 64; ++i)
            bits |= uint64_t{row[i] == row[i - 1]} << (i - first);
        return bits;
    }
};

// 4 bits: bit j = pixel j equals pixel j - 2, for first + 2 <= j <= last.
struct EqualAlternate {
    const uint8_t* row;
    uint64_t first, last;

    uint64_t operator()(uint64_t b) const {
        const uint64_t start = b << 6;
        if (start + 65 <= last) {
            if (b > 0) return equalNibblePairs64(row + (start >> 1) - 1);
            // Pixels 0 and 1 have nothing two places before them, and pixel
            // 2 none inside the rectangle when it begins at pixel 1.
            return (equalNibblePairs64(row) << 2) & (~uint64_t{0} << (first + 2));
        }
        uint64_t bits = 0;
        for (uint64_t j = std::max(start, first + 2); j <= last && j < start + 64; ++j)
            bits |= uint64_t{nibbleAt(row, j) == nibbleAt(row, j - 2)} << (j - start);
        return bits;
    }
};

}  // namespace zv
