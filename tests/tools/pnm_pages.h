// PNM files written and read by the tests on their own, to feed the
// program and to look at what it wrote, sharing no code with it.
#pragma once

#include <cstdint>
#include <vector>

#include "test_page.h"

namespace zv::programtest {

struct PnmPage {
    char kind = 0;  // '4', '5' or '6'
    uint32_t width = 0, height = 0, maxval = 0;
    std::vector<uint8_t> samples;  // P4: 1 for black; P5: one per pixel; P6: red, green, blue
};

// 1-bit test images become P4 (1 is ink), 4-bit P5 with maximum 15, 8-bit
// P5, 24-bit P6.
std::vector<uint8_t> pnmFile(const zv::test::Image& image);
// Every image of a PNM stream; empty when it does not parse.
std::vector<PnmPage> readPnmPages(const std::vector<uint8_t>& bytes);

// What a decoded page should hold for `samples` of cropSamples: 24- and
// 32-bit samples as red, green, blue (the fourth byte dropped), others as
// they are.
std::vector<uint8_t> pnmSamples(const std::vector<uint8_t>& samples, uint32_t bitsPerPixel);

// A 32-bit BI_RGB bitmap file of a 32-bit test image.
std::vector<uint8_t> bmp32File(const zv::test::Image& image);

}  // namespace zv::programtest
