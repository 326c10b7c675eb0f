// One page as the library compressed it: how it was called and the
// streams of its bands, top band first.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace zvtool {

struct CompressedPage {
    uint16_t method = 0;
    uint16_t variant = 0;
    uint32_t options = 0;
    bool mirrored = false;   // rows were read from their last pixel to their first
    uint32_t width = 0;      // of the compressed rectangle
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    Colour colour = Colour::grey;
    std::vector<uint32_t> palette;  // 0x00RRGGBB, palette pages
    uint32_t bandRows = 0;          // rows per band; the last band may have fewer
    std::vector<std::vector<uint8_t>> bands;

    uint32_t bandCount() const { return (height + bandRows - 1) / bandRows; }
    uint64_t streamBytes() const {
        uint64_t n = 0;
        for (const auto& b : bands) n += b.size();
        return n;
    }
    uint64_t rawBytes() const { return (uint64_t{width} * bitsPerPixel + 7) / 8 * height; }
};

}  // namespace zvtool
