// Methods 21 and 22: worked band records, the capacity rule, the fast band
// coders against the exact ones, mirrored rows, round trips through the
// decoders and the fidelity of the reconstruction.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "block/method21.h"
#include "block/method22.h"
#include "compress_call.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "image_metrics.h"
#include "test_page.h"
#include "twin_writer.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::CallOptions;
using test::Entry;
using test::Rect;

constexpr uint32_t typeOf(uint32_t method, uint32_t variant) { return ZV_COMPRESSION_TYPE(method, variant); }

// Every pixel gets the same bytes, in memory order. `pixel` must hold bitsPerPixel / 8 of them: a
// longer list would spill into the next pixel, and out of the row at its last one.
test::Image imageOf(uint32_t width, uint32_t height, uint32_t bitsPerPixel, std::vector<uint8_t> pixel) {
    test::Image image = test::makeImage(width, height, bitsPerPixel);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            std::copy(pixel.begin(), pixel.end(), image.row(r) + size_t{c} * (bitsPerPixel / 8));
    return image;
}

// `n` is the stream length and not out.size(), because `out` also holds the unused capacity and
// the canary tail. It is cast to size_t, so it must not be negative. The colour order and, for
// method 22, the variant come from the caller, as the decoders take them as arguments.
decode::DecodeResult decodeStream(uint32_t method, uint32_t variant, const std::vector<uint8_t>& out, int32_t n,
                                  uint32_t width, uint32_t height, bool swapped) {
    return method == 21 ? decode::decodeMethod21(out.data(), static_cast<size_t>(n), width, height, swapped)
                        : decode::decodeMethod22(out.data(), static_cast<size_t>(n), width, height, swapped, variant);
}

// Each case compresses a single pixel, so a stream is one band record: 8 header bytes and a few
// bytes of data. The last three cases repeat the black pixel with too little room, and pin down
// what is left in the buffer when the call fails.
TEST(ColourBands, WorkedStreams) {
    using Bytes = std::vector<uint8_t>;
    // A record header, high bytes first: the length in 4 bytes, then the width and the rows in 2
    // bytes each. The length counts the header itself, so 13 means 8 + 5 data bytes.
    const Bytes header13 = {0x00, 0x00, 0x00, 0x0D, 0x00, 0x01, 0x00, 0x01};
    // Takes its first argument by value, so appending leaves header13 intact for the next case.
    const auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        uint32_t method, bitsPerPixel, options;
        Bytes pixel;
        uint32_t outputSize;
        // The stream length, or 0 when the call fails.
        int32_t result;
        // Compared as a prefix, so a case may list fewer bytes than were written. The failing
        // cases use this to show partial output.
        Bytes expected;  // the bytes at the start of the output
    };
    // The pixel {0, 0, 255} appears under both orders: red with options 0, blue with options 1.
    // For the short buffers, 8 bytes hold a header but no data, so nothing is written and the
    // canary stays at offset 0. With 9, a cut record of 8 + 1 bytes is written, its length field
    // says 9, and the call still returns 0. With 13 the whole stream would fit, but success needs
    // one byte to spare.
    const Case cases[] = {
        {"21 black", 21, 24, 0, {0, 0, 0}, 40, 13, cat(header13, {0x7E, 0x7F, 0xBF, 0xBF, 0x01})},
        {"21 white", 21, 24, 0, {255, 255, 255}, 40, 13, cat(header13, {0x7E, 0x7F, 0xBF, 0xBF, 0x05})},
        {"21 red, BGR", 21, 24, 0, {0, 0, 255}, 40, 13, cat(header13, {0x96, 0xDF, 0xDF, 0x0F, 0x08})},
        {"21 blue, RGB", 21, 24, 1, {0, 0, 255}, 40, 13, cat(header13, {0x7E, 0x7F, 0xCB, 0x0F, 0x08})},
        {"21 32-bit ignores the fourth byte", 21, 32, 0, {0, 0, 255, 77}, 40, 13,
         cat(header13, {0x96, 0xDF, 0xDF, 0x0F, 0x08})},
        {"22 black", 22, 24, 0, {0, 0, 0}, 40, 14,
         {0x00, 0x00, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x01, 0x7E, 0x7F, 0xBF, 0xBF, 0x01, 0x03}},
        {"22 white", 22, 24, 0, {255, 255, 255}, 40, 15,
         {0x00, 0x00, 0x00, 0x0F, 0x00, 0x01, 0x00, 0x01, 0x7E, 0x7F, 0xBF, 0xBF, 0x05, 0x16, 0x00}},
        {"21 black, 8 bytes: no room for a band", 21, 24, 0, {0, 0, 0}, 8, 0, {0xEE}},
        {"21 black, 9 bytes: the band is cut", 21, 24, 0, {0, 0, 0}, 9, 0,
         {0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x01, 0x7E}},
        {"21 black, 13 bytes: no spare byte", 21, 24, 0, {0, 0, 0}, 13, 0, cat(header13, {0x7E, 0x7F, 0xBF, 0xBF})},
    };
    for (const Case& c : cases) {
        const test::Image image = imageOf(1, 1, c.bitsPerPixel, c.pixel);
        CallOptions call;
        call.options = c.options;
        call.outputSize = c.outputSize;
        std::vector<uint8_t> out;
        EXPECT_EQ(test::compressRect(typeOf(c.method, 0), image, {0, 0, 1, 1}, call, out), c.result) << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.name;
        // The first byte after the capacity, which must still be the canary, whether the call
        // succeeded or not.
        EXPECT_EQ(out[c.outputSize], 0xEE) << c.name << ": wrote past outputSize";
    }
}

// Checks how an image is split into records, and what the 16-bit width field holds when the width
// does not fit.
TEST(ColourBands, BandRecordsAndHeaders) {
    std::vector<uint8_t> out;
    // 4 x 5 black: a band of 4 rows and a band of 1, 13 bytes each.
    const test::Image black = imageOf(4, 5, 24, {0, 0, 0});
    // 5 rows give bands of 4 and 1, and 13 + 13 = 26 bytes.
    ASSERT_EQ(test::compressRect(typeOf(21, 0), black, {0, 0, 4, 5}, CallOptions{}, out), 26);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 13, 0, 4, 0, 4}));
    // The second record starts at offset 13, directly after the first, because the length field
    // covers header and data. Only the row count differs between the two headers.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 13, out.begin() + 21),
              (std::vector<uint8_t>{0, 0, 0, 13, 0, 4, 0, 1}));

    // The width is sent modulo 65536: 70000 gives 4464 (0x1170).
    const test::Image wide = imageOf(70000, 1, 24, {10, 200, 30});
    // 70000 - 65536 = 4464, so bytes 4 and 5 must be 0x11 and 0x70. Byte 7 is the low byte of the
    // row count.
    const int32_t n = test::compressRect(typeOf(22, 0), wide, {0, 0, 70000, 1}, CallOptions{}, out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(out[4], 0x11);
    EXPECT_EQ(out[5], 0x70);
    EXPECT_EQ(out[7], 1);
    // The decoder is given the true width, as the header can't tell 70000 from 4464. It has to
    // compare the field modulo 65536, or it would refuse this stream.
    const auto decoded = decode::decodeMethod22(out.data(), static_cast<size_t>(n), 70000, 1, false, 0);
    ASSERT_TRUE(decoded.ok()) << decode::describe(decoded.error);
    EXPECT_EQ(decoded.consumed, static_cast<size_t>(n));
}

// Method 21 ignores the variant, while method 22 takes 0 to 2 and refuses the rest. Neither
// accepts fewer than 24 bits per pixel.
TEST(ColourBands, VariantsAndDepths) {
    std::mt19937 rng(210);
    const test::Image image = test::makeRandomImage(rng, 37, 11, 24);
    std::vector<uint8_t> reference, out;
    const int32_t n = test::compressRect(typeOf(21, 0), image, {0, 0, 37, 11}, CallOptions{}, reference);
    ASSERT_GT(n, 0);
    // The length is asserted first, so the comparison after it covers the whole stream and not
    // just a common prefix.
    for (uint32_t variant : {1u, 2u, 3u, 0xFFFFu}) {
        ASSERT_EQ(test::compressRect(typeOf(21, variant), image, {0, 0, 37, 11}, CallOptions{}, out), n);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, reference.begin())) << "method 21 variant " << variant;
    }
    for (uint32_t variant : {3u, 4u, 0xFFFFu}) {
        EXPECT_EQ(test::compressRect(typeOf(22, variant), image, {0, 0, 37, 11}, CallOptions{}, out), 0);
        // A refused variant must leave the output untouched, not merely return 0.
        EXPECT_EQ(out[0], 0xEE);
    }
    std::vector<uint8_t> pixels(1024), work(1306);
    // These depths go straight to the library's entry point instead of through compressRect, and
    // only the return value is checked.
    for (uint32_t method : {21u, 22u})
        for (uint32_t bits : {1u, 4u, 8u, 16u})
            EXPECT_EQ(ZVCompressBitsImage(typeOf(method, 0), 0, 0, 2, 2, 2, 2, bits, 0, pixels.data(), 8,
                                          out.data(), 64, work.data()), 0) << method << " " << bits;
}

// Every capacity near the stream's length: the call succeeds exactly when a
// byte is left over, with the same bytes, and never writes past outputSize.
TEST(ColourBands, CapacitySweep) {
    std::mt19937 rng(211);
    for (int trial = 0; trial < 24; ++trial) {
        // The method changes with each trial, the depth with every second one and the variant with
        // period 3, so 12 trials meet each combination once and the 24 trials meet it twice.
        const uint32_t method = trial % 2 ? 22 : 21, depth = trial % 4 < 2 ? 24 : 32;
        const uint32_t w = 1 + rng() % 80, h = 1 + rng() % 20;
        const test::Image image = test::makeRandomImage(rng, w, h, depth);
        std::vector<uint8_t> full, out;
        const uint32_t type = typeOf(method, trial % 3);
        const int32_t length = test::compressRect(type, image, {0, 0, w, h}, CallOptions{}, full);
        ASSERT_GT(length, 0);
        // Starts 48 bytes below the stream length, or at 0 for shorter streams, where the unsigned
        // subtraction would wrap. A length of 100 is tried with sizes 52 to 102: those up to 100
        // must fail, 101 and 102 succeed.
        const uint32_t from = length > 48 ? static_cast<uint32_t>(length) - 48 : 0;
        for (uint32_t size = from; size <= static_cast<uint32_t>(length) + 2; ++size) {
            CallOptions call;
            call.outputSize = size;
            const int32_t n = test::compressRect(type, image, {0, 0, w, h}, call, out);
            ASSERT_EQ(n > 0, size > static_cast<uint32_t>(length)) << "size " << size << " length " << length;
            if (n > 0) {
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, full.begin()));
            }
            // Runs for failed calls too, since a band that is cut short must also stop at
            // outputSize.
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
        }
    }
}

// The vector band coders (SSE2, and AVX2 where the processor has it) write
// the same bits as the block-by-block ones, for every pixel layout, method
// and variant, on random and extreme pixels.
TEST(ColourBands, FastBandMatchesExact) {
    // The exact path is the reference, so it is not in this list. The AVX2 path joins only after
    // the processor check, as its instructions would fault on a processor without them.
    std::vector<BandPath> vectorPaths = {BandPath::kVector};
    if (detectCpuFeatures().avx2) vectorPaths.push_back(BandPath::kVectorAvx2);
    std::mt19937 rng(212);
    for (int trial = 0; trial < 400; ++trial) {
        // Method, depth, mirroring and colour order each follow a different bit of `trial`, so any
        // 16 trials in a row cover all 16 combinations. The content below goes by trial % 5, which
        // shares no factor with 16, so each kind of content meets each combination in 80 trials.
        const bool is22 = trial % 2;
        const uint32_t depth = trial % 4 < 2 ? 24 : 32;
        const bool mirrored = trial % 8 < 4, swapped = trial % 16 < 8;
        const uint32_t variant = is22 ? rng() % 3 : 0;
        const BandShape shape = is22 ? kMethod22Shape : kMethod21Shape;
        const uint32_t w = 1 + rng() % 400;
        test::Image image = test::makeRandomImage(rng, w, shape.rows, depth);
        if (trial % 5 == 0)
            for (uint8_t& byte : image.bits) byte = rng() % 2 ? 255 : 0;
        if (trial % 5 == 1) {
            // Flat colour with a few odd pixels (and random fourth bytes,
            // which do not count): runs of flat areas broken here and there.
            const uint8_t colour[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                       static_cast<uint8_t>(rng())};
            for (unsigned r = 0; r < shape.rows; ++r)
                for (uint32_t c = 0; c < w; ++c) {
                    uint8_t* p = image.row(r) + size_t{c} * (depth / 8);
                    for (unsigned i = 0; i < depth / 8; ++i) p[i] = i < 3 ? colour[i] : static_cast<uint8_t>(rng());
                    // The XOR value is 1 to 255 and never 0, so a chosen pixel really does change,
                    // in one of its three colour bytes.
                    if (rng() % 300 == 0) p[rng() % 3] ^= static_cast<uint8_t>(1 + rng() % 255);
                }
        }
        ColourBand band{};
        band.width = w;
        // Each row pointer addresses the first pixel in reading order. In a mirrored row that is
        // the last one in memory: for w = 57 at 24 bits it lies 56 * 3 = 168 bytes in. Entries
        // past shape.rows stay null from the initializer above.
        for (unsigned r = 0; r < shape.rows; ++r)
            band.rows[r] = image.row(r) + (mirrored ? size_t{w - 1} * (depth / 8) : 0);
        const auto room = static_cast<uint32_t>(colourBandFastRoom(shape, w));
        // Runs one path into one writer. The batches are created anew on each call, so no state
        // passes from one path to the next and a mismatch belongs to the path just run.
        const auto code = [&](BandPath path, test::TwinWriter& out) {
            if (is22) {
                Method22Batches batches;
                encodeMethod22Band(depth, mirrored, swapped, variant, path, out.writer, band, batches);
            } else {
                Method21Batches batches;
                encodeMethod21Band(depth, mirrored, swapped, path, out.writer, band, batches);
            }
        };
        // Coded once per trial and compared with each vector path. Both writers get the same room.
        test::TwinWriter exact(room);
        code(BandPath::kExact, exact);
        for (const BandPath path : vectorPaths) {
            test::TwinWriter fast(room);
            code(path, fast);
            ASSERT_TRUE(test::sameBits(exact, fast))
                << "trial " << trial << " width " << w << " path " << static_cast<int>(path);
        }
    }
}

// A band of sharp-edged runs of 0 and 255 after 7 pending bits: its first
// block takes the count from 0 to 16 with long codes for its DC difference
// and positions 1 to 3, 57 bits that the vector coders once put at once
// after the 7, overflowing the 64-bit accumulator.
TEST(ColourBands, FastBandMatchesExactOnALongFirstPut) {
    // 57 pixels of 3 bytes take 171 bytes, padded to a pitch of 172. The runs add up to 1376 = 172
    // * 8 bytes, and they cross row ends and padding bytes freely.
    constexpr uint32_t kWidth = 57, kPitch = 172;
    constexpr uint16_t kRuns[] = {30, 37, 62, 9,  41, 47, 56, 28, 28, 39, 32, 6,  24, 34, 50, 47, 8,  27, 23, 56,
                                  41, 64, 12, 43, 38, 34, 50, 39, 51, 39, 33, 24, 26, 9,  51, 34, 16, 64, 2,  22};
    std::vector<uint8_t> bits;
    uint8_t value = 255;
    for (const uint16_t run : kRuns) {
        bits.insert(bits.end(), run, value);
        // Flips between 255 and 0, so neighbouring runs always differ by the full range.
        value = static_cast<uint8_t>(~value);
    }
    // The row pointers below step through `bits` by the pitch, so editing a run length without
    // keeping the total would make them read past the end.
    ASSERT_EQ(bits.size(), size_t{kPitch} * kMethod22Shape.rows);
    ColourBand band{};
    band.width = kWidth;
    for (unsigned r = 0; r < kMethod22Shape.rows; ++r) band.rows[r] = bits.data() + size_t{r} * kPitch;
    std::vector<BandPath> paths = {BandPath::kVector};
    if (detectCpuFeatures().avx2) paths.push_back(BandPath::kVectorAvx2);
    const auto room = static_cast<uint32_t>(colourBandFastRoom(kMethod22Shape, kWidth)) + 8;
    const auto code = [&](BandPath path, test::TwinWriter& out) {
        Method22Batches batches;
        encodeMethod22Band(24, false, false, 0, path, out.writer, band, batches);
    };
    // Both writers must start with the same 7 pending bits. Without them the first put would begin
    // at bit 0, and the case this test is for would not arise.
    test::TwinWriter exact(room, 30, 7);
    code(BandPath::kExact, exact);
    for (const BandPath path : paths) {
        test::TwinWriter fast(room, 30, 7);
        code(path, fast);
        EXPECT_TRUE(test::sameBits(exact, fast)) << "path " << static_cast<int>(path);
    }
}

// Random rectangles of random images in every combination of method,
// variant, depth, colour order, entry point, row order and mirroring:
// every row order gives the same bytes, a mirrored call gives exactly the
// bytes of the image with each row reversed, and the decoder consumes
// exactly the bytes written.
TEST(ColourBands, RoundTripsRandomRectangles) {
    std::mt19937 rng(213);
    for (int trial = 0; trial < 240; ++trial) {
        const uint32_t method = trial % 2 ? 22 : 21, depth = trial % 4 < 2 ? 24 : 32;
        // Method 22 stays within 0 to 2, as a higher variant returns 0 and would fail the trial.
        // Method 21 may draw 3 as well.
        const uint32_t variant = method == 22 ? rng() % 3 : rng() % 4;
        const uint32_t bw = 1 + rng() % 150, bh = 1 + rng() % 26;
        const test::Image image = trial % 5 == 0 ? test::makeTestPage(depth, bw, bh)
                                                    : test::makeRandomImage(rng, bw, bh, depth);
        const Rect rect = test::randomRect(rng, bw, bh);
        CallOptions call;
        call.options = rng() % 3;  // 1 swaps the colour order; 0 and 2 do not
        const bool swapped = call.options == 1;
        call.entry = static_cast<Entry>(rng() % 4);
        // Mirroring is only asked for with the two bits entries; for the others it stays false.
        call.mirrored = (call.entry == Entry::bitsTopDown || call.entry == Entry::bitsBottomUp) && rng() % 2;
        std::vector<uint8_t> out, reference;
        const int32_t n = test::compressRect(typeOf(method, variant), image, rect, call, out);
        ASSERT_GT(n, 0) << "trial " << trial;

        // The same pixels as a plain top-down image of their own.
        std::vector<uint8_t> samples = test::cropSamples(image, rect.x, rect.y, rect.width, rect.height);
        if (call.mirrored) samples = test::mirrorRows(samples, rect.width, rect.height, depth / 8);
        const test::Image plain = test::imageFromSamples(samples, rect.width, rect.height, depth);
        // Only the colour order is carried over. Entry point and mirroring keep their defaults,
        // because the samples have already been cropped and reversed by hand.
        CallOptions plainCall;
        plainCall.options = call.options;
        ASSERT_EQ(test::compressRect(typeOf(method, variant), plain, {0, 0, rect.width, rect.height}, plainCall,
                                        reference), n) << "trial " << trial;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, reference.begin())) << "trial " << trial;

        // Pixel values are not compared here, as the methods are lossy. The test checks that the
        // decoder accepts the stream, uses all of it and returns 3 bytes per pixel, also for
        // 32-bit input. ReconstructionFidelity measures the values.
        const auto decoded = decodeStream(method, variant, out, n, rect.width, rect.height, swapped);
        ASSERT_TRUE(decoded.ok()) << decode::describe(decoded.error) << " trial " << trial;
        EXPECT_EQ(decoded.consumed, static_cast<size_t>(n));
        EXPECT_EQ(decoded.data.size(), size_t{rect.width} * rect.height * 3);
    }
}

// Fidelity on the 24-bit test page: the whole page and its smooth regions
// (colour gradient, photo-like area), both colour orders.
TEST(ColourBands, ReconstructionFidelity) {
    const test::Image page = test::makeTestPage(24, 1240, 1754);
    struct Region {
        const char* name;
        Rect rect;
    };
    const Region regions[] = {
        {"page", {0, 0, 1240, 1754}},
        {"colour gradient", {120, 745, 1000, 130}},
        {"photo", {120, 1140, 720, 420}},
    };
    struct Setting {
        uint32_t method, variant;
        // Indexed like `regions`, so the two lists must keep the same order.
        double floor[3];  // dB per region
    };
    // The floors for method 22 do not rise with the variant: on the photo they go from 39.5 to 35
    // to 33.
    const Setting settings[] = {
        {21, 0, {46, 48, 40}},
        {22, 0, {33, 47, 39.5}},
        {22, 1, {32.5, 47, 35}},
        {22, 2, {32, 47, 33}},
    };
    for (unsigned i = 0; i < 3; ++i) {
        const Region& region = regions[i];
        const std::vector<uint8_t> source =
            test::cropSamples(page, region.rect.x, region.rect.y, region.rect.width, region.rect.height);
        for (const Setting& s : settings) {
            // Both colour orders are held to the same source and the same floor, so the decoder
            // must undo the swap and return the bytes in the order of the input.
            for (uint32_t options : {0u, 1u}) {
                CallOptions call;
                call.options = options;
                std::vector<uint8_t> out;
                const int32_t n = test::compressRect(typeOf(s.method, s.variant), page, region.rect, call, out);
                ASSERT_GT(n, 0);
                const auto decoded = decodeStream(s.method, s.variant, out, n, region.rect.width, region.rect.height,
                                                  options == 1);
                ASSERT_TRUE(decoded.ok());
                const double db = test::psnr(source, decoded.data);
                // Prints one line per region and setting. The source has 3 bytes per pixel, so
                // source.size() / 3 is the pixel count and the last figure is bits per pixel.
                if (options == 0)
                    std::printf("%s method %u variant %u: %.2f dB, %d bytes (%.3f bpp)\n", region.name, s.method,
                                s.variant, db, n, 8.0 * n / (source.size() / 3));
                EXPECT_GE(db, s.floor[i]) << region.name << " method " << s.method << " variant " << s.variant;
            }
        }
    }
}

// Separates the two errors: a valid stream that ends early is truncated, while a complete one
// whose header contradicts the expected band is malformed.
TEST(ColourBands, DecoderReportsTruncationAndMalformedHeaders) {
    std::mt19937 rng(214);
    const test::Image image = test::makeRandomImage(rng, 21, 19, 24);
    for (uint32_t method : {21u, 22u}) {
        std::vector<uint8_t> out;
        const int32_t n = test::compressRect(typeOf(method, 0), image, {0, 0, 21, 19}, CallOptions{}, out);
        // Makes sure that the header bytes changed below exist and that data follows them.
        ASSERT_GT(n, 16);
        // Passes the cut as the stream length. 19 rows make several bands, so the cuts fall inside
        // headers, inside data and exactly between records, and each must be reported as
        // truncated.
        for (int32_t cut = 0; cut < n; ++cut)
            EXPECT_EQ(decodeStream(method, 0, out, cut, 21, 19, false).error, decode::DecodeError::truncated)
                << method << " cut " << cut;
        for (unsigned byte : {3u, 5u, 7u}) {  // length, width, rows of the first band
            std::vector<uint8_t> bad = out;
            // Flips the lowest bit of a field's low byte, in a fresh copy so that only one field
            // is wrong. The width 21 becomes 20, for example, and the length is off by one.
            bad[byte] ^= 0x01;
            EXPECT_EQ(decodeStream(method, 0, bad, n, 21, 19, false).error, decode::DecodeError::malformed)
                << method << " byte " << byte;
        }
    }
}

}  // namespace
}  // namespace zv
