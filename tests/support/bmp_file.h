// Bitmap files for the comparisons with other BMP readers: write a file
// around a header, palette and pixel data, and parse one back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvrpak.h"

namespace zv::test {

struct BmpFile {
    ZVBitmapInfoHeader info{};
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<uint8_t> data;      // the pixel data (RLE stream or rows)
};

// A grey palette of 2^bitsPerPixel entries: index i is grey i * 255 / (2^bits - 1).
std::vector<uint32_t> greyPalette(uint32_t bitsPerPixel);

// 2^bitsPerPixel distinct colours that no reader takes for a grey ramp.
std::vector<uint32_t> colourPalette(uint32_t bitsPerPixel);

// An RLE bitmap file, bottom-up (biHeight = height), biSizeImage = stream size.
std::vector<uint8_t> makeRleBmp(uint32_t bitsPerPixel, uint32_t width, uint32_t height,
                                const std::vector<uint8_t>& stream, const std::vector<uint32_t>& palette);

// Parses a file with a 40-byte info header; false when it is not one.
bool parseBmp(const std::vector<uint8_t>& file, BmpFile& bmp);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zv::test
