/*
 * Builds the rows a coder should see from an Image, pixel by pixel, and in the other direction
 * fills an Image from packed rows.
 */
#include "raster_rows.h"

#include <cstring>

#include "zvrpak.h"

namespace zv::test {

std::vector<uint8_t> extractedRows(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                   bool mirrored, bool inverted) {
    const uint32_t depth = image.bitsPerPixel;
    const size_t rowBytes = (size_t{width} * depth + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * height, 0);
    const uint32_t mask = (1u << depth) - 1;
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* out = rows.data() + r * rowBytes;
        for (uint32_t p = 0; p < width; ++p) {
            uint32_t v = pixelAt(image, x + (mirrored ? width - 1 - p : p), y + r);
            if (inverted) v = ~v & mask;
            // At depth 4, pixel 3 starts at bit 12, so it goes into byte 1 shifted by 8 - 4 - 4 =
            // 0, the low nibble.
            const size_t bit = size_t{p} * depth;
            // Depth 1, 4 or 8: a pixel never straddles a byte.
            out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | v << (8 - depth - bit % 8));
        }
    }
    return rows;
}

Image imageFromRows(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    Image image = makeImage(width, height, bitsPerPixel);
    // `rows` must hold height * rowBytes bytes without gaps. Copying row by row leaves the image
    // free to space its own rows differently.
    const uint32_t rowBytes = image.rowBytes();
    for (uint32_t r = 0; r < height; ++r) std::memcpy(image.row(r), rows.data() + size_t{r} * rowBytes, rowBytes);
    return image;
}

}  // namespace zv::test
