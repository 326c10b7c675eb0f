// Scans of a source row that find where runs begin and end, eight bytes at a
// time while the row allows, so that flat and literal stretches cost per run
// rather than per pixel. Every scan reads only bytes that hold pixels of the
// range it is given.
//
// 4-bit pixel j of a row is in byte j / 2, in the high nibble when j is even.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv {

inline constexpr uint64_t kNoRun = UINT64_MAX;

// Eight bytes, the first in the low bits.
inline uint64_t loadLittle64(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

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

// 8 bits: pixels equal to row[i] from i on, before `width`.
inline size_t runLength8(const uint8_t* row, size_t i, size_t width) {
    const uint8_t v = row[i];
    const uint64_t pattern = 0x0101010101010101u * v;
    size_t k = i + 1;
    for (; k + 8 <= width; k += 8) {
        const uint64_t differ = loadLittle64(row + k) ^ pattern;
        if (differ != 0) return k + (std::countr_zero(differ) >> 3) - i;
    }
    while (k < width && row[k] == v) ++k;
    return k - i;
}

// 8 bits: the first j from `from` on whose pixel equals the next one, or
// `width` when there is none.
inline size_t pairStart8(const uint8_t* row, size_t from, size_t width) {
    size_t j = from;
    for (; j + 9 <= width; j += 8) {
        const uint64_t same = zeroBytes(loadLittle64(row + j) ^ loadLittle64(row + j + 1));
        if (same != 0) return j + (std::countr_zero(same) >> 3);
    }
    for (; j + 1 < width; ++j)
        if (row[j] == row[j + 1]) return j;
    return width;
}

inline uint8_t nibbleAt(const uint8_t* row, uint64_t j) {
    const uint8_t b = row[j >> 1];
    return (j & 1) ? b & 0x0F : b >> 4;
}

// 4 bits: the first a from `from` on with a + 2 <= last whose pixel equals
// pixel a + 2 (where a run of one colour or two alternating colours can
// begin), or kNoRun.
inline uint64_t runStart4(const uint8_t* row, uint64_t from, uint64_t last) {
    uint64_t a = from;
    if ((a & 1) && a + 2 <= last) {
        if (nibbleAt(row, a) == nibbleAt(row, a + 2)) return a;
        ++a;
    }
    // Byte m against byte m + 1: nibble by nibble, candidates 2m (high) and
    // 2m + 1 (low); sixteen candidates per step, all with a + 2 <= last.
    for (; a + 17 <= last; a += 16) {
        const uint8_t* p = row + (a >> 1);
        const uint64_t same = zeroNibbles(loadLittle64(p) ^ loadLittle64(p + 1));
        if (same != 0) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(same));
            const unsigned byte = bit >> 3;
            const bool high = (same >> (byte * 8 + 7)) & 1;
            return a + 2 * byte + (high ? 0 : 1);
        }
    }
    for (; a + 2 <= last; ++a)
        if (nibbleAt(row, a) == nibbleAt(row, a + 2)) return a;
    return kNoRun;
}

// 4 bits: the first e from `from` on that is past `last` or whose pixel
// differs from pixel e - 2 (where a run that holds pixels from - 2 and
// from - 1 ends). from >= 2.
inline uint64_t runEnd4(const uint8_t* row, uint64_t from, uint64_t last) {
    uint64_t e = from;
    if ((e & 1) && e <= last) {
        if (nibbleAt(row, e) != nibbleAt(row, e - 2)) return e;
        ++e;
    }
    // From an even e, pixels e and e + 1 repeat e - 2 and e - 1 exactly when
    // byte e / 2 equals the byte before it.
    for (; e + 15 <= last; e += 16) {
        const uint8_t* p = row + (e >> 1);
        const uint64_t differ = loadLittle64(p) ^ loadLittle64(p - 1);
        if (differ != 0) {
            const unsigned byte = static_cast<unsigned>(std::countr_zero(differ)) >> 3;
            const bool highSame = ((differ >> (byte * 8 + 4)) & 0x0F) == 0;
            return e + 2 * byte + (highSame ? 1 : 0);
        }
    }
    while (e <= last && nibbleAt(row, e) == nibbleAt(row, e - 2)) ++e;
    return e;
}

}  // namespace zv
