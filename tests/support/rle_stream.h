// Building BI_RLE8 / BI_RLE4 item streams for tests and benchmarks: item by
// item, from an image (bottom line first, as a bitmap file stores it), or at
// random with every kind of item.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "test_page.h"

namespace zv::test {

class RleStreamBuilder {
public:
    explicit RleStreamBuilder(uint32_t bitsPerPixel) : bitsPerPixel_(bitsPerPixel) {}

    RleStreamBuilder& run(uint8_t count, uint8_t value);
    // An absolute run of pixels.size() (3..255) pixels, one value per entry.
    RleStreamBuilder& absolute(const std::vector<uint8_t>& pixels);
    RleStreamBuilder& endOfLine();
    RleStreamBuilder& endOfBitmap();
    RleStreamBuilder& delta(uint8_t dx, uint8_t dy);
    RleStreamBuilder& raw(std::initializer_list<uint8_t> bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    uint32_t bitsPerPixel_;
    std::vector<uint8_t> bytes_;
};

// `image` (4 or 8 bits per pixel) as a stream, bottom row first, ending with
// end of bitmap: runs of 3 or more equal pixels (8 bits) or of a repeating
// pair (4 bits) become encoded runs, the rest absolute runs (or short runs
// for fewer than 3 pixels).
std::vector<uint8_t> encodeRleImage(const Image& image);

struct RandomStreamOptions {
    // Keep every item inside the image (runs end at the right edge, deltas
    // stay inside): the streams that every reader agrees on. When false,
    // runs and deltas also cross the right edge and lines continue past
    // imageHeight.
    bool insideImage = true;
    bool deltas = true;
    bool earlyLineEnds = true;
    bool endOfBitmap = true;  // false: the stream just ends after its last line
    bool earlyEndOfBitmap = true;  // end of bitmap may come before the last line
};

// A random stream for an image of `width` x `height` pixels, mixing encoded
// runs, absolute runs of odd and even lengths, deltas, early ends of line and
// an end of bitmap that may come before the last line.
std::vector<uint8_t> randomRleStream(std::mt19937& rng, uint32_t bitsPerPixel, uint32_t width,
                                     uint32_t height, const RandomStreamOptions& options = {});

}  // namespace zv::test
