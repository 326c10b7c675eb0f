// Method 3: worked streams, the exact-fit rule, the same bytes as the glyph
// compressor, whole pages against the reference coder, and round trips
// through the byte-run decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/byte_run_decoder.h"
#include "compress_call.h"
#include "raster_rows.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_BYTE_RUNS, 0);

TEST(Method3, WorkedStreams) {
    struct Case {
        uint32_t width, height, x;  // x: the rectangle's column in a bitmap x + width wide
        std::vector<uint8_t> rows;  // source rows of the bitmap, packed
        uint32_t outputSize;
        std::vector<uint8_t> expected;  // empty: the call returns 0
    };
    const Case cases[] = {
        {8, 2, 0, {0x00, 0x00}, 3, {0x00, 0x00, 0x00}},
        {16, 1, 0, {0xFF, 0x0F}, 2, {0xFF, 0x0F}},
        {3, 3, 0, {0xFF, 0xFF, 0xFF}, 3, {0xE0, 0xE0, 0x01}},
        {8, 2, 5, {0xAB, 0xCD, 0xAB, 0xCD}, 3, {0x79, 0x79, 0x00}},
        {2064, 1, 0, std::vector<uint8_t>(258, 0), 4, {0x00, 0x00, 0xFF, 0x00}},
        {2064, 1, 0, std::vector<uint8_t>(258, 0), 3, {}},
        {2056, 1, 0, std::vector<uint8_t>(257, 0), 3, {0x00, 0x00, 0xFF}},
        {2072, 1, 0, std::vector<uint8_t>(259, 0), 6, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const test::Image image = test::imageFromRows(c.rows, c.x + c.width, c.height, 1);
        for (bool mirrored : {false, true}) {  // method 3 ignores a mirrored bitmap width
            std::vector<uint8_t> out;
            const int32_t n = test::compressRect(
                kType, image, {c.x, 0, c.width, c.height},
                {.entry = test::Entry::bitsTopDown, .mirrored = mirrored, .outputSize = c.outputSize}, out);
            ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.width << "x" << c.height;
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
            EXPECT_EQ(out[c.outputSize], 0xEE) << "wrote past outputSize";
        }
    }
}

// Images built to stress the run limit: rows of 257/258/259 equal bytes, and
// runs that cross row ends in every position.
test::Image stressImage(std::mt19937& rng, uint32_t kind) {
    const uint32_t widths[] = {2056, 2064, 2072, 8, 24, 1};
    const uint32_t width = widths[kind % 6];
    test::Image image = test::makeImage(width, 3 + rng() % 300, 1);
    const uint8_t fill = kind % 2 ? 0x00 : 0xFF;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t i = 0; i < image.rowBytes(); ++i)
            image.row(y)[i] = rng() % 50 ? fill : static_cast<uint8_t>(rng());
    return image;
}

// Random 1-bit rectangles through both entry points and both row orders
// (a mirrored width and a variant are ignored): the stream decodes to the
// extracted rows, equals the glyph compressor's stream of those rows, and
// fills its own length exactly.
TEST(Method3, RoundTripsRandomRectangles) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; ++trial) {
        const test::Image image = trial % 5 == 0 ? stressImage(rng, trial / 5)
                                     : trial % 5 == 1
                                         ? test::makeTestPage(1, 1 + rng() % 400, 1 + rng() % 40)
                                         : test::makeRandomImage(rng, 1 + rng() % 400, 1 + rng() % 40, 1);
        const uint32_t x = rng() % image.width, y = rng() % image.height;
        const uint32_t w = 1 + rng() % (image.width - x), h = 1 + rng() % (image.height - y);
        const bool bitsEntry = rng() % 2 == 0, bottomUp = rng() % 2 == 0;
        const test::CallOptions path{.entry = test::entryFor(bitsEntry, bottomUp)};
        const test::CallOptions pathMirrored{.entry = path.entry, .mirrored = bitsEntry && rng() % 2};
        const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_BYTE_RUNS, rng() % 3 == 0 ? rng() & 0xFFFF : 0);
        const std::vector<uint8_t> rows = test::extractedRows(image, x, y, w, h, false, false);

        std::vector<uint8_t> out;
        const auto capacity = static_cast<uint32_t>(rows.size() * 2 + 8);
        const int32_t n =
            test::compressRect(type, image, {x, y, w, h}, test::withOutput(pathMirrored, 0, capacity), out);
        ASSERT_GT(n, 0) << "trial " << trial;
        const auto dec = decode::decodeByteRuns(out.data(), static_cast<size_t>(n), w, h);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, rows) << "trial " << trial;

        std::vector<uint8_t> glyph(capacity);
        ASSERT_EQ(ZVCompressGlyph(w, h, rows.data(), glyph.data(), capacity), n);
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, glyph.begin()));

        std::vector<uint8_t> exact;
        EXPECT_EQ(test::compressRect(type, image, {x, y, w, h},
                                        test::withOutput(path, 0, static_cast<uint32_t>(n)), exact),
                  n);
        EXPECT_EQ(test::compressRect(type, image, {x, y, w, h},
                                        test::withOutput(path, 0, static_cast<uint32_t>(n - 1)), exact),
                  0);
        for (size_t i = static_cast<size_t>(n - 1); i < exact.size(); ++i) ASSERT_EQ(exact[i], 0xEE);
    }
}

}  // namespace
}  // namespace zv
