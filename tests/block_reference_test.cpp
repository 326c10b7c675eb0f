// Methods 11, 21 and 22 against the plain reference encoder of
// support/block_reference: the same return value and the same bytes on
// random rectangles and page crops, for every variant, depth, colour order,
// entry point and row direction, with edge blocks and edge bands of every
// size, and at output sizes around the stream's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "block/block_coder.h"
#include "block/quant_tables.h"
#include "block_reference.h"
#include "compress_call.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::CallOptions;
using test::Entry;
using test::Image;
using test::Rect;
using test::reference::BlockCall;
using test::reference::BlockResult;
using test::reference::encodeBlocks;
using Bytes = std::vector<uint8_t>;

constexpr Entry kEntries[] = {Entry::dibTopDown, Entry::dibBottomUp, Entry::bitsTopDown, Entry::bitsBottomUp};

struct Setting {
    uint32_t method = 11, variant = 0, options = 0;
    Entry entry = Entry::bitsTopDown;
    bool mirrored = false;  // bits entries only
};

std::string describe(const Setting& s, const Image& image, Rect r, uint32_t outputSize) {
    return "method " + std::to_string(s.method) + " variant " + std::to_string(s.variant) + " options " +
           std::to_string(s.options) + " bpp " + std::to_string(image.bitsPerPixel) + " entry " +
           std::to_string(static_cast<int>(s.entry)) + (s.mirrored ? " mirrored" : "") + " rect " +
           std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + " outputSize " + std::to_string(outputSize);
}

BlockResult referenceFor(const Setting& s, const Image& image, Rect r, uint32_t outputSize) {
    BlockCall call;
    call.method = s.method;
    call.variant = s.variant;
    call.options = s.options;
    call.bitsPerPixel = image.bitsPerPixel;
    call.mirrored = s.mirrored;
    call.width = r.width;
    call.height = r.height;
    call.outputSize = outputSize;
    return encodeBlocks(call, test::cropSamples(image, r.x, r.y, r.width, r.height));
}

uint32_t ampleSize(Rect r) { return r.width * r.height * 8 + 4096; }

// One call of the library against the reference; true when they agree.
bool agrees(const Setting& s, const Image& image, Rect r, uint32_t outputSize, const BlockResult& expected) {
    CallOptions call;
    call.entry = s.entry;
    call.mirrored = s.mirrored;
    call.options = s.options;
    call.outputSize = outputSize;
    Bytes out;
    const int32_t n = test::compressRect(ZV_COMPRESSION_TYPE(s.method, s.variant), image, r, call, out);
    const std::string what = describe(s, image, r, outputSize);
    EXPECT_EQ(n, expected.returned) << what;
    if (n != expected.returned) return false;
    if (n > 0) {
        EXPECT_EQ(expected.bytes.size(), static_cast<size_t>(n)) << what;
        const bool same = std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin());
        EXPECT_TRUE(same) << what;
        if (!same) return false;
    }
    const bool tailIntact = std::all_of(out.begin() + outputSize, out.end(), [](uint8_t b) { return b == 0xEE; });
    EXPECT_TRUE(tailIntact) << what << ": wrote past outputSize";
    return tailIntact;
}

bool agreesAmple(const Setting& s, const Image& image, Rect r) {
    const uint32_t size = ampleSize(r);
    return agrees(s, image, r, size, referenceFor(s, image, r, size));
}

// Output sizes around the stream's length, and around every band record's
// end for the banded methods: every capacity checkpoint the stream passes.
std::vector<uint32_t> tightSizes(const Setting& s, const Bytes& stream, std::mt19937& rng) {
    std::vector<uint32_t> sizes;
    const auto length = static_cast<uint32_t>(stream.size());
    if (length <= 48) {
        for (uint32_t n = 0; n <= length + 2; ++n) sizes.push_back(n);
        return sizes;
    }
    for (uint32_t n = length - 3; n <= length + 2; ++n) sizes.push_back(n);
    for (int k = 0; k < 4; ++k) sizes.push_back(static_cast<uint32_t>(rng() % length));
    sizes.push_back(0);
    sizes.push_back(1);
    if (s.method != 11) {
        for (size_t at = 0; at + 8 <= stream.size();) {
            const uint32_t bandLength = uint32_t{stream[at]} << 24 | uint32_t{stream[at + 1]} << 16 |
                                        uint32_t{stream[at + 2]} << 8 | stream[at + 3];
            if (bandLength < 9 || at + bandLength > stream.size()) {
                ADD_FAILURE() << "malformed band record in the reference stream";
                break;
            }
            for (uint32_t d = 0; d <= 10; ++d) sizes.push_back(static_cast<uint32_t>(at) + d);
            at += bandLength;
            sizes.push_back(static_cast<uint32_t>(at) - 1);
            sizes.push_back(static_cast<uint32_t>(at));
        }
    }
    return sizes;
}

bool agreesTight(const Setting& s, const Image& image, Rect r, std::mt19937& rng) {
    const BlockResult ample = referenceFor(s, image, r, ampleSize(r));
    if (ample.returned == 0) return agrees(s, image, r, ampleSize(r), ample);
    for (uint32_t size : tightSizes(s, ample.bytes, rng))
        if (!agrees(s, image, r, size, referenceFor(s, image, r, size))) return false;
    return true;
}

// A random setting for `method`: variants 0 to 2 and some beyond (which
// method 22 rejects), colour orders 0, 1 and others, every entry point.
Setting randomSetting(std::mt19937& rng, uint32_t method) {
    Setting s;
    s.method = method;
    static constexpr uint32_t kVariants[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 0x8001, 0xFFFF};
    s.variant = kVariants[rng() % std::size(kVariants)];
    static constexpr uint32_t kOptions[] = {0, 1, 0, 1, 2, 0x101, 0xFFFFFFFF};
    s.options = kOptions[rng() % std::size(kOptions)];
    s.entry = kEntries[rng() % 4];
    s.mirrored = (s.entry == Entry::bitsTopDown || s.entry == Entry::bitsBottomUp) && rng() % 2 == 0;
    return s;
}

uint32_t depthFor(std::mt19937& rng, uint32_t method) { return method == 11 ? 8 : (rng() % 2 ? 24 : 32); }

// Pixels of only 0 and 255 drive coefficients far beyond the clamp range.
Image extremeImage(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    Image image = test::makeImage(width, height, bitsPerPixel);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t b = 0; b < image.rowBytes(); ++b) image.row(r)[b] = rng() % 2 ? 255 : 0;
    return image;
}

TEST(BlockReference, ReferenceGivesTheWorkedStreams) {
    // The reference itself against the published examples, so that an
    // agreement below means agreement with them too.
    struct Case {
        const char* name;
        uint32_t method, variant, bitsPerPixel, options, width, height;
        Bytes samples;  // one pixel repeated when it holds a single pixel
        uint32_t outputSize;
        int32_t returned;
        Bytes bytes;
    };
    const Bytes gradient = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    const Case cases[] = {
        {"11 black", 11, 0, 8, 0, 1, 1, {0}, 2, 1, {0x02}},
        {"11 black, no spare byte", 11, 0, 8, 0, 1, 1, {0}, 1, 0, {0x02}},
        {"11 200", 11, 0, 8, 0, 1, 1, {200}, 40, 2, {0xBE, 0x03}},
        {"11 4x4 of 200", 11, 0, 8, 0, 4, 4, {200}, 40, 2, {0xBE, 0x03}},
        {"11 8x4 of 200", 11, 0, 8, 0, 8, 4, {200}, 40, 3, {0xBE, 0x03, 0x00}},
        {"11 4x8 of 200", 11, 0, 8, 0, 4, 8, {200}, 40, 4, {0xBE, 0x83, 0xEF, 0x00}},
        {"11 gradient", 11, 0, 8, 0, 4, 4, gradient, 40, 8, {0x87, 0xAF, 0x7C, 0x85, 0x33, 0xE0, 0xAC, 0x01}},
        {"11 gradient, variant 1", 11, 1, 8, 0, 4, 4, gradient, 40, 7, {0x87, 0xAF, 0xBC, 0x6F, 0x05, 0xD6, 0x00}},
        {"11 24-bit", 11, 0, 24, 0, 1, 1, {0, 0, 0}, 40, 0, {}},
        {"21 black", 21, 0, 24, 0, 1, 1, {0, 0, 0}, 40, 13,
         {0, 0, 0, 0x0D, 0, 1, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x01}},
        {"21 white", 21, 0, 24, 0, 1, 1, {255, 255, 255}, 40, 13,
         {0, 0, 0, 0x0D, 0, 1, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x05}},
        {"21 red", 21, 0, 24, 0, 1, 1, {0, 0, 255}, 40, 13, {0, 0, 0, 0x0D, 0, 1, 0, 1, 0x96, 0xDF, 0xDF, 0x0F, 0x08}},
        {"21 blue, RGB", 21, 0, 24, 1, 1, 1, {0, 0, 255}, 40, 13,
         {0, 0, 0, 0x0D, 0, 1, 0, 1, 0x7E, 0x7F, 0xCB, 0x0F, 0x08}},
        {"21 32-bit", 21, 0, 32, 0, 1, 1, {0, 0, 255, 77}, 40, 13,
         {0, 0, 0, 0x0D, 0, 1, 0, 1, 0x96, 0xDF, 0xDF, 0x0F, 0x08}},
        {"22 black", 22, 0, 24, 0, 1, 1, {0, 0, 0}, 40, 14,
         {0, 0, 0, 0x0E, 0, 1, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x01, 0x03}},
        {"22 white", 22, 0, 24, 0, 1, 1, {255, 255, 255}, 40, 15,
         {0, 0, 0, 0x0F, 0, 1, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x05, 0x16, 0x00}},
        {"21 4x5 black", 21, 0, 24, 0, 4, 5, {0, 0, 0}, 40, 26,
         {0, 0, 0, 0x0D, 0, 4, 0, 4, 0x7E, 0x7F, 0xBF, 0xBF, 0x01,
          0, 0, 0, 0x0D, 0, 4, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x01}},
        {"21 black, 8 bytes", 21, 0, 24, 0, 1, 1, {0, 0, 0}, 8, 0, {}},
        {"21 black, 9 bytes", 21, 0, 24, 0, 1, 1, {0, 0, 0}, 9, 0, {0, 0, 0, 0x09, 0, 1, 0, 1, 0x7E}},
        {"22 variant 3", 22, 3, 24, 0, 1, 1, {0, 0, 0}, 40, 0, {}},
    };
    for (const Case& c : cases) {
        BlockCall call{c.method, c.variant, c.options, c.bitsPerPixel, false, c.width, c.height, c.outputSize};
        Bytes samples = c.samples;
        const size_t pixelBytes = c.bitsPerPixel / 8;
        if (samples.size() == pixelBytes)
            for (uint32_t i = 1; i < c.width * c.height; ++i)
                samples.insert(samples.end(), c.samples.begin(), c.samples.end());
        const BlockResult r = encodeBlocks(call, samples);
        EXPECT_EQ(r.returned, c.returned) << c.name;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
    }
    // A width of 70000 keeps the low 16 bits in every band header.
    BlockCall wide{21, 0, 0, 24, false, 70000, 1, 1 << 20};
    const BlockResult r = encodeBlocks(wide, Bytes(70000 * 3, 0));
    ASSERT_GT(r.returned, 8);
    EXPECT_EQ(r.bytes[4], 0x11);
    EXPECT_EQ(r.bytes[5], 0x70);
}

TEST(BlockReference, SingleBlockSymbols) {
    // The reference block operation against the worked single blocks.
    const uint16_t shift11[16] = {4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
    auto symbols = [&](std::vector<int16_t> block, int16_t dc, int16_t count) {
        std::vector<int> out;
        for (uint8_t s : test::reference::encodeOneBlock(11, block.data(), shift11, dc, count))
            out.push_back(static_cast<int8_t>(s));
        return out;
    };
    EXPECT_EQ(symbols(std::vector<int16_t>(16, 200), 0, 0), (std::vector<int>{1, -56}));
    EXPECT_EQ(symbols(std::vector<int16_t>(16, 200), -100, 5), (std::vector<int>{-4, 44}));
    EXPECT_EQ(symbols({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, 0, 0),
              (std::vector<int>{8, 85, -40, -10, 0, 0, 0, -10, -2}));
    EXPECT_EQ(symbols({0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}, 0, 0),
              (std::vector<int>{8, -128, 0, 0, 0, 0, 0, 0, -64}));
}

TEST(BlockReference, BlockCoderOverTheWholeSampleRange) {
    // encodeBlock on any 16-bit samples and predictors, where the butterflies
    // wrap and the DC difference and coefficients leave the byte range:
    // the same symbols, the same block afterwards and the same predictors.
    // A code table sending each symbol as its own byte shows the symbols.
    CodeTable identity{};
    for (unsigned s = 0; s < 256; ++s) {
        identity.codes[s] = static_cast<uint16_t>(s);
        identity.lengths[s] = 8;
    }
    const QuantTable* tables[] = {&kMethod11Quant[0], &kMethod11Quant[1], &kMethod21Quant,
                                  &kMethod22Quant[0], &kMethod22Quant[1], &kMethod22Quant[2]};
    std::mt19937 rng(12);
    for (int trial = 0; trial < 4000; ++trial) {
        const QuantTable& quant = *tables[trial % 6];
        int16_t block[16], expected[16];
        const int spread = trial % 4 == 0 ? 65536 : (trial % 4 == 1 ? 8192 : 2048);
        for (int16_t& x : block) x = static_cast<int16_t>(static_cast<int>(rng() % spread) - spread / 2);
        std::copy(std::begin(block), std::end(block), expected);
        BlockPredictor predictor{static_cast<int16_t>(rng()), static_cast<int16_t>(trial % 3 ? rng() % 17 : rng())};
        int16_t dc = predictor.previousDc, count = predictor.previousCount;
        uint16_t shift[16];
        std::copy(std::begin(quant.shift), std::end(quant.shift), shift);
        const Bytes symbols = test::reference::encodeOneBlock(11, expected, shift, dc, count);

        uint8_t out[32];
        BitWriter writer;
        writer.start(out, sizeof out);
        BlockCoder coder{identity, writer, quant};
        encodeBlock(block, predictor, coder);
        ASSERT_EQ(Bytes(out, out + (sizeof out - writer.room)), symbols) << "trial " << trial;
        ASSERT_TRUE(std::equal(std::begin(block), std::end(block), expected)) << "trial " << trial;
        ASSERT_EQ(predictor.previousDc, dc) << "trial " << trial;
        ASSERT_EQ(predictor.previousCount, count) << "trial " << trial;
    }
}

TEST(BlockReference, RandomRectanglesMatchTheReference) {
    std::mt19937 rng(20261222);
    int failures = 0;
    for (int i = 0; i < 360 && failures < 5; ++i) {
        const uint32_t method = (i % 3 == 0) ? 11 : (i % 3 == 1 ? 21 : 22);
        const Setting s = randomSetting(rng, method);
        // Sizes up to 3 blocks or bands past a multiple of 8 in each
        // direction, so every edge width and edge height comes up.
        const uint32_t bw = 1 + rng() % 40, bh = 1 + rng() % 40;
        const uint32_t bpp = depthFor(rng, method);
        const Image image = i % 5 == 4 ? extremeImage(rng, bw, bh, bpp) : test::makeRandomImage(rng, bw, bh, bpp);
        const Rect r = i % 2 ? test::randomRect(rng, bw, bh) : Rect{0, 0, bw, bh};
        if (!agreesAmple(s, image, r)) ++failures;
    }
}

TEST(BlockReference, EveryEdgeCombination) {
    // Every width and height residue of the 4- and 8-pixel grids, all three
    // methods, both depths, both colour orders, mirrored and not.
    std::mt19937 rng(7);
    int failures = 0;
    for (uint32_t w = 1; w <= 17 && failures < 5; ++w)
        for (uint32_t h = 1; h <= 17 && failures < 5; ++h) {
            for (uint32_t method : {11u, 21u, 22u}) {
                Setting s;
                s.method = method;
                s.variant = rng() % 3;
                s.options = (w + h) % 2;
                s.mirrored = (w * h) % 3 != 0;
                s.entry = s.mirrored ? Entry::bitsBottomUp : kEntries[(w + h) % 4];
                const uint32_t bpp = method == 11 ? 8 : ((w * 7 + h) % 2 ? 24 : 32);
                const Image image = test::makeRandomImage(rng, w + 3, h + 2, bpp);
                if (!agreesAmple(s, image, {1 + (w % 3), h % 2, w, h})) ++failures;
            }
        }
}

TEST(BlockReference, PageCropsMatchTheReference) {
    // Page content (text strokes, screens, gradients, photo noise) in wide,
    // short crops that reach the coders' long-row paths.
    std::mt19937 rng(99);
    const Image page8 = test::makeTestPage(8, 700, 990);
    const Image page24 = test::makeTestPage(24, 700, 990);
    const Image page32 = test::makeTestPage(32, 700, 990);
    int failures = 0;
    for (int i = 0; i < 120 && failures < 5; ++i) {
        const uint32_t method = (i % 3 == 0) ? 11 : (i % 3 == 1 ? 21 : 22);
        const Image& page = method == 11 ? page8 : (rng() % 2 ? page24 : page32);
        const Setting s = randomSetting(rng, method);
        Rect r;
        r.width = 1 + rng() % 700;
        r.height = 1 + rng() % (i % 4 == 0 ? 64 : 20);
        r.x = rng() % (700 - r.width + 1);
        r.y = rng() % (990 - r.height + 1);
        if (!agreesAmple(s, page, r)) ++failures;
    }
}

TEST(BlockReference, CapacityAroundTheStreamLength) {
    // Every checkpoint: sizes around the end of the stream, around each
    // band record's start and end, and a few random cuts.
    std::mt19937 rng(4242);
    int failures = 0;
    for (int i = 0; i < 90 && failures < 3; ++i) {
        const uint32_t method = (i % 3 == 0) ? 11 : (i % 3 == 1 ? 21 : 22);
        Setting s = randomSetting(rng, method);
        if (method == 22) s.variant = rng() % 3;
        const uint32_t bpp = depthFor(rng, method);
        const uint32_t w = 1 + rng() % (i % 2 ? 12 : 90), h = 1 + rng() % (i % 2 ? 12 : 30);
        const Image image = test::makeRandomImage(rng, w, h, bpp);
        if (!agreesTight(s, image, {0, 0, w, h}, rng)) ++failures;
    }
}

TEST(BlockReference, OtherDepthsAreRejected) {
    std::mt19937 rng(3);
    for (uint32_t method : {11u, 21u, 22u})
        for (uint32_t bpp : {1u, 4u, 8u, 24u, 32u}) {
            const Image image = test::makeRandomImage(rng, 9, 9, bpp);
            Setting s;
            s.method = method;
            EXPECT_TRUE(agreesAmple(s, image, {0, 0, 9, 9})) << method << " at " << bpp;
        }
}

TEST(BlockReference, WideRowsKeepTheLowBitsOfTheWidth) {
    // 70000 pixels: the band headers carry 4464, and long rows run through
    // every coder path.
    std::mt19937 rng(5);
    for (uint32_t method : {11u, 21u, 22u}) {
        const uint32_t bpp = method == 11 ? 8 : 32;
        const Image image = test::makeRandomImage(rng, 70000, method == 22 ? 9 : 5, bpp);
        Setting s;
        s.method = method;
        s.mirrored = method == 22;
        EXPECT_TRUE(agreesAmple(s, image, {0, 0, 70000, image.height})) << method;
    }
}

}  // namespace
}  // namespace zv
