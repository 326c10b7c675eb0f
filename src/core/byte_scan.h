// Word-at-a-time scans that find where a run of bytes ends.
//
// The row coders spend most of a printed page inside long runs (white
// paper, rows equal to the row above). These helpers compare eight bytes per
// step, so a run costs one step per eight bytes plus one for its end. They
// read only inside the ranges they are given. Words are little-endian
// (core/little_endian.h): lane k of a word is the byte at p + k.
#pragma once

#include <bit>
#include <cstdint>

#include "core/little_endian.h"
#include "core/simd.h"

namespace zv {

inline constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr uint64_t kLow7Bits = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Lowest lane (the first byte in memory) that is nonzero, of a nonzero
// little-endian word.
inline uint32_t firstNonzeroByte(uint64_t word) { return static_cast<uint32_t>(std::countr_zero(word)) >> 3; }

// The one zero-byte test: 0x80 in every byte of `word` that is zero, 0 in
// every other byte. Exact: the low seven bits are added without a carry
// into the next byte, so a zero byte never borrows from its neighbour.
inline uint64_t zeroByteFlags(uint64_t word) {
    return ~(((word & kLow7Bits) + kLow7Bits) | word | kLow7Bits);
}

// Bit 7 of every lane of `flags` (as zeroByteFlags gives them) gathered into
// bits 0..7 of the result, lane k to bit k. The partial products of the
// multiply land on distinct bits, so no carry disturbs the top byte.
inline uint32_t byteFlagsToBits(uint64_t flags) {
    return static_cast<uint32_t>(((flags >> 7) * 0x0102040810204080ULL) >> 56);
}

// Number of leading positions i < n with a[i] == b[i].
inline uint32_t matchingPrefix(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint32_t i = 0;
    // Most stretches end within their first word: look there first.
    if (n >= 8) {
        const uint64_t d = loadLittle64(a) ^ loadLittle64(b);
        if (d != 0) return firstNonzeroByte(d);
        i = 8;
    }
#if ZV_SIMD_SSE2
    // 64 bytes per step while nothing differs.
    while (i + 64 <= n) {
        __m128i same = _mm_set1_epi8(-1);
        for (uint32_t k = 0; k < 64; k += 16) {
            same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + k)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + k))));
        }
        if (_mm_movemask_epi8(same) != 0xFFFF) break;
        i += 64;
    }
#endif
    while (i + 32 <= n) {
        const uint64_t d = (loadLittle64(a + i) ^ loadLittle64(b + i)) | (loadLittle64(a + i + 8) ^ loadLittle64(b + i + 8)) |
                           (loadLittle64(a + i + 16) ^ loadLittle64(b + i + 16)) |
                           (loadLittle64(a + i + 24) ^ loadLittle64(b + i + 24));
        if (d != 0) break;
        i += 32;
    }
    while (i + 8 <= n) {
        const uint64_t d = loadLittle64(a + i) ^ loadLittle64(b + i);
        if (d != 0) return i + firstNonzeroByte(d);
        i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Number of leading bytes of p[0, n) equal to `value`.
inline uint32_t runPrefix(const uint8_t* p, uint32_t n, uint8_t value) {
    const uint64_t pattern = kEveryByte * value;
    uint32_t i = 0;
    if (n >= 8) {
        const uint64_t d = loadLittle64(p) ^ pattern;
        if (d != 0) return firstNonzeroByte(d);
        i = 8;
    }
#if ZV_SIMD_SSE2
    const __m128i wide = _mm_set1_epi8(static_cast<char>(value));
    while (i + 64 <= n) {
        __m128i same = _mm_set1_epi8(-1);
        for (uint32_t k = 0; k < 64; k += 16) {
            same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)), wide));
        }
        if (_mm_movemask_epi8(same) != 0xFFFF) break;
        i += 64;
    }
#endif
    while (i + 32 <= n) {
        const uint64_t d = (loadLittle64(p + i) ^ pattern) | (loadLittle64(p + i + 8) ^ pattern) |
                           (loadLittle64(p + i + 16) ^ pattern) | (loadLittle64(p + i + 24) ^ pattern);
        if (d != 0) break;
        i += 32;
    }
    while (i + 8 <= n) {
        const uint64_t d = loadLittle64(p + i) ^ pattern;
        if (d != 0) return i + firstNonzeroByte(d);
        i += 8;
    }
    while (i < n && p[i] == value) ++i;
    return i;
}

}  // namespace zv
