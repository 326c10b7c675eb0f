// Stores of exactly n bytes, fast for the short lengths that run-length data
// is made of: under 16 bytes two overlapping word stores, up to kBlockLimit
// 16-byte blocks with an overlapping last one, instead of a library call (or
// the string instruction that a compiler inlines for a length it knows to be
// small, which is slow to start). Longer ones go to memset/memcpy. No byte
// outside [dst, dst + n) is written and none outside [src, src + n) is read.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "expand/byte_block.h"

namespace zv {

inline constexpr size_t kBlockLimit = 512;

inline void store32(uint8_t* dst, uint32_t v) { std::memcpy(dst, &v, 4); }
inline void store64(uint8_t* dst, uint64_t v) { std::memcpy(dst, &v, 8); }

// n bytes of value v.
inline void fillBytes(uint8_t* dst, uint8_t v, size_t n) {
    if (n >= 16) {
        if (n > kBlockLimit) {
            std::memset(dst, v, n);
            return;
        }
        const ByteBlock pattern = ByteBlock::repeat(v);
        for (size_t i = 0; i + 16 < n; i += 16) pattern.store(dst + i);
        pattern.store(dst + n - 16);
        return;
    }
    const uint64_t pattern = 0x0101010101010101u * v;
    if (n >= 8) {
        store64(dst, pattern);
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

// n < 16 bytes from src; the ranges do not overlap.
inline void copyFewBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    assert(n < 16);
    if (n >= 8) {
        uint64_t first, last;
        std::memcpy(&first, src, 8);
        std::memcpy(&last, src + n - 8, 8);
        store64(dst, first);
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

// n bytes from src; the ranges do not overlap.
inline void copyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n < 16) {
        copyFewBytes(dst, src, n);
        return;
    }
    if (n > kBlockLimit) {
        std::memcpy(dst, src, n);
        return;
    }
    const ByteBlock last = ByteBlock::load(src + n - 16);
    for (size_t i = 0; i + 16 < n; i += 16) ByteBlock::load(src + i).store(dst + i);
    last.store(dst + n - 16);
}

}  // namespace zv
