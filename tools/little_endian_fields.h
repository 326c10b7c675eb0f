// Little-endian fields of the files the program reads and writes (BMP
// headers, the container): read from bytes, appended to a byte vector.
#pragma once

#include <cstdint>
#include <vector>

namespace zvtool {

inline uint32_t get16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
inline uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace zvtool
