#include "raster/row_extraction.h"

#include <array>
#include <cstring>

#include "core/little_endian.h"
#include "core/simd.h"

namespace zv {
namespace {

// Bits of the rectangle's row, in 64 bits: width x depth may exceed 32 bits
// for the widest 8-bit rows the size query still accepts.
uint64_t rowBits(const WorkAreaHeader& h) { return uint64_t{h.width} * h.bitsPerPixel; }

// Pixel order inside a byte reversed, for 1-bit and for 4-bit pixels.
constexpr uint8_t reverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}
constexpr std::array<uint8_t, 256> makeReverseTable(unsigned depth) {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = depth == 1 ? reverseBits(static_cast<uint8_t>(b)) : static_cast<uint8_t>((b << 4 | b >> 4) & 0xFF);
    return t;
}
constexpr std::array<uint8_t, 256> kReverse1 = makeReverseTable(1);
constexpr std::array<uint8_t, 256> kReverse4 = makeReverseTable(4);
static_assert(kReverse1[0x01] == 0x80 && kReverse1[0xC0] == 0x03 && kReverse4[0x12] == 0x21);

// buffer[i] = (buffer[i] << left | buffer[i + 1] >> (8 - left)) for i < rowBytes,
// in increasing order: drops the `left` leading bits of the buffer. Reads
// buffer[rowBytes], which the copier has written.
void shiftRowLeft(uint8_t* buffer, uint32_t rowBytes, unsigned left) {
    const unsigned right = 8 - left;
    uint32_t i = 0;
    for (; i + 8 <= rowBytes; i += 8)
        storeBig64(buffer + i, loadBig64(buffer + i) << left | buffer[i + 8] >> right);
    for (; i < rowBytes; ++i)
        buffer[i] = static_cast<uint8_t>(buffer[i] << left | buffer[i + 1] >> right);
}

// The first bytes of a row that starts `left` bits into its first source
// byte, taken straight from the source: out[i] = s[i] << left |
// s[i + 1] >> (8 - left), 16 (or 8) at a time while s[i + 1] is still one
// of the `whole` bytes; returns how many were written. Complemented first
// for kInvert.
template <bool kInvert>
uint32_t shiftFromSource(const uint8_t* source, uint8_t* buffer, uint32_t whole, unsigned left) {
    const unsigned right = 8 - left;
    uint32_t i = 0;
#if ZV_SIMD_SSE2
    const __m128i keepHigh = _mm_set1_epi8(static_cast<char>(0xFF << left & 0xFF));
    const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFF >> right));
    const __m128i leftCount = _mm_cvtsi32_si128(static_cast<int>(left));
    const __m128i rightCount = _mm_cvtsi32_si128(static_cast<int>(right));
    for (; i + 17 <= whole; i += 16) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 1));
        if constexpr (kInvert) {
            here = _mm_xor_si128(here, _mm_set1_epi8(-1));
            next = _mm_xor_si128(next, _mm_set1_epi8(-1));
        }
        // Shifts of 16-bit lanes, each byte then cleared of the bits its
        // lane neighbour pushed in.
        const __m128i high = _mm_and_si128(_mm_sll_epi16(here, leftCount), keepHigh);
        const __m128i low = _mm_and_si128(_mm_srl_epi16(next, rightCount), keepLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), _mm_or_si128(high, low));
    }
#endif
    for (; i + 9 <= whole; i += 8) {
        uint64_t here = loadBig64(source + i);
        uint32_t next = source[i + 8];
        if constexpr (kInvert) {
            here = ~here;
            next = ~next & 0xFFu;
        }
        storeBig64(buffer + i, here << left | next >> right);
    }
    return i;
}

template <bool kInvert>
void copyForward(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    // A shifted row: as many bytes as can be straight from the source, the
    // rest copied and shifted in the buffer.
    const uint32_t done =
        g.alignShift != 0 ? shiftFromSource<kInvert>(source, buffer, g.wholeBytes, static_cast<unsigned>(g.alignShift)) : 0;
    uint32_t k = g.wholeBytes;
    if constexpr (kInvert) {
        uint32_t i = done;
        for (; i + 8 <= k; i += 8) {
            storeLittle64(buffer + i, ~loadLittle64(source + i));
        }
        for (; i < k; ++i) buffer[i] = static_cast<uint8_t>(~source[i]);
    } else {
        std::memcpy(buffer + done, source + done, k - done);
    }
    if (g.edgeMask != 0) {
        const uint8_t edge = kInvert ? static_cast<uint8_t>(~source[k]) : source[k];
        buffer[k++] = static_cast<uint8_t>(edge & g.edgeMask);
    }
    buffer[k] = 0;
    if (g.alignShift != 0) shiftRowLeft(buffer + done, g.rowBytes - done, static_cast<unsigned>(g.alignShift));
}

// Right to left at 1 or 4 bits per pixel: bytes are taken from the last one
// down, each with its pixels reversed, and then shifted so that the pixels
// after the rectangle's last one (the low end of its byte) drop out.
template <unsigned kDepth>
void copyMirrored(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    const std::array<uint8_t, 256>& reverse = kDepth == 1 ? kReverse1 : kReverse4;
    uint32_t k = g.wholeBytes;
    uint32_t i = 0;
    for (; i + 8 <= k; i += 8) {
        // Eight bytes ending at source - i, in reverse byte order (the
        // big-endian load puts source - i in lane 0), then each byte's
        // pixels reversed.
        uint64_t w = loadBig64(source - i - 7);
        if constexpr (kDepth == 1) {
            w = (w >> 1 & 0x5555555555555555ULL) | (w & 0x5555555555555555ULL) << 1;
            w = (w >> 2 & 0x3333333333333333ULL) | (w & 0x3333333333333333ULL) << 2;
        }
        w = (w >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (w & 0x0F0F0F0F0F0F0F0FULL) << 4;
        storeLittle64(buffer + i, w);
    }
    for (; i < k; ++i) buffer[i] = reverse[*(source - i)];
    if (g.edgeMask != 0) {
        buffer[k] = reverse[*(source - k) & g.edgeMask];
        ++k;
    }
    buffer[k] = 0;
    if (g.carryShift != 0) shiftRowLeft(buffer, g.rowBytes, static_cast<unsigned>(g.carryShift));
}

}  // namespace

RowGeometry setRowGeometry(const WorkAreaHeader& h) {
    const uint64_t n = rowBits(h);
    const unsigned endBits = static_cast<unsigned>((h.bitOffset + n) & 7);
    RowGeometry g{};
    g.rowBytes = static_cast<uint32_t>((n + 7) >> 3);
    g.wholeBytes = static_cast<uint32_t>((n + h.bitOffset) >> 3);
    g.alignShift = static_cast<int16_t>(h.bitOffset);
    g.carryShift = static_cast<int16_t>(8 - h.bitOffset);
    g.edgeMask = endBits != 0 ? static_cast<uint8_t>(0xFF << (8 - endBits)) : 0;
    return g;
}

RowGeometry setMirroredRowGeometry(const WorkAreaHeader& h) {
    const uint64_t n = rowBits(h);
    const unsigned endBits = static_cast<unsigned>((h.bitOffset + n) & 7);
    const unsigned tailBits = endBits != 0 ? 8 - endBits : 0;
    RowGeometry g{};
    g.rowBytes = static_cast<uint32_t>((n + 7) >> 3);
    g.wholeBytes = static_cast<uint32_t>((n + tailBits) >> 3);
    g.alignShift = static_cast<int16_t>(endBits);
    g.carryShift = static_cast<int16_t>(tailBits);
    g.edgeMask = h.bitOffset != 0 ? static_cast<uint8_t>(0xFF >> h.bitOffset) : 0;
    return g;
}

const uint8_t* mirroredRowStart(const WorkAreaHeader& h) {
    return h.firstRow + ((rowBits(h) + h.bitOffset + 7) >> 3) - 1;
}

void copyRow(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    copyForward<false>(source, buffer, g);
}

void copyRowInverted(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    copyForward<true>(source, buffer, g);
}

void copyRowMirrored1(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    copyMirrored<1>(source, buffer, g);
}

void copyRowMirrored4(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    copyMirrored<4>(source, buffer, g);
}

void copyRowMirrored8(const uint8_t* source, uint8_t* buffer, const RowGeometry& g) {
    uint32_t i = 0;
    for (; i + 8 <= g.rowBytes; i += 8) {
        storeLittle64(buffer + i, loadBig64(source - i - 7));
    }
    for (; i < g.rowBytes; ++i) buffer[i] = *(source - i);
}

}  // namespace zv
