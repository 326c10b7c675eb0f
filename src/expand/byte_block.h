// Sixteen bytes handled at once: an SSE2 register where the target has one,
// plain bytes elsewhere. Just what the staged lines need: a repeated byte or
// pair of bytes, a block made of two words, 4-bit pixels spread to a byte
// each and packed back.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/simd.h"

namespace zv {

#if ZV_SIMD_SSE2

struct ByteBlock {
    __m128i v;

    static ByteBlock load(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    void store(uint8_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    // Bytes a, b, a, b, ...
    static ByteBlock repeatPair(uint8_t a, uint8_t b) {
        return {_mm_set1_epi16(static_cast<short>(a | b << 8))};
    }

    // Sixteen bytes a.
    static ByteBlock repeat(uint8_t a) { return {_mm_set1_epi8(static_cast<char>(a))}; }

    // The bytes of `low` (in memory order) then those of `high`, built in
    // registers: no store and reload of a half-written block.
    static ByteBlock fromWords(uint64_t low, uint64_t high) {
        return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
    }

    // The nibbles of bytes 0-7 (`first`) or 8-15 of `bytes`, high nibble
    // first, one to a byte.
    static ByteBlock spreadNibbles(ByteBlock bytes, bool first) {
        const __m128i low = _mm_set1_epi8(0x0F);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes.v, 4), low), lowNibbles = _mm_and_si128(bytes.v, low);
        return {first ? _mm_unpacklo_epi8(high, lowNibbles) : _mm_unpackhi_epi8(high, lowNibbles)};
    }

    // 32 pixels of 0-15, one to a byte (a then b), two to a byte, the first
    // in the high nibble.
    static ByteBlock packNibbles(ByteBlock a, ByteBlock b) {
        const __m128i byteMask = _mm_set1_epi16(0x00FF);
        const __m128i pa = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(a.v, 4), _mm_srli_epi16(a.v, 8)), byteMask);
        const __m128i pb = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b.v, 4), _mm_srli_epi16(b.v, 8)), byteMask);
        return {_mm_packus_epi16(pa, pb)};
    }
};

#else

struct ByteBlock {
    uint8_t b[16];

    static ByteBlock load(const uint8_t* p) {
        ByteBlock r;
        std::memcpy(r.b, p, 16);
        return r;
    }
    void store(uint8_t* p) const { std::memcpy(p, b, 16); }

    static ByteBlock repeatPair(uint8_t a, uint8_t second) {
        ByteBlock r;
        for (unsigned i = 0; i < 16; i += 2) {
            r.b[i] = a;
            r.b[i + 1] = second;
        }
        return r;
    }

    static ByteBlock repeat(uint8_t a) {
        ByteBlock r;
        std::memset(r.b, a, 16);
        return r;
    }

    static ByteBlock fromWords(uint64_t low, uint64_t high) {
        ByteBlock r;
        std::memcpy(r.b, &low, 8);
        std::memcpy(r.b + 8, &high, 8);
        return r;
    }

    static ByteBlock spreadNibbles(ByteBlock bytes, bool first) {
        ByteBlock r;
        for (unsigned i = 0; i < 8; ++i) {
            const uint8_t byte = bytes.b[(first ? 0 : 8) + i];
            r.b[2 * i] = byte >> 4;
            r.b[2 * i + 1] = byte & 0x0F;
        }
        return r;
    }

    static ByteBlock packNibbles(ByteBlock a, ByteBlock second) {
        ByteBlock r;
        for (unsigned i = 0; i < 8; ++i) {
            r.b[i] = static_cast<uint8_t>(a.b[2 * i] << 4 | a.b[2 * i + 1]);
            r.b[8 + i] = static_cast<uint8_t>(second.b[2 * i] << 4 | second.b[2 * i + 1]);
        }
        return r;
    }
};

#endif

// The n < 16 bytes from p, zero-padded to a block; no byte at or past p + n
// is read. Overlapping word loads instead of a byte loop or library call.
inline ByteBlock loadPartialBlock(const uint8_t* p, uint32_t n) {
    assert(n < 16);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t low = 0, high = 0;
        if (n >= 8) {
            std::memcpy(&low, p, 8);
            uint64_t tail;
            std::memcpy(&tail, p + n - 8, 8);
            if (n > 8) high = tail >> (8 * (16 - n));
        } else if (n >= 4) {
            uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            low = first | uint64_t{last} << (8 * (n - 4));
        } else if (n > 0) {
            low = p[0] | uint64_t{p[n >> 1]} << (8 * (n >> 1)) | uint64_t{p[n - 1]} << (8 * (n - 1));
        }
        return ByteBlock::fromWords(low, high);
    } else {
        uint8_t block[16] = {};
        for (uint32_t k = 0; k < n; ++k) block[k] = p[k];
        return ByteBlock::load(block);
    }
}

}  // namespace zv
