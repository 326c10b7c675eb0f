// Method 20: worked streams, the coded-or-raw decision at its boundary, the
// capacity rule, the fast row coder against the exact one, round trips
// through the decoder, and the decoder's own checks.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

#include "compress_call.h"
#include "decode/method20_decoder.h"
#include "huffman/code_table.h"
#include "huffman/method20.h"
#include "test_page.h"
#include "twin_writer.h"
#include "zvrpak.h"

namespace zv {
namespace {

constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN_RGB, 0);
constexpr uint8_t kCanary = 0xEE;  // what compressRect lays after outputSize

using Bytes = std::vector<uint8_t>;

using test::Entry;
using Call = test::CallOptions;

// Compresses the rectangle (x, y, w, h) of `image` (rows top first, as
// displayed) into `out`, which gets `outputSize` bytes plus a canary tail.
int32_t compress(const test::Image& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Call call,
                 uint32_t outputSize, Bytes& out) {
    call.outputSize = outputSize;
    return test::compressRect(kType, image, {x, y, w, h}, call, out);
}

// Pixel bytes 0, 1, 2 of the rectangle in reading order: what the decoder returns.
Bytes readingOrderSamples(const test::Image& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          bool mirrored) {
    const uint32_t pixelBytes = image.bitsPerPixel / 8;
    Bytes samples;
    samples.reserve(size_t{w} * h * 3);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t i = 0; i < w; ++i) {
            const uint8_t* p = image.row(y + r) + size_t{x + (mirrored ? w - 1 - i : i)} * pixelBytes;
            samples.insert(samples.end(), p, p + 3);
        }
    return samples;
}

// An image whose pixels, read in reading order, are `samples` (3 per pixel).
// Byte 3 of 32-bit pixels is junk, since it is never sent.
test::Image imageInReadingOrder(std::mt19937& rng, const Bytes& samples, uint32_t w, uint32_t h,
                                   uint32_t bpp, bool mirrored) {
    test::Image image = test::makeImage(w, h, bpp);
    const uint32_t pixelBytes = bpp / 8;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t i = 0; i < w; ++i) {
            uint8_t* p = image.row(r) + size_t{mirrored ? w - 1 - i : i} * pixelBytes;
            for (unsigned b = 0; b < 3; ++b) p[b] = samples[(size_t{r} * w + i) * 3 + b];
            if (pixelBytes == 4) p[3] = static_cast<uint8_t>(rng());
        }
    return image;
}

struct Record {
    uint32_t length, width, rows, tag;
};

// The record headers of a well-formed stream.
std::vector<Record> records(const uint8_t* stream, size_t length) {
    std::vector<Record> list;
    for (size_t pos = 0; pos + 10 <= length;) {
        const uint8_t* p = stream + pos;
        const Record r{uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3],
                       uint32_t{p[4]} << 8 | p[5], uint32_t{p[6]} << 8 | p[7], uint32_t{p[8]} << 8 | p[9]};
        if (r.length < 10) break;
        list.push_back(r);
        pos += r.length;
    }
    return list;
}

TEST(Method20, WorkedStreams) {
    struct Case {
        const char* name;
        uint32_t bpp, width, height;
        Bytes pixels;  // memory order, rows packed
        Call call;
        size_t length;
        Bytes prefix;  // the first bytes of the stream
    };
    const Bytes rec0 = {0, 0, 0, 0x0E, 0, 2, 0, 2, 0, 0x20, 0x3F, 0xCE, 0x1B, 0x03};
    Bytes alike = rec0;
    for (int n : {1, 2}) {
        Bytes r = rec0;
        r[9] = static_cast<uint8_t>(0x20 + n);
        alike.insert(alike.end(), r.begin(), r.end());
    }
    const Case cases[] = {
        {"one pixel: plane 0 coded, 1 and 2 raw", 24, 1, 1, {10, 20, 30}, {}, 33,
         {0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x20, 0x3B, 0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x01, 0x14,
          0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x02, 0x1E}},
        {"options 1 reverses the plane numbers", 24, 1, 1, {10, 20, 30}, {Entry::bitsTopDown, false, 1}, 33,
         {0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x22, 0x3B, 0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x01, 0x14,
          0, 0, 0, 0x0B, 0, 1, 0, 1, 0, 0x00, 0x1E}},
        {"32 bpp alike pixels, byte 3 never sent", 32, 2, 2,
         {100, 100, 100, 7, 100, 100, 100, 7, 100, 100, 100, 7, 100, 100, 100, 7}, {}, 42, alike},
        {"raw, tie stays coded, raw", 24, 3, 1, {0, 255, 0, 128, 0, 128, 1, 200, 77}, {}, 39,
         {0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x00, 0x00, 0x80, 0x01, 0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x21, 0xD6, 0x3B,
          0x00, 0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x02, 0x00, 0x80, 0x4D}},
        {"two pixels", 24, 2, 1, {1, 2, 3, 4, 5, 6}, {}, 35, {}},
        {"two pixels mirrored", 24, 2, 1, {1, 2, 3, 4, 5, 6}, {Entry::bitsTopDown, true, 0}, 36,
         {0, 0, 0, 0x0C, 0, 2, 0, 1, 0, 0x20, 0xAD, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Image image = test::makeImage(c.width, c.height, c.bpp);
        const size_t rowBytes = size_t{c.width} * c.bpp / 8;
        for (uint32_t r = 0; r < c.height; ++r)
            std::copy_n(c.pixels.begin() + static_cast<ptrdiff_t>(r * rowBytes), rowBytes, image.row(r));
        Bytes out;
        const auto length = static_cast<uint32_t>(c.length);
        // Success needs one byte more than the stream.
        EXPECT_EQ(compress(image, 0, 0, c.width, c.height, c.call, length, out), 0);
        ASSERT_EQ(compress(image, 0, 0, c.width, c.height, c.call, length + 1, out), static_cast<int32_t>(length));
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.begin()));
    }
}

TEST(Method20, BandsWidthsAndDepths) {
    std::mt19937 rng(20);
    // Bands of 4 rows; the last band holds the rest.
    for (const auto& [height, rowsList] : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
             {4, {4}}, {5, {4, 1}}, {7, {4, 3}}, {9, {4, 4, 1}}, {2, {2}}}) {
        const test::Image image = test::makeRandomImage(rng, 300, height, 24);
        Bytes out;
        const int32_t n = compress(image, 0, 0, 300, height, {}, 1 << 20, out);
        ASSERT_GT(n, 0);
        const std::vector<Record> list = records(out.data(), static_cast<size_t>(n));
        ASSERT_EQ(list.size(), rowsList.size() * 3) << "height " << height;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].rows, rowsList[i / 3]);
            EXPECT_EQ(list[i].width, 300u);  // bytes 01 2C
            EXPECT_EQ(list[i].tag & ~kCodedPlaneTag, i % 3);
        }
    }
    Bytes out;
    for (uint32_t bpp : {1u, 4u, 8u, 16u}) {
        const test::Image image = test::makeRandomImage(rng, 8, 8, bpp);
        EXPECT_EQ(compress(image, 0, 0, 8, 8, {}, 4096, out), 0) << bpp;
        EXPECT_EQ(out[0], kCanary) << "wrote for an unsupported depth";
    }
}

// Prediction symbols by code length, to build planes of a chosen coded size.
std::vector<uint8_t> symbolsOfLength(unsigned low, unsigned high) {
    std::vector<uint8_t> symbols;
    for (unsigned s = 0; s < 256; ++s)
        if (kMethod20Codes.lengths[s] >= low && kMethod20Codes.lengths[s] <= high)
            symbols.push_back(static_cast<uint8_t>(s));
    return symbols;
}

// Samples whose symbols in each record come from a chosen code-length class,
// so each record's coded size against its raw size is known.
enum class Size { shorter, tie, tieLessOneBit, overByOneBit, longer };

Bytes samplesOfSizes(std::mt19937& rng, uint32_t w, uint32_t h, std::vector<Size>& classes) {
    static const std::vector<uint8_t> shortCodes = symbolsOfLength(2, 7), eight = symbolsOfLength(8, 8),
                                      seven = symbolsOfLength(7, 7), nine = symbolsOfLength(9, 9),
                                      longCodes = symbolsOfLength(9, 12);
    auto pick = [&](const std::vector<uint8_t>& set) { return set[rng() % set.size()]; };
    Bytes samples(size_t{w} * h * 3);
    classes.clear();
    for (uint32_t top = 0; top < h; top += 4) {
        const uint32_t rows = std::min(4u, h - top);
        for (unsigned plane = 0; plane < 3; ++plane) {
            const auto size = static_cast<Size>(rng() % 5);
            classes.push_back(size);
            const uint32_t odd = static_cast<uint32_t>(rng() % (rows * w));  // the one symbol that differs
            for (uint32_t r = 0; r < rows; ++r) {
                unsigned left = 0;
                for (uint32_t x = 0; x < w; ++x) {
                    const bool isOdd = r * w + x == odd;
                    uint8_t symbol = 0;
                    switch (size) {
                        case Size::shorter: symbol = pick(shortCodes); break;
                        case Size::tie: symbol = pick(eight); break;
                        case Size::tieLessOneBit: symbol = pick(isOdd ? seven : eight); break;
                        case Size::overByOneBit: symbol = pick(isOdd ? nine : eight); break;
                        case Size::longer: symbol = pick(longCodes); break;
                    }
                    const size_t at = ((size_t{top} + r) * w + x) * 3 + plane;
                    const unsigned predictor = r == 0 ? left : (left + samples[at - size_t{w} * 3]) / 2;
                    samples[at] = static_cast<uint8_t>(predictor + symbol);
                    left = samples[at];
                }
            }
        }
    }
    return samples;
}

// Records come out coded exactly when the coded data is no longer than the
// raw data: shorter and tied planes coded (a tie at exactly the raw size),
// one bit over the raw size and beyond raw.
TEST(Method20, CodedOrRawDecision) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 120; ++trial) {
        const uint32_t w = 1 + rng() % 50, h = 1 + rng() % 12;
        const uint32_t bpp = rng() % 2 ? 24 : 32;
        const Call call{rng() % 2 ? Entry::bitsTopDown : Entry::dibBottomUp, false, static_cast<uint32_t>(rng() % 2)};
        Call mirroredCall = call;
        mirroredCall.entry = Entry::bitsBottomUp;
        mirroredCall.mirrored = rng() % 2 == 0;
        std::vector<Size> classes;
        const Bytes samples = samplesOfSizes(rng, w, h, classes);
        for (const Call& c : {call, mirroredCall}) {
            const test::Image image = imageInReadingOrder(rng, samples, w, h, bpp, c.mirrored);
            Bytes out;
            const int32_t n = compress(image, 0, 0, w, h, c, 1 << 16, out);
            ASSERT_GT(n, 0);
            const std::vector<Record> list = records(out.data(), static_cast<size_t>(n));
            ASSERT_EQ(list.size(), classes.size());
            const PlaneOrder order = planeOrderFor(c.options);
            for (size_t i = 0; i < list.size(); ++i) {
                const uint32_t raw = list[i].rows * w + 10;
                const bool coded = classes[i] != Size::overByOneBit && classes[i] != Size::longer;
                EXPECT_EQ(list[i].tag, order.number[i % 3] | (coded ? kCodedPlaneTag : 0u)) << "record " << i;
                if (classes[i] == Size::tie || classes[i] == Size::tieLessOneBit || !coded) {
                    EXPECT_EQ(list[i].length, raw) << "record " << i;
                }
            }
            const auto dec = decode::decodeMethod20(out.data(), static_cast<size_t>(n), w, h, c.options);
            ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
            ASSERT_EQ(dec.data, samples);
        }
    }
}

// Every capacity from 0 to the length + 2: the call succeeds exactly when
// outputSize exceeds the stream length, then with the same bytes, and never
// writes past outputSize. Tight capacities take the exact path, so this also
// holds it against the fast one.
TEST(Method20, CapacitySweep) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 30; ++trial) {
        const uint32_t w = 1 + rng() % 40, h = 1 + rng() % 9;
        const uint32_t bpp = trial % 2 ? 24 : 32;
        test::Image image;
        if (trial % 3 == 2) {
            std::vector<Size> classes;
            image = imageInReadingOrder(rng, samplesOfSizes(rng, w, h, classes), w, h, bpp, false);
        } else {
            image = test::makeRandomImage(rng, w, h, bpp);
        }
        const Call call{static_cast<Entry>(rng() % 4), false, static_cast<uint32_t>(rng() % 2)};
        Bytes full;
        const int32_t length = compress(image, 0, 0, w, h, call, 1 << 16, full);
        ASSERT_GT(length, 0);
        for (uint32_t size = 0; size <= static_cast<uint32_t>(length) + 2; ++size) {
            Bytes out;
            const int32_t n = compress(image, 0, 0, w, h, call, size, out);
            ASSERT_EQ(n > 0, size > static_cast<uint32_t>(length)) << "size " << size << " length " << length;
            if (n > 0) {
                ASSERT_EQ(n, length);
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, full.begin())) << "size " << size;
            }
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << "wrote past " << size;
        }
    }
}

// Two rows of flat stretches: runs of one pixel, each next pixel differing
// from the last in one byte (byte 3 of 32-bit pixels included, which is not
// part of the image), the second row a copy of the first with a few bytes
// changed.
test::Image makeFlatRows(std::mt19937& rng, uint32_t w, uint32_t bpp) {
    test::Image image = test::makeImage(w, 2, bpp);
    const uint32_t pixelBytes = bpp / 8;
    std::array<uint8_t, 4> pixel{};
    for (auto& b : pixel) b = static_cast<uint8_t>(rng());
    for (uint32_t x = 0; x < w;) {
        for (uint32_t n = 1 + rng() % 40; n > 0 && x < w; --n, ++x)
            std::copy_n(pixel.begin(), pixelBytes, image.row(0) + size_t{x} * pixelBytes);
        pixel[rng() % pixelBytes] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    std::copy_n(image.row(0), image.rowBytes(), image.row(1));
    for (uint32_t n = rng() % 6; n > 0; --n)
        image.row(1)[rng() % image.rowBytes()] ^= static_cast<uint8_t>(1 + rng() % 255);
    return image;
}

// Both row coders write the same bits as one symbol at a time through
// putBits, for both predictors, every pixel step, any bits left pending
// before the row, and noisy as well as flat content.
TEST(Method20, RowCodersMatchSymbolBySymbol) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t w = 1 + rng() % 500;
        const uint32_t bpp = rng() % 2 ? 24 : 32;
        const test::Image image = trial % 2 ? makeFlatRows(rng, w, bpp) : test::makeRandomImage(rng, w, 2, bpp);
        const ptrdiff_t pixelBytes = bpp / 8;
        const bool mirrored = rng() % 2;
        const ptrdiff_t step = mirrored ? -pixelBytes : pixelBytes;
        const ptrdiff_t first = mirrored ? (static_cast<ptrdiff_t>(w) - 1) * pixelBytes : 0;
        const unsigned plane = rng() % 3;
        const bool hasUp = rng() % 2;
        // Row 1 below row 0, or row 0 alone.
        const uint8_t* row = image.row(hasUp ? 1 : 0) + first;
        const uint8_t* up = hasUp ? image.row(0) + first : nullptr;

        const auto room = static_cast<uint32_t>(fastPlaneRowRoom(w));
        const unsigned pending = rng() % 8;
        test::TwinWriter reference(room, 0x2B, pending), exact(room, 0x2B, pending), fast(room, 0x2B, pending);
        unsigned left = 0;
        for (uint32_t x = 0; x < w; ++x) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(x) * step + plane;
            const unsigned predictor = up ? (left + up[at]) / 2 : left;
            const auto symbol = static_cast<uint8_t>(row[at] - predictor);
            reference.writer.putBits(kMethod20Codes.codes[symbol], kMethod20Codes.lengths[symbol]);
            left = row[at];
        }
        codePlaneRowExact(exact.writer, row, up, step, plane, w);
        codePlaneRowFast(fast.writer, row, up, step, plane, w);
        ASSERT_TRUE(test::sameBits(reference, exact)) << "width " << w;
        ASSERT_TRUE(test::sameBits(reference, fast)) << "width " << w;
    }
}

// Random rectangles of random and page-like images through both entry
// points, both row orders, mirrored rows, both depths and both colour
// orders, decoded back; a few rows wider than 65535, where recordWidth wraps.
TEST(Method20, RoundTripsRandomRectangles) {
    std::mt19937 rng(24);
    unsigned coded = 0, raw = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const bool wide = trial % 75 == 0;
        const uint32_t bw = wide ? 65535 + rng() % 3000 : 1 + rng() % 300;
        const uint32_t bh = wide ? 1 + rng() % 6 : 1 + rng() % 40;
        const uint32_t bpp = rng() % 2 ? 24 : 32;
        const test::Image image = rng() % 4 == 0 ? test::makeTestPage(bpp, bw, bh)
                                                    : test::makeRandomImage(rng, bw, bh, bpp);
        const uint32_t x = wide ? rng() % 8 : rng() % bw, y = rng() % bh;
        const uint32_t w = wide ? bw - x : 1 + rng() % (bw - x), h = 1 + rng() % (bh - y);
        Call call{static_cast<Entry>(trial % 4), false, static_cast<uint32_t>(rng() % 3)};
        call.mirrored = (call.entry == Entry::bitsTopDown || call.entry == Entry::bitsBottomUp) && rng() % 2;

        Bytes out;
        const int32_t n = compress(image, x, y, w, h, call, w * h * 4 + 1024, out);
        ASSERT_GT(n, 0) << "trial " << trial;
        for (const Record& r : records(out.data(), static_cast<size_t>(n))) {
            ASSERT_EQ(r.width, w & 0xFFFF);
            (r.tag & kCodedPlaneTag ? coded : raw)++;
        }
        const auto dec = decode::decodeMethod20(out.data(), static_cast<size_t>(n), w, h, call.options);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error) << " trial " << trial;
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, readingOrderSamples(image, x, y, w, h, call.mirrored))
            << "trial " << trial << " entry " << static_cast<int>(call.entry) << " mirrored " << call.mirrored;
    }
    EXPECT_GT(coded, 100u);
    EXPECT_GT(raw, 100u);
}

TEST(Method20, DecoderRejectsTruncatedAndMalformedStreams) {
    std::mt19937 rng(25);
    const test::Image image = test::makeRandomImage(rng, 9, 6, 24);
    Bytes out;
    const int32_t n = compress(image, 0, 0, 9, 6, {}, 4096, out);
    ASSERT_GT(n, 0);
    const Bytes stream(out.begin(), out.begin() + n);
    const std::vector<Record> list = records(stream.data(), stream.size());
    ASSERT_EQ(list.size(), 6u);
    ASSERT_TRUE(decode::decodeMethod20(stream.data(), stream.size(), 9, 6, 0).ok());

    for (size_t cut = 0; cut < stream.size(); ++cut) {
        const auto dec = decode::decodeMethod20(stream.data(), cut, 9, 6, 0);
        EXPECT_EQ(dec.error, decode::DecodeError::truncated) << "cut " << cut;
    }

    // Header fields that do not match the record expected next. Offsets are
    // into the second band's first record (rows 2, plane 0).
    const size_t second = list[0].length + list[1].length + list[2].length;
    struct Corruption {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const bool firstCoded = (list[3].tag & kCodedPlaneTag) != 0;
    const Corruption corruptions[] = {
        {"width", second + 5, 10},
        {"rows", second + 7, 4},
        {"plane", second + 9, static_cast<uint8_t>(list[3].tag ^ 1)},
        {"plane tag high byte", second + 8, 1},
        {"coded flag", second + 9, static_cast<uint8_t>(list[3].tag ^ kCodedPlaneTag)},
        {"length", second + 3, static_cast<uint8_t>(list[3].length + 1)},
        {"length below header", second + 3, 9},
    };
    for (const Corruption& c : corruptions) {
        Bytes bad = stream;
        bad[c.offset] = c.value;
        const auto dec = decode::decodeMethod20(bad.data(), bad.size(), 9, 6, 0);
        EXPECT_EQ(dec.error, decode::DecodeError::malformed) << c.name << (firstCoded ? " (coded)" : " (raw)");
    }
    // Plane numbers of the other colour order, and a height the stream does not hold.
    EXPECT_EQ(decode::decodeMethod20(stream.data(), stream.size(), 9, 6, 1).error, decode::DecodeError::malformed);
    EXPECT_EQ(decode::decodeMethod20(stream.data(), stream.size(), 9, 5, 0).error, decode::DecodeError::malformed);
    const size_t firstBand = second;
    EXPECT_TRUE(decode::decodeMethod20(stream.data(), firstBand, 9, 4, 0).ok());
    EXPECT_EQ(decode::decodeMethod20(stream.data(), firstBand, 9, 8, 0).error, decode::DecodeError::truncated);
    EXPECT_EQ(decode::decodeMethod20(stream.data(), stream.size(), 0, 6, 0).error,
              decode::DecodeError::invalidArgument);
}

// Damaged streams, decoded in a buffer of exactly their length (the
// sanitizers catch any read past it), give an error or a complete picture.
TEST(Method20, DecoderSurvivesDamagedStreams) {
    std::mt19937 rng(26);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t w = 1 + rng() % 30, h = 1 + rng() % 10;
        const test::Image image = test::makeRandomImage(rng, w, h, 24);
        Bytes out;
        const int32_t n = compress(image, 0, 0, w, h, {}, 1 << 16, out);
        ASSERT_GT(n, 0);
        Bytes damaged(out.begin(), out.begin() + n);
        for (uint32_t k = 1 + rng() % 3; k > 0; --k)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
        const Bytes exact(damaged.begin(), damaged.end());  // allocated at exactly its length
        const auto dec = decode::decodeMethod20(exact.data(), exact.size(), w, h, 0);
        if (dec.ok()) {
            EXPECT_EQ(dec.data.size(), size_t{w} * h * 3);
            EXPECT_LE(dec.consumed, exact.size());
        } else {
            EXPECT_TRUE(dec.data.empty());
        }
    }
}

TEST(Method20, DecoderRejectsBadCodedData) {
    // One pixel 0, 0, 0: three coded records of one byte (code 00, padded).
    const Bytes good = {0, 0, 0, 11, 0, 1, 0, 1, 0, 0x20, 0x00, 0, 0, 0, 11, 0, 1, 0, 1, 0, 0x21, 0x00,
                        0, 0, 0, 11, 0, 1, 0, 1, 0, 0x22, 0x00};
    ASSERT_TRUE(decode::decodeMethod20(good.data(), good.size(), 1, 1, 0).ok());
    Bytes padding = good;
    padding[10] = 0x04;  // a padding bit set
    EXPECT_EQ(decode::decodeMethod20(padding.data(), padding.size(), 1, 1, 0).error, decode::DecodeError::malformed);
    // A coded record of two pixels whose data runs out after one code.
    const Bytes shortData = {0, 0, 0, 11, 0, 2, 0, 1, 0, 0x20, 0xFF};
    EXPECT_EQ(decode::decodeMethod20(shortData.data(), shortData.size(), 2, 1, 0).error,
              decode::DecodeError::malformed);
}

}  // namespace
}  // namespace zv
