// How large an output buffer one compression call needs at most.
#pragma once

#include <cstdint>

namespace zvtool {

// A bound on the stream of one rectangle: four times the raw bytes covers
// the longest codes any method writes per sample, plus room per row and per
// 4-row band for headers and row ends.
inline uint64_t maxCompressedSize(uint32_t method, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    (void)method;
    const uint64_t rowBytes = (uint64_t{width} * bitsPerPixel + 7) / 8;
    return rowBytes * height * 4 + uint64_t{height} * 64 + 4096;
}

}  // namespace zvtool
