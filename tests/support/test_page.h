// Deterministic test images: a printed A4 page at 300 dpi with text-like
// glyph strokes, rules, halftone screens, flat areas, gradients and a noisy
// photo-like region, at any size and in 1, 4, 8, 24 and 32 bits per pixel;
// and random images built to stress coders.
//
// Images are stored top row first with a row pitch that is a multiple of 4
// bytes, so they can serve directly as top-down DIBs. 1-bit pixels are 1 for
// ink (a white page is all zero bytes); 4- and 8-bit pixels are grey levels
// (255 = white); 24-bit pixels are B, G, R and 32-bit pixels B, G, R, 0.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "zvrpak.h"

namespace zv::test {

inline constexpr uint32_t kPageWidth = 2480;   // A4 at 300 dpi
inline constexpr uint32_t kPageHeight = 3508;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t pitch = 0;  // bytes per row, a multiple of 4
    std::vector<uint8_t> bits;

    uint8_t* row(uint32_t y) { return bits.data() + size_t{y} * pitch; }
    const uint8_t* row(uint32_t y) const { return bits.data() + size_t{y} * pitch; }
    // Bytes that hold a row's pixels (without the padding).
    uint32_t rowBytes() const { return static_cast<uint32_t>((uint64_t{width} * bitsPerPixel + 7) / 8); }
};

Image makeImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// The standard page, scaled to `width` x `height` (the layout is relative).
Image makeTestPage(uint32_t bitsPerPixel, uint32_t width = kPageWidth, uint32_t height = kPageHeight);

// A random image whose rows mix runs, noise, repeats of the row above,
// alternating bytes and flat stretches.
Image makeRandomImage(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// The same pixels with the rows in the opposite order (a bottom-up DIB).
Image flipRows(const Image& image);

// A BITMAPINFOHEADER describing `image` (bottom-up when biHeight > 0).
ZVBitmapInfoHeader infoHeaderFor(const Image& image, bool bottomUp);

// Pixel access for any depth, pixels packed most significant bits first.
uint32_t pixelAt(const Image& image, uint32_t x, uint32_t y);

// The rectangle's pixels as one byte per sample, rows packed, top row first
// (8 bpp: 1 byte per pixel; 24/32: 3/4 bytes per pixel; 1/4 bpp: 1 byte per
// pixel holding its value).
std::vector<uint8_t> cropSamples(const Image& image, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height);

}  // namespace zv::test
