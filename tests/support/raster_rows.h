// Support for the row-coder tests (methods 3, 4 and 5): the rows a coder is
// expected to see, built pixel by pixel independently of the library's row
// copiers. Calls go through compress_call.h like every other test's.
#pragma once

#include <cstdint>
#include <vector>

#include "test_page.h"

namespace zv::test {

// The rectangle's rows as byte-aligned extracted rows, top row first: pixels
// packed most significant bits first at the image's depth, padding bits 0;
// `mirrored`: pixels of each row in reverse order; `inverted`: every pixel
// bit complemented (the padding stays 0).
std::vector<uint8_t> extractedRows(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                   bool mirrored, bool inverted);

// A whole image given as packed rows of `rowBytes` bytes (top row first),
// `width` pixels at `bitsPerPixel`, for worked examples.
Image imageFromRows(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

}  // namespace zv::test
