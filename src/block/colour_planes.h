// Colour planes of methods 21 and 22.
//
// A pixel's first three bytes b0 b1 b2 (a 32-bit pixel's fourth byte is
// ignored) are blue, green, red, or red, green, blue when the caller's
// options are 1 ("swapped"). Each pixel gives three signed 16-bit samples:
//
//   redDifference   2 * (red - green) + 508    -2..1018
//   blueDifference  2 * (blue - green) + 508   -2..1018
//   luma            red + 2 * green + blue      0..1020
//
// A PixelLayout fixes the three per-call choices: bytes per pixel, reading
// direction (a mirrored row is read from its last pixel back to its first,
// each pixel's bytes still in increasing address order) and colour order.
// The encoders pick one of the eight layouts once per call.
//
// convertPixels is the plain conversion of one area; gatherColumns is the
// vector form that reads four pixels of eight areas of one row at once, and
// gatherColumnPairs its AVX2 form, two rows at once in the two halves.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu_features.h"
#include "core/simd.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

namespace zv {

template <unsigned BytesPerPixel, bool Mirrored, bool Swapped>
struct PixelLayout {
    static constexpr unsigned kBytes = BytesPerPixel;
    static constexpr bool kMirrored = Mirrored;
    static constexpr bool kSwapped = Swapped;
    // Byte offset of displayed pixel x from the row start (the row's first
    // pixel as displayed: the last one in memory when mirrored).
    static constexpr ptrdiff_t offset(uint32_t x) {
        return (Mirrored ? -1 : 1) * static_cast<ptrdiff_t>(x) * BytesPerPixel;
    }
};

// Calls f(Layout{}) with the layout of the call's choices; the encoders
// make this choice once per call.
template <class F>
decltype(auto) withPixelLayout(uint32_t bitsPerPixel, bool mirrored, bool swapped, F&& f) {
    switch ((bitsPerPixel == 32 ? 4 : 0) | (mirrored ? 2 : 0) | (swapped ? 1 : 0)) {
        case 0: return f(PixelLayout<3, false, false>{});
        case 1: return f(PixelLayout<3, false, true>{});
        case 2: return f(PixelLayout<3, true, false>{});
        case 3: return f(PixelLayout<3, true, true>{});
        case 4: return f(PixelLayout<4, false, false>{});
        case 5: return f(PixelLayout<4, false, true>{});
        case 6: return f(PixelLayout<4, true, false>{});
        default: return f(PixelLayout<4, true, true>{});
    }
}

struct ColourSample {
    int16_t redDifference, blueDifference, luma;
};

template <class Layout>
inline ColourSample convertPixel(const uint8_t* p) {
    const int red = Layout::kSwapped ? p[0] : p[2], green = p[1], blue = Layout::kSwapped ? p[2] : p[0];
    return {static_cast<int16_t>(2 * (red - green) + 508), static_cast<int16_t>(2 * (blue - green) + 508),
            static_cast<int16_t>(red + 2 * green + blue)};
}

// Converts `columns` (1..Size) pixels from displayed column x of each of the
// Size rows into three Size x Size row-major planes; each plane row is
// completed by repeating its last value.
template <class Layout, unsigned Size>
void convertPixels(const uint8_t* const* rows, uint32_t x, unsigned columns, int16_t* redDifference,
                   int16_t* blueDifference, int16_t* luma) {
    assert(columns >= 1 && columns <= Size);
    for (unsigned r = 0; r < Size; ++r) {
        for (unsigned c = 0; c < Size; ++c) {
            const unsigned i = Size * r + c;
            if (c < columns) {
                const ColourSample s = convertPixel<Layout>(rows[r] + Layout::offset(x + c));
                redDifference[i] = s.redDifference;
                blueDifference[i] = s.blueDifference;
                luma[i] = s.luma;
            } else {
                redDifference[i] = redDifference[i - 1];
                blueDifference[i] = blueDifference[i - 1];
                luma[i] = luma[i - 1];
            }
        }
    }
}

#if ZV_SIMD_SSE2

// True when the `pixels` pixels from displayed column x of every row are
// the same colour (a 32-bit pixel's fourth byte does not count). Each row
// is compared with itself one pixel further on, and its first pixel with
// that of the first row. Reads exactly those pixels; `pixels` >= 8.
template <class Layout>
inline bool uniformPixels(const uint8_t* const* rows, unsigned rowCount, uint32_t x, unsigned pixels) {
    assert(pixels >= 8 && rowCount >= 1);
    constexpr unsigned kBytes = Layout::kBytes;
    const unsigned bytes = pixels * kBytes;
    const ptrdiff_t lowest = Layout::kMirrored ? Layout::offset(x + pixels - 1) : Layout::offset(x);
    const __m128i colourBytes = kBytes == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const uint8_t* first = rows[0] + lowest;
    for (unsigned r = 0; r < rowCount; ++r) {
        const uint8_t* p = rows[r] + lowest;
        if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) return false;
        __m128i differ = _mm_setzero_si128();
        for (unsigned i = 0;; i += 16) {
            const unsigned at = i + 16 + kBytes <= bytes ? i : bytes - 16 - kBytes;  // the last chunk ends flush
            differ = _mm_or_si128(differ, _mm_xor_si128(load(p + at), load(p + at + kBytes)));
            if (at != i) break;
        }
        differ = _mm_and_si128(differ, colourBytes);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return false;
    }
    return true;
}

// Hints that `pixels` pixels of each row from displayed column x + ahead
// are read soon. The rows of a band lie far apart and each is read a little
// at a time, too slowly for the processor to find the streams by itself.
// One hint per 64 bytes covers the run when the runs of successive calls
// follow one another. A prefetch never faults, so the run may pass the
// row's end.
template <class Layout>
inline void prefetchRows(const uint8_t* const* rows, unsigned rowCount, uint32_t x, uint32_t ahead,
                         uint32_t pixels) {
    const ptrdiff_t step = Layout::kMirrored ? -64 : 64;
    for (unsigned r = 0; r < rowCount; ++r) {
        const uint8_t* p = rows[r] + Layout::offset(x + ahead);
        for (uint32_t bytes = 0; bytes < pixels * Layout::kBytes; bytes += 64, p += step) prefetchRead(p);
    }
}

// The three planes of four displayed columns, eight lanes each.
struct ColumnPlanes {
    __m128i redDifference[4], blueDifference[4], luma[4];
};

// Where the eight lanes of a gather start: lane k reads the four displayed
// columns from x0 + step * (k % 4) + halfStep * (k / 4). {4, 16} is 32
// consecutive columns, lane by lane; {8, 4} puts the left halves of four
// 8-column areas in lanes 0-3 and their right halves in lanes 4-7. Either
// way the lanes cover 32 consecutive columns.
struct LaneColumns {
    uint32_t step, halfStep;
    constexpr uint32_t operator()(unsigned k) const { return step * (k % 4) + halfStep * (k / 4); }
};

inline constexpr LaneColumns kConsecutiveLanes{4, 16};
inline constexpr LaneColumns kHalvesOfAreas{8, 4};

// Reads displayed columns x0 + lanes(k) + c (c = 0..3) of one row for the
// eight lanes k and converts them. Exactly the 4 * 8 pixels are read.
template <class Layout>
inline void gatherColumns(const uint8_t* row, uint32_t x0, LaneColumns lanes, ColumnPlanes& out) {
    constexpr unsigned kBytes = Layout::kBytes;
    // Lane k's four pixels in memory order, from its lowest address: bytes
    // kBytes * m + channel for memory pixel m.
    __m128i g[8];
    for (unsigned k = 0; k < 8; ++k) {
        const uint32_t x = x0 + lanes(k);
        const uint8_t* p = row + (Layout::kMirrored ? Layout::offset(x + 3) : Layout::offset(x));
        if constexpr (kBytes == 4) {
            g[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        } else {
            int32_t tail;
            std::memcpy(&tail, p + 8, 4);
            g[k] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
        }
    }
    // Transpose 8 x 16 bytes: u[j] holds byte 2j of the eight lanes in its
    // low half and byte 2j + 1 in its high half.
    __m128i s[8], t[8], u[8];
    for (unsigned j = 0; j < 4; ++j) {
        s[2 * j] = _mm_unpacklo_epi8(g[2 * j], g[2 * j + 1]);
        s[2 * j + 1] = _mm_unpackhi_epi8(g[2 * j], g[2 * j + 1]);
    }
    for (unsigned half = 0; half < 2; ++half) {
        const __m128i* sp = s + 4 * half;
        __m128i* tp = t + 4 * half;
        tp[0] = _mm_unpacklo_epi16(sp[0], sp[2]);
        tp[1] = _mm_unpackhi_epi16(sp[0], sp[2]);
        tp[2] = _mm_unpacklo_epi16(sp[1], sp[3]);
        tp[3] = _mm_unpackhi_epi16(sp[1], sp[3]);
    }
    for (unsigned i = 0; i < 4; ++i) {
        u[2 * i] = _mm_unpacklo_epi32(t[i], t[4 + i]);
        u[2 * i + 1] = _mm_unpackhi_epi32(t[i], t[4 + i]);
    }
    const __m128i zero = _mm_setzero_si128();
    const auto channel = [&](unsigned m, unsigned ch) {
        const unsigned n = kBytes * m + ch;
        return n % 2 ? _mm_unpackhi_epi8(u[n / 2], zero) : _mm_unpacklo_epi8(u[n / 2], zero);
    };
    const __m128i bias = _mm_set1_epi16(508);
    for (unsigned c = 0; c < 4; ++c) {
        const unsigned m = Layout::kMirrored ? 3 - c : c;
        const __m128i b0 = channel(m, 0), green = channel(m, 1), b2 = channel(m, 2);
        const __m128i red = Layout::kSwapped ? b0 : b2, blue = Layout::kSwapped ? b2 : b0;
        out.redDifference[c] = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(red, green), 1), bias);
        out.blueDifference[c] = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(blue, green), 1), bias);
        out.luma[c] = _mm_add_epi16(_mm_add_epi16(b0, b2), _mm_slli_epi16(green, 1));
    }
}

#endif

#if ZV_SIMD_X86_DISPATCH

// The planes of four displayed columns of two rows: the first row's eight
// lanes in the low half of each vector, the second row's in the high half.
struct ColumnPlanePairs {
    __m256i redDifference[4], blueDifference[4], luma[4];
};

// gatherColumns on rows `first` and `second` at once: every step of it runs
// in the two 128-bit halves, one row each. Reads exactly the 4 * 8 pixels of
// each row: a lane's 16-byte load reaches 4 bytes past its 12 into pixels
// of the same 32 columns, except for the lane at the highest address, which
// loads its 12 bytes alone.
// A pixel run's bytes from p into a vector: 16 bytes, or exactly 12 (the
// rest zero).
inline __m128i loadSixteenBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i loadTwelveBytes(const uint8_t* p) {
    int32_t tail;
    std::memcpy(&tail, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
}

template <class Layout>
ZV_TARGET_AVX2 inline void gatherColumnPairs(const uint8_t* first, const uint8_t* second, uint32_t x0,
                                             LaneColumns lanes, ColumnPlanePairs& out) {
    constexpr unsigned kBytes = Layout::kBytes;
    // Lane 7 starts at column 28 and lane 0 at column 0 for either order.
    assert(lanes(7) == 28 && lanes(0) == 0);
    constexpr unsigned kLastLane = Layout::kMirrored ? 0 : 7;  // the one at the highest address
    __m256i g[8];
    for (unsigned k = 0; k < 8; ++k) {
        const uint32_t x = x0 + lanes(k);
        const ptrdiff_t at = Layout::kMirrored ? Layout::offset(x + 3) : Layout::offset(x);
        const bool exact = kBytes == 3 && k == kLastLane;  // a 32-bit lane is 16 bytes
        const __m128i a = exact ? loadTwelveBytes(first + at) : loadSixteenBytes(first + at);
        const __m128i b = exact ? loadTwelveBytes(second + at) : loadSixteenBytes(second + at);
        g[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    }
    __m256i s[8], t[8], u[8];
    for (unsigned j = 0; j < 4; ++j) {
        s[2 * j] = _mm256_unpacklo_epi8(g[2 * j], g[2 * j + 1]);
        s[2 * j + 1] = _mm256_unpackhi_epi8(g[2 * j], g[2 * j + 1]);
    }
    for (unsigned half = 0; half < 2; ++half) {
        const __m256i* sp = s + 4 * half;
        __m256i* tp = t + 4 * half;
        tp[0] = _mm256_unpacklo_epi16(sp[0], sp[2]);
        tp[1] = _mm256_unpackhi_epi16(sp[0], sp[2]);
        tp[2] = _mm256_unpacklo_epi16(sp[1], sp[3]);
        tp[3] = _mm256_unpackhi_epi16(sp[1], sp[3]);
    }
    for (unsigned i = 0; i < 4; ++i) {
        u[2 * i] = _mm256_unpacklo_epi32(t[i], t[4 + i]);
        u[2 * i + 1] = _mm256_unpackhi_epi32(t[i], t[4 + i]);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi16(508);
    for (unsigned c = 0; c < 4; ++c) {
        const unsigned m = Layout::kMirrored ? 3 - c : c;
        __m256i channel[3];
        for (unsigned ch = 0; ch < 3; ++ch) {
            const unsigned n = kBytes * m + ch;
            channel[ch] = n % 2 ? _mm256_unpackhi_epi8(u[n / 2], zero) : _mm256_unpacklo_epi8(u[n / 2], zero);
        }
        const __m256i b0 = channel[0], green = channel[1], b2 = channel[2];
        const __m256i red = Layout::kSwapped ? b0 : b2, blue = Layout::kSwapped ? b2 : b0;
        out.redDifference[c] = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(red, green), 1), bias);
        out.blueDifference[c] = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(blue, green), 1), bias);
        out.luma[c] = _mm256_add_epi16(_mm256_add_epi16(b0, b2), _mm256_slli_epi16(green, 1));
    }
}

#endif

}  // namespace zv
