// Support for the row-coder tests (methods 3, 4 and 5): the rows a coder is
// expected to see, built pixel by pixel independently of the library's row
// copiers, and one helper that compresses a rectangle through either entry
// point in any row order.
#pragma once

#include <cstdint>
#include <vector>

#include "test_page.h"

namespace zv::testing {

// The rectangle's rows as byte-aligned extracted rows, top row first: pixels
// packed most significant bits first at the image's depth, padding bits 0;
// `mirrored`: pixels of each row in reverse order; `inverted`: every pixel
// bit complemented (the padding stays 0).
std::vector<uint8_t> extractedRows(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                   bool mirrored, bool inverted);

// How a rectangle reaches the encoder.
struct EntryPath {
    bool bitsEntry = false;  // ZVCompressBitsImage (else ZVCompressImage)
    bool bottomUp = false;   // the source rows are stored bottom-up
    bool mirrored = false;   // negative bitmapWidth (ZVCompressBitsImage only)
};

// Compresses the displayed rectangle (x, y, width, height) of `image` (top
// row first) with a work area of exactly the queried size. `out` gets
// outputSize bytes plus 16 canary bytes of 0xEE after them.
int32_t compressRectangle(uint32_t compressionType, const Image& image, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, EntryPath path, uint32_t options, uint32_t outputSize,
                          std::vector<uint8_t>& out);

// A whole image given as packed rows of `rowBytes` bytes (top row first),
// `width` pixels at `bitsPerPixel`, for worked examples.
Image imageFromRows(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

}  // namespace zv::testing
