// Little-endian word loads for the coders that work on eight bytes at once:
// the byte at the lowest address lands in the low bits on every target.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zv {

inline uint64_t loadLittle64(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace zv
