// Method 11: worked streams, the capacity rule, the fast block-row coder
// against the exact one, round trips through the decoder and the fidelity of
// the reconstruction.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "block/method11.h"
#include "block/quant_tables.h"
#include "compress_call.h"
#include "decode/method11_decoder.h"
#include "huffman/code_table.h"
#include "image_metrics.h"
#include "test_page.h"
#include "twin_writer.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::CallOptions;
using test::Entry;
using test::Rect;

// The variant is passed on as given, so a test can also ask for values beyond 0 and 1, the two
// that the tests use to index the quantisation tables.
constexpr uint32_t type11(uint32_t variant) { return ZV_COMPRESSION_TYPE(ZV_METHOD_BLOCK8, variant); }

// Wraps the packed samples as an 8-bit image and compresses the whole of it, so every caller goes
// through a public entry point. Returns the stream length, or 0 when the call fails. The tests
// count on `out` running past outputSize and holding 0xEE there, which is how they detect a write
// beyond the limit.
int32_t compressPixels(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t variant,
                       uint32_t outputSize, std::vector<uint8_t>& out) {
    const test::Image image = test::imageFromSamples(pixels, width, height, 8);
    CallOptions call;
    call.outputSize = outputSize;
    return test::compressRect(type11(variant), image, {0, 0, width, height}, call, out);
}

TEST(Method11, WorkedStreams) {
    const std::vector<uint8_t> ramp = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    struct Case {
        const char* name;
        uint32_t width, height, variant;
        std::vector<uint8_t> pixels;
        uint32_t outputSize;
        // Its size doubles as the expected return value, so a failing case compares against 0 and
        // the byte comparison after it has nothing to check.
        std::vector<uint8_t> expected;  // empty: the call fails
    };
    // Bits fill each byte from the lowest up. In the 4x8 case the 14 bits of the first block
    // (0xBE, then the low six bits of 0x83) start again at bit 14, which shows that the second
    // block row predicts from scratch: 28 bits, 4 bytes, and a capacity of 5 for the spare byte.
    // In the 8x4 case the second block is predicted from its neighbour and adds only zero bits, so
    // the stream ends after 3 bytes.
    const Case cases[] = {
        {"one black pixel", 1, 1, 0, {0}, 2, {0x02}},
        {"one black pixel, no spare byte", 1, 1, 0, {0}, 1, {}},
        {"one pixel repeated into its block", 1, 1, 0, {200}, 3, {0xBE, 0x03}},
        {"4x4 flat", 4, 4, 0, std::vector<uint8_t>(16, 200), 3, {0xBE, 0x03}},
        {"8x4 flat: second block predicted", 8, 4, 0, std::vector<uint8_t>(32, 200), 4, {0xBE, 0x03, 0x00}},
        {"4x8 flat: predictors reset per block row", 4, 8, 0, std::vector<uint8_t>(32, 200), 5,
         {0xBE, 0x83, 0xEF, 0x00}},
        {"ramp, variant 0", 4, 4, 0, ramp, 9, {0x87, 0xAF, 0x7C, 0x85, 0x33, 0xE0, 0xAC, 0x01}},
        {"ramp, variant 1", 4, 4, 1, ramp, 8, {0x87, 0xAF, 0xBC, 0x6F, 0x05, 0xD6, 0x00}},
        {"ramp, variant 7 is variant 0", 4, 4, 7, ramp, 9, {0x87, 0xAF, 0x7C, 0x85, 0x33, 0xE0, 0xAC, 0x01}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const int32_t n = compressPixels(c.pixels, c.width, c.height, c.variant, c.outputSize, out);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.name;
        EXPECT_EQ(out[c.outputSize], 0xEE) << c.name << ": wrote past outputSize";
    }
}

// Edge blocks repeat the last column, then the last row: a 5 x 6 image codes
// as the 8 x 8 image with column 4 and row 5 repeated.
TEST(Method11, EdgeBlocksRepeatTheLastColumnAndRow) {
    std::mt19937 rng(110);
    const test::Image image = test::makeRandomImage(rng, 5, 6, 8);
    std::vector<uint8_t> padded(64);
    // Both indices clamp independently, so the corner repeats one pixel: padded row 7, column 6
    // reads image row 5, column 4.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) padded[r * 8 + c] = image.row(r < 6 ? r : 5)[c < 5 ? c : 4];
    std::vector<uint8_t> a, b;
    CallOptions call;
    const int32_t n = test::compressRect(type11(0), image, {0, 0, 5, 6}, call, a);
    // Equal lengths and bytes prove the padding rule without decoding, since the 8 x 8 image has
    // no partial blocks and needs no padding of its own.
    ASSERT_EQ(n, compressPixels(padded, 8, 8, 0, test::kAmpleOutput, b));
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin()));
}

// Every capacity around the stream's length: the call succeeds exactly when
// one byte is left over, writes the same bytes then, and never writes past
// outputSize. Small capacities also switch between the fast and exact rows.
TEST(Method11, CapacitySweep) {
    std::mt19937 rng(111);
    for (int trial = 0; trial < 30; ++trial) {
        const uint32_t w = 1 + rng() % 90, h = 1 + rng() % 13;
        const test::Image image = test::makeRandomImage(rng, w, h, 8);
        const std::vector<uint8_t> pixels = test::cropSamples(image, 0, 0, w, h);
        // Variant 2 has no quantisation of its own index in these tests, but the capacity rule has
        // to hold for it too.
        const uint32_t variant = rng() % 3;
        std::vector<uint8_t> full;
        // The ample run supplies both the length that the sweep is centred on and the bytes that
        // each successful call must reproduce.
        const int32_t length = compressPixels(pixels, w, h, variant, test::kAmpleOutput, full);
        ASSERT_GT(length, 0);
        // Short streams start at capacity 0; without the test the unsigned subtraction would wrap.
        // A 100-byte stream is tried at 60 to 102, and only 101 and 102 may succeed.
        const uint32_t from = length > 40 ? static_cast<uint32_t>(length) - 40 : 0;
        for (uint32_t size = from; size <= static_cast<uint32_t>(length) + 2; ++size) {
            std::vector<uint8_t> out;
            const int32_t n = compressPixels(pixels, w, h, variant, size, out);
            // Strictly greater, whatever the bit count: unlike method 10, a partly filled last
            // byte needs a spare byte after it as well.
            ASSERT_EQ(n > 0, size > static_cast<uint32_t>(length)) << "size " << size << " length " << length;
            if (n > 0) {
                ASSERT_EQ(n, length);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, full.begin()));
            }
            // Runs for failed calls too, as a call that runs out of room must still respect the
            // limit.
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
        }
    }
}

// The fast block-row coder writes the same bits as the exact one, for
// every width, both quantisations, extreme and random pixels.
TEST(Method11, FastBlockRowMatchesExact) {
    std::mt19937 rng(112);
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t w = 1 + rng() % 300;
        test::Image image = test::makeRandomImage(rng, w, 4, 8);
        // Neighbouring pixels jump between 0 and 255, which drives the block arithmetic to its
        // largest values.
        if (trial % 5 == 0)
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < w; ++c) image.row(r)[c] = rng() % 2 ? 255 : 0;
        if (trial % 5 == 1) {  // flat runs broken by a few odd pixels
            const auto flat = static_cast<uint8_t>(rng());
            // About one pixel in 150 differs, so at width 300 the 1200 pixels hold roughly eight
            // odd ones, with long flat stretches between them.
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < w; ++c)
                    image.row(r)[c] = rng() % 150 ? flat : static_cast<uint8_t>(rng());
        }
        const BlockRowPointers rows = {image.row(0), image.row(1), image.row(2), image.row(3)};
        // The content pattern repeats every five trials and this every two, so each kind of
        // content meets both quantisations.
        const unsigned quant = trial % 2;
        // Both writers get the room that the fast coder asks for at this width, so a shortage of
        // room cannot be what makes them differ.
        const auto room = static_cast<uint32_t>(method11FastRowRoom(w));
        const unsigned pending = rng() % 8;  // bits left by the previous block row
        // Same size, fill and pending bits: the two writers start out identical, and a difference
        // at the end can only come from the coders.
        test::TwinWriter exact(room, 0x55, pending), fast(room, 0x55, pending);
        BlockCoder exactCoder{kMethod10Codes, exact.writer, kMethod11Quant[quant]};
        BlockCoder fastCoder{kMethod10Codes, fast.writer, kMethod11Quant[quant]};
        encodeMethod11BlockRowExact(exactCoder, rows, w);
        BlockBatch batch;
        // The batch table must be taken at the same index as the quantisation in fastCoder; the
        // two describe one quantisation in different forms.
        encodeMethod11BlockRowFast(fastCoder, kMethod11BatchQuant[quant], rows, w, batch);
        ASSERT_TRUE(test::sameBits(exact, fast)) << "width " << w;
    }
}

// Random rectangles through both entry points and row orders (a mirrored
// bitmap width is ignored): the decoder consumes exactly the bytes written,
// and every row order gives the same stream.
TEST(Method11, RoundTripsRandomRectangles) {
    std::mt19937 rng(113);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t bw = 1 + rng() % 200, bh = 1 + rng() % 30;
        const test::Image image = trial % 4 == 0 ? test::makeTestPage(8, bw, bh)
                                                    : test::makeRandomImage(rng, bw, bh, 8);
        const Rect rect = test::randomRect(rng, bw, bh);
        const uint32_t variant = rng() % 2;
        CallOptions call;
        std::vector<uint8_t> reference, out;
        // The default call fixes the stream; the second call below repeats it with another entry
        // and mirroring, and must return the same length and bytes.
        const int32_t n = test::compressRect(type11(variant), image, rect, call, reference);
        ASSERT_GT(n, 0);
        call.entry = static_cast<Entry>(trial % 4);
        call.mirrored = rng() % 2;
        ASSERT_EQ(test::compressRect(type11(variant), image, rect, call, out), n);
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, reference.begin())) << "trial " << trial;

        // The decoder has to be told the variant used for compressing. The method is lossy, so
        // only the consumed bytes and the sample count are checked here, not the pixels. The count
        // is that of the rectangle: 5 x 6 must give 30 samples, not the 64 of its padded blocks.
        const auto decoded =
            decode::decodeMethod11(out.data(), static_cast<size_t>(n), rect.width, rect.height, variant);
        ASSERT_TRUE(decoded.ok()) << decode::describe(decoded.error);
        EXPECT_EQ(decoded.consumed, static_cast<size_t>(n));
        EXPECT_EQ(decoded.data.size(), size_t{rect.width} * rect.height);
    }
}

// Fidelity on the test page: the whole page and its smooth regions (grey
// gradient, photo-like area), both quantisations.
TEST(Method11, ReconstructionFidelity) {
    const test::Image page = test::makeTestPage(8, 1240, 1754);
    struct Region {
        const char* name;
        Rect rect;
        // Lower bounds, indexed by variant; a change to the quantisation or rounding that costs
        // quality shows up here even if streams still round-trip.
        double floor[2];  // dB, variant 0 and 1
    };
    const Region regions[] = {
        {"page", {0, 0, 1240, 1754}, {42, 38}},
        {"grey gradient", {120, 920, 360, 160}, {46, 46}},
        {"photo", {120, 1140, 720, 420}, {35, 33}},
    };
    for (const Region& region : regions) {
        const std::vector<uint8_t> source =
            test::cropSamples(page, region.rect.x, region.rect.y, region.rect.width, region.rect.height);
        for (uint32_t variant = 0; variant < 2; ++variant) {
            std::vector<uint8_t> out;
            const int32_t n = test::compressRect(type11(variant), page, region.rect, CallOptions{}, out);
            ASSERT_GT(n, 0);
            const auto decoded = decode::decodeMethod11(out.data(), static_cast<size_t>(n), region.rect.width,
                                                        region.rect.height, variant);
            ASSERT_TRUE(decoded.ok());
            const double db = test::psnr(source, decoded.data);
            // One sample is one byte, so 8 * n / source.size() is bits per pixel: 151200 bytes for
            // the 720 x 420 photo would print 4.000.
            std::printf("%s variant %u: %.2f dB, %d bytes (%.3f bpp)\n", region.name, variant, db, n,
                        8.0 * n / source.size());
            EXPECT_GE(db, region.floor[variant]) << region.name << " variant " << variant;
        }
    }
}

TEST(Method11, DecoderReportsTruncation) {
    std::mt19937 rng(114);
    // 13 x 9 takes 4 x 3 blocks, with partial ones at the right and bottom edges.
    const test::Image image = test::makeRandomImage(rng, 13, 9, 8);
    std::vector<uint8_t> out;
    const int32_t n = test::compressRect(type11(0), image, {0, 0, 13, 9}, CallOptions{}, out);
    // The last check below passes 4 bytes of this stream, so it has to be at least that long.
    ASSERT_GT(n, 4);
    // Starts with no input at all and goes up to one byte short of the stream, so even the last
    // byte must be needed to finish decoding.
    for (int32_t cut = 0; cut < n; ++cut)
        EXPECT_EQ(decode::decodeMethod11(out.data(), static_cast<size_t>(cut), 13, 9, 0).error,
                  decode::DecodeError::truncated) << cut;
    // A zero width is rejected as an argument error, although there are bytes to read.
    EXPECT_EQ(decode::decodeMethod11(out.data(), 4, 0, 8, 0).error, decode::DecodeError::invalidArgument);
}

}  // namespace
}  // namespace zv
