// Word loads and stores in a fixed byte order, and the byte swap under them.
//
//   loadLittle64(p)   p[0] in bits 0..7,   p[7] in bits 56..63
//   loadBig64(p)      p[0] in bits 56..63, p[7] in bits 0..7
//
// Every coder that works on several bytes at once reads and writes through
// these, so a word's lanes mean the same on every target: lane k (bits
// 8k..8k+7) of a little-endian word is the byte at p + k. Loads and stores
// are unaligned-safe (memcpy, which compilers turn into one move).
//
// This is also the one header that knows the compiler's builtins: a
// toolchain with neither the GNU builtins nor MSVC's intrinsics takes the
// portable byte swap below, and nothing else needs to change.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <stdlib.h>  // _byteswap_ulong, _byteswap_uint64
#endif

namespace zv {

inline uint64_t byteSwap64(uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#elif defined(_MSC_VER)
    return _byteswap_uint64(v);
#else
    v = (v & 0x00FF00FF00FF00FFULL) << 8 | (v >> 8 & 0x00FF00FF00FF00FFULL);
    v = (v & 0x0000FFFF0000FFFFULL) << 16 | (v >> 16 & 0x0000FFFF0000FFFFULL);
    return v << 32 | v >> 32;
#endif
}

inline uint32_t byteSwap32(uint32_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap32(v);
#elif defined(_MSC_VER)
    return _byteswap_ulong(v);
#else
    v = (v & 0x00FF00FFu) << 8 | (v >> 8 & 0x00FF00FFu);
    return v << 16 | v >> 16;
#endif
}

inline constexpr bool kLittleEndianTarget = std::endian::native == std::endian::little;

inline uint64_t loadLittle64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return kLittleEndianTarget ? v : byteSwap64(v);
}

inline uint64_t loadBig64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return kLittleEndianTarget ? byteSwap64(v) : v;
}

inline uint32_t loadLittle32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return kLittleEndianTarget ? v : byteSwap32(v);
}

inline void storeLittle64(uint8_t* p, uint64_t v) {
    if constexpr (!kLittleEndianTarget) v = byteSwap64(v);
    std::memcpy(p, &v, sizeof v);
}

inline void storeBig64(uint8_t* p, uint64_t v) {
    if constexpr (kLittleEndianTarget) v = byteSwap64(v);
    std::memcpy(p, &v, sizeof v);
}

inline void storeLittle32(uint8_t* p, uint32_t v) {
    if constexpr (!kLittleEndianTarget) v = byteSwap32(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace zv
