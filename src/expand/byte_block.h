// Sixteen bytes handled at once: an SSE2 register where the target has one,
// plain bytes elsewhere. Just what the staged 4-bit line needs: a repeated
// pair of bytes, 4-bit pixels spread to a byte each and packed back.
#pragma once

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

    // All bits set where m is all ones, none where it is 0.
    static ByteBlock mask(uint32_t m) { return {_mm_set1_epi32(static_cast<int>(m))}; }

    // Bytes of a where m is set, of b elsewhere.
    static ByteBlock select(ByteBlock m, ByteBlock a, ByteBlock b) {
        return {_mm_or_si128(_mm_and_si128(m.v, a.v), _mm_andnot_si128(m.v, b.v))};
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

    static ByteBlock mask(uint32_t m) {
        ByteBlock r;
        std::memset(r.b, m != 0 ? 0xFF : 0, 16);
        return r;
    }

    static ByteBlock select(ByteBlock m, ByteBlock a, ByteBlock second) {
        ByteBlock r;
        for (unsigned i = 0; i < 16; ++i) r.b[i] = static_cast<uint8_t>((m.b[i] & a.b[i]) | (~m.b[i] & second.b[i]));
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

}  // namespace zv
