// ZVMaxCompressedSize (zvrpak_bound.h) against each method's own capacity
// rule: a call given the bound as its outputSize never fails for lack of
// room, on the worst images of every method, depth and variant (noise,
// alternating pixels and each format's most expensive pattern); where the
// pattern reaches the worst case, one byte less fails, so the bound is exact.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "compress_call.h"
#include "huffman/code_table.h"
#include "test_page.h"
#include "zvrpak.h"
#include "zvrpak_bound.h"

namespace zv {
namespace {

using test::CallOptions;
using test::Entry;
using test::Image;
using test::Rect;

// Fills row bytes (x = byte index) of an image.
using BytePattern = std::function<uint8_t(uint32_t x, uint32_t y)>;

Image imageOf(uint32_t width, uint32_t height, uint32_t bitsPerPixel, const BytePattern& pattern) {
    Image image = test::makeImage(width, height, bitsPerPixel);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < image.rowBytes(); ++x) image.row(y)[x] = pattern(x, y);
    return image;
}

BytePattern noise(uint32_t seed) {
    return [rng = std::make_shared<std::mt19937>(seed)](uint32_t, uint32_t) { return static_cast<uint8_t>((*rng)()); };
}
// Bytes alternating between two values that differ in every bit, shifted by
// one on every row.
uint8_t alternating(uint32_t x, uint32_t y) { return (x + y) % 2 ? 0x00 : 0xFF; }
uint8_t alternatingPixels(uint32_t x, uint32_t) { return (x % 2) ? 0x55 : 0xAA; }
// Pairs of equal bytes, each pair different from its neighbours: the byte
// run code's 3 bytes per 2.
uint8_t equalPairs(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x / 2 * 7 + y * 131 + 1); }
// Each byte differs from the byte after it and, in its top bit (which the
// cleared padding of a partial last byte keeps), from the byte above: method 4
// codes every row as literal groups. Rows of up to 63 bytes.
uint8_t literalGroups(uint32_t x, uint32_t y) { return static_cast<uint8_t>(2 * x + 1 + 128 * (y % 2)); }

// Method 5: a walk through the byte values starting past the initial recent
// table, so every byte is a literal: unlike the byte above (rowBytes is not a
// multiple of 256), the three to its left and the 16 recent literals.
BytePattern literalWalk(uint32_t rowBytes) {
    return [rowBytes](uint32_t x, uint32_t y) { return static_cast<uint8_t>(16 + y * rowBytes + x); };
}

// Method 10: every difference is `symbol`, whose code has the longest length.
BytePattern longestCodes() {
    unsigned symbol = 0;
    while (kMethod10Codes.lengths[symbol] != kMaxCodeLength) ++symbol;
    return [symbol](uint32_t x, uint32_t) { return static_cast<uint8_t>((x + 1) * symbol); };
}

// Method 240, 8 bits: absolute runs of 3 pixels between runs of 2, a row of
// 5k + 3 pixels ending with one more absolute run of 3.
uint8_t rle8Worst(uint32_t x, uint32_t) { return static_cast<uint8_t>(x % 5 == 4 ? x - 1 : x); }
// Method 240, 4 bits: pixels that never repeat the pixel two places back, so
// no run forms (each byte holds two pixels).
uint8_t rle4Literals(uint32_t x, uint32_t y) { return static_cast<uint8_t>(((4 * x + y) % 16) << 4 | ((4 * x + y + 1) % 16)); }
// Method 240, 4 bits: one pixel, then an alternating run of 3, repeated.
uint8_t rle4SingleAndRun(uint32_t x, uint32_t) {
    // Pixels p(i): i % 4 == 0 -> a fresh colour c(i / 4); else the run's two colours.
    const auto pixel = [](uint32_t i) -> uint8_t {
        const uint32_t group = i / 4;
        switch (i % 4) {
            case 0: return static_cast<uint8_t>((3 * group) % 16);
            case 2: return static_cast<uint8_t>((3 * group + 1) % 16);
            default: return static_cast<uint8_t>((3 * group + 2) % 16);
        }
    };
    return static_cast<uint8_t>(pixel(2 * x) << 4 | pixel(2 * x + 1));
}

struct BoundCase {
    const char* name;
    uint32_t method, variant, bitsPerPixel, width, height;
    BytePattern pattern;
    bool exact;  // the pattern reaches the worst case: one byte less fails
};

std::vector<BoundCase> boundCases() {
    std::vector<BoundCase> cases;
    // Noise and alternating pixels for every method, depth and variant.
    const struct {
        uint32_t method, variant, bitsPerPixel;
    } formats[] = {{3, 0, 1},   {4, 0, 1},   {5, 0, 1},   {5, 0, 4},   {5, 0, 8},   {10, 0, 8}, {11, 0, 8},
                   {11, 1, 8},  {20, 0, 24}, {20, 0, 32}, {21, 0, 24}, {21, 0, 32}, {22, 0, 24}, {22, 1, 32},
                   {22, 2, 24}, {240, 0, 4}, {240, 0, 8}};
    uint32_t seed = 1;
    for (const auto& f : formats)
        for (const auto& [width, height] : {std::pair{37u, 13u}, std::pair{203u, 9u}, std::pair{1000u, 3u}}) {
            cases.push_back({"noise", f.method, f.variant, f.bitsPerPixel, width, height, noise(seed++), false});
            cases.push_back({"alternating", f.method, f.variant, f.bitsPerPixel, width, height, alternating, false});
            cases.push_back({"alternating pixels", f.method, f.variant, f.bitsPerPixel, width, height, alternatingPixels, false});
        }
    // The patterns that reach each format's worst case.
    cases.push_back({"3: equal pairs", 3, 0, 1, 800, 5, equalPairs, true});
    cases.push_back({"4: literal groups", 4, 0, 1, 8 * 37, 6, literalGroups, true});
    cases.push_back({"4: literal groups, partial", 4, 0, 1, 8 * 41 - 3, 4, literalGroups, true});
    for (const uint32_t depth : {1u, 4u, 8u}) {
        const uint32_t rowBytes = 45;
        cases.push_back({"5: literal walk", 5, 0, depth, rowBytes * 8 / depth, 7, literalWalk(rowBytes), true});
        cases.push_back({"5: literal walk, whole bytes", 5, 0, depth, 48 * 8 / depth, 4, literalWalk(48), true});
    }
    cases.push_back({"10: longest codes", 10, 0, 8, 300, 7, longestCodes(), true});
    cases.push_back({"10: longest codes, whole bytes", 10, 0, 8, 300, 8, longestCodes(), true});
    cases.push_back({"20: noise", 20, 0, 24, 150, 11, noise(99), true});
    cases.push_back({"20: noise, 32 bits", 20, 0, 32, 77, 4, noise(98), true});
    cases.push_back({"240: absolute runs of 3 between runs of 2", 240, 0, 8, 5 * 40 + 3, 6, rle8Worst, true});
    cases.push_back({"240: one pixel", 240, 0, 8, 1, 9, noise(97), true});
    cases.push_back({"240: one pixel, 4 bits", 240, 0, 4, 1, 9, noise(96), true});
    cases.push_back({"240: five literal pixels, 4 bits", 240, 0, 4, 5, 9, rle4Literals, true});
    cases.push_back({"240: literal pixels, 4 bits", 240, 0, 4, 301, 5, rle4Literals, false});
    cases.push_back({"240: single pixels between runs, 4 bits", 240, 0, 4, 4 * 50 + 1, 5, rle4SingleAndRun, true});
    return cases;
}

TEST(CompressedBound, HoldsOnTheWorstImagesOfEveryMethod) {
    for (const BoundCase& c : boundCases()) {
        SCOPED_TRACE(::testing::Message() << c.name << ": method " << c.method << " variant " << c.variant << " depth "
                                          << c.bitsPerPixel << ", " << c.width << " x " << c.height);
        const Image image = imageOf(c.width, c.height, c.bitsPerPixel, c.pattern);
        const uint32_t type = ZV_COMPRESSION_TYPE(c.method, c.variant);
        const uint32_t bound = ZVMaxCompressedSize(type, c.width, c.height, c.bitsPerPixel);
        ASSERT_GT(bound, 0u);
        CallOptions call;
        call.entry = c.method == 240 ? Entry::dibTopDown : Entry::bitsTopDown;
        call.outputSize = bound;
        std::vector<uint8_t> out;
        const Rect whole{0, 0, c.width, c.height};
        const int32_t n = test::compressRect(type, image, whole, call, out);
        ASSERT_GT(n, 0);
        EXPECT_LE(static_cast<uint32_t>(n), bound);
        EXPECT_EQ(std::vector<uint8_t>(out.end() - 16, out.end()), std::vector<uint8_t>(16, 0xEE));
        if (c.exact) {
            call.outputSize = bound - 1;
            EXPECT_EQ(test::compressRect(type, image, whole, call, out), 0) << "the bound is not exact";
        }
    }
}

TEST(CompressedBound, GlyphsTakeAtMostOneAndAHalfBytesPerByte) {
    for (const uint32_t height : {1u, 2u, 9u}) {
        const Image image = imageOf(64, height, 1, equalPairs);  // rows of 8 bytes, packed
        const uint32_t bound = ZVMaxCompressedGlyphSize(64, height);
        std::vector<uint8_t> out(bound);
        EXPECT_EQ(ZVCompressGlyph(64, height, image.bits.data(), out.data(), bound), static_cast<int32_t>(bound));
        EXPECT_EQ(ZVCompressGlyph(64, height, image.bits.data(), out.data(), bound - 1), 0);
    }
}

TEST(CompressedBound, RefusesWhatNoBufferMakesSucceed) {
    const struct {
        const char* name;
        uint32_t type, width, height, bitsPerPixel, expected;
    } cases[] = {
        {"zero width", ZV_COMPRESSION_TYPE(10, 0), 0, 5, 8, 0},
        {"zero height", ZV_COMPRESSION_TYPE(10, 0), 5, 0, 8, 0},
        {"method without encoder", ZV_COMPRESSION_TYPE(6, 0), 5, 5, 8, 0},
        {"method 3 at 8 bits", ZV_COMPRESSION_TYPE(3, 0), 5, 5, 8, 0},
        {"method 5 with rows of 2 bytes", ZV_COMPRESSION_TYPE(5, 0), 16, 5, 1, 0},
        {"method 5 with rows of 3 bytes", ZV_COMPRESSION_TYPE(5, 0), 17, 1, 1, 4},
        {"method 22 variant 3", ZV_COMPRESSION_TYPE(22, 3), 5, 5, 24, 0},
        {"method 240 at 1 bit", ZV_COMPRESSION_TYPE(240, 0), 5, 5, 1, 0},
        {"beyond INT32_MAX", ZV_COMPRESSION_TYPE(20, 0), 100000, 100000, 32, 0},
        {"largest method 3 rectangle", ZV_COMPRESSION_TYPE(3, 0), UINT32_MAX, 2, 1, 1610612736},
        {"huge on both sides", ZV_COMPRESSION_TYPE(10, 0), UINT32_MAX, UINT32_MAX, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZVMaxCompressedSize(c.type, c.width, c.height, c.bitsPerPixel), c.expected) << c.name;
    EXPECT_EQ(ZVMaxCompressedGlyphSize(0, 4), 0u);
    EXPECT_EQ(ZVMaxCompressedGlyphSize(UINT32_MAX, UINT32_MAX), 0u);
}

}  // namespace
}  // namespace zv
