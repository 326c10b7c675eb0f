// Stores of exactly n bytes, fast for the short lengths that run-length data
// is made of. Short lengths use two overlapping word stores instead of a
// library call; long ones go to memset/memcpy. No byte outside [dst, dst + n)
// is written and none outside [src, src + n) is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv {

inline void store32(uint8_t* dst, uint32_t v) { std::memcpy(dst, &v, 4); }
inline void store64(uint8_t* dst, uint64_t v) { std::memcpy(dst, &v, 8); }

// n bytes of value v.
inline void fillBytes(uint8_t* dst, uint8_t v, size_t n) {
    const uint64_t pattern = 0x0101010101010101u * v;
    if (n >= 8) {
        if (n > 32) {
            std::memset(dst, v, n);
            return;
        }
        // 8 to 32 bytes: 8-byte steps, the last one overlapping.
        for (size_t i = 0; i + 8 < n; i += 8) store64(dst + i, pattern);
        store64(dst + n - 8, pattern);
    } else if (n >= 4) {
        store32(dst, static_cast<uint32_t>(pattern));
        store32(dst + n - 4, static_cast<uint32_t>(pattern));
    } else if (n > 0) {
        // 1 to 3 bytes: first, middle and last cover them all.
        dst[0] = v;
        dst[n >> 1] = v;
        dst[n - 1] = v;
    }
}

// n bytes from src; the ranges do not overlap.
inline void copyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n >= 8) {
        if (n > 32) {
            std::memcpy(dst, src, n);
            return;
        }
        uint64_t last;
        std::memcpy(&last, src + n - 8, 8);
        for (size_t i = 0; i + 8 < n; i += 8) {
            uint64_t word;
            std::memcpy(&word, src + i, 8);
            store64(dst + i, word);
        }
        store64(dst + n - 8, last);
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, src, 4);
        std::memcpy(&last, src + n - 4, 4);
        store32(dst, first);
        store32(dst + n - 4, last);
    } else if (n > 0) {
        const uint8_t a = src[0], b = src[n >> 1], c = src[n - 1];
        dst[0] = a;
        dst[n >> 1] = b;
        dst[n - 1] = c;
    }
}

}  // namespace zv
