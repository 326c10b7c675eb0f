// The method-240 encoders and the run-length expanders against the plain
// models of tests/support/rle_reference: stream bytes and results of the
// encoders on random images at every capacity that matters, and results and
// whole destination canvases of the expanders on random, mutated and
// truncated streams with random rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "guard_page.h"
#include "rle_reference.h"
#include "zvrpak.h"

namespace zv::test {
namespace {

namespace ref = reference;

constexpr uint32_t kRle240 = ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0);

std::string hex(const uint8_t* bytes, size_t count, size_t limit = 96) {
    std::string text;
    char buffer[4];
    for (size_t i = 0; i < count && i < limit; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X ", bytes[i]);
        text += buffer;
    }
    if (count > limit) text += "... (" + std::to_string(count) + " bytes)";
    return text;
}
std::string hex(const std::vector<uint8_t>& bytes, size_t limit = 96) {
    return hex(bytes.data(), bytes.size(), limit);
}

// ============================================================ reference
// The models themselves reproduce the worked streams of the formats, so a
// disagreement below points at the library, not at the model.

struct EncodeExample {
    uint32_t bitsPerPixel;
    uint32_t bitOffset;
    std::vector<uint8_t> pixels;  // one row, one value per pixel
    std::vector<uint8_t> stream;
};

std::vector<uint8_t> packRow(const std::vector<uint8_t>& pixels, uint32_t bitsPerPixel,
                             uint32_t bitOffset) {
    if (bitsPerPixel == 8) return pixels;
    const size_t first = bitOffset != 0 ? 1 : 0;
    std::vector<uint8_t> row((first + pixels.size() + 1) / 2 + 1, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const size_t j = first + i;
        row[j / 2] |= static_cast<uint8_t>(j % 2 == 0 ? pixels[i] << 4 : pixels[i]);
    }
    return row;
}

TEST(RleReference, EncoderModelReproducesWorkedStreams) {
    std::vector<uint8_t> ramp259;
    for (int i = 0; i < 256; ++i) ramp259.push_back(static_cast<uint8_t>(i));
    ramp259.insert(ramp259.end(), {0, 0, 0});
    std::vector<uint8_t> ramp259Stream = {0x00, 0xFF};
    for (int i = 0; i < 255; ++i) ramp259Stream.push_back(static_cast<uint8_t>(i));
    ramp259Stream.insert(ramp259Stream.end(), {0x00, 0x01, 0xFF, 0x03, 0x00, 0x00, 0x01});
    std::vector<uint8_t> alternating300(300), flat300(300, 5);
    for (size_t i = 0; i < 300; ++i) alternating300[i] = i % 2 == 0 ? 1 : 2;

    const std::vector<EncodeExample> examples = {
        {8, 0, {1, 2, 3, 3, 3, 4, 5, 5, 6, 7, 7, 7, 7, 8, 9, 10},
         {0x01, 0x01, 0x01, 0x02, 0x03, 0x03, 0x01, 0x04, 0x02, 0x05, 0x01,
          0x06, 0x04, 0x07, 0x00, 0x03, 0x08, 0x09, 0x0A, 0x00, 0x00, 0x01}},
        {8, 0, {7}, {0x01, 0x07, 0x00, 0x01}},
        {8, 0, {1, 2, 3, 3, 4}, {0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x01, 0x04, 0x00, 0x01}},
        {8, 0, {1, 2, 3, 4, 5}, {0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x01}},
        {8, 0, ramp259, ramp259Stream},
        {8, 0, std::vector<uint8_t>(600, 0x42), {0xFF, 0x42, 0xFF, 0x42, 0x5A, 0x42, 0x00, 0x01}},
        {4, 0, {1, 2, 1, 3}, {0x03, 0x12, 0x01, 0x30, 0x00, 0x01}},
        {4, 0, {1, 1, 1, 1, 2, 2}, {0x04, 0x11, 0x02, 0x22, 0x00, 0x01}},
        {4, 0, {1, 2, 3, 4, 5, 6, 7}, {0x00, 0x07, 0x12, 0x34, 0x56, 0x70, 0x00, 0x01}},
        {4, 0, {1, 2, 3}, {0x02, 0x12, 0x01, 0x30, 0x00, 0x01}},
        {4, 0, {7}, {0x01, 0x70, 0x00, 0x01}},
        {4, 0, {7, 8}, {0x02, 0x78, 0x00, 0x01}},
        {4, 0, {3, 3, 5, 3, 5, 3, 5, 9}, {0x01, 0x30, 0x06, 0x35, 0x01, 0x90, 0x00, 0x01}},
        {4, 4, {2, 3, 4, 5, 6, 7}, {0x00, 0x06, 0x23, 0x45, 0x67, 0x00, 0x00, 0x01}},
        {4, 0, alternating300, {0xFF, 0x12, 0x2D, 0x21, 0x00, 0x01}},
        {4, 0, flat300, {0xFF, 0x55, 0x2D, 0x55, 0x00, 0x01}},
    };
    for (const EncodeExample& example : examples) {
        const std::vector<uint8_t> row = packRow(example.pixels, example.bitsPerPixel, example.bitOffset);
        ref::Rle240Source source{row.data(), 0, static_cast<uint32_t>(example.pixels.size()), 1,
                                 example.bitOffset};
        std::vector<uint8_t> stream;
        const auto length = static_cast<uint32_t>(example.stream.size());
        auto encode = [&](uint32_t outputSize) {
            return example.bitsPerPixel == 8 ? ref::encodeRle8(source, outputSize, stream)
                                             : ref::encodeRle4(source, outputSize, stream);
        };
        EXPECT_EQ(encode(length + 1), static_cast<int32_t>(length)) << hex(example.pixels);
        EXPECT_EQ(stream, example.stream) << hex(example.pixels);
        EXPECT_EQ(encode(length), 0) << hex(example.pixels);
    }
    // Two rows of 1 1.
    const std::vector<uint8_t> rows = {1, 1, 0, 0, 1, 1, 0, 0};
    std::vector<uint8_t> stream;
    EXPECT_EQ(ref::encodeRle8({rows.data(), 4, 2, 2, 0}, 100, stream), 8);
    EXPECT_EQ(stream, (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01}));
}

struct ExpandExample {
    const char* name;
    uint32_t compression;
    int32_t x, y, width, height, imageWidth, imageHeight;
    std::vector<uint8_t> stream;
    uint32_t rleSize;     // 0: no limit
    int32_t result;
    std::vector<uint8_t> rows;  // expected destination, top row first, pitch = row bytes
    uint8_t openLastLow;        // expected open bits in the last byte of each row
};

TEST(RleReference, ExpanderModelReproducesWorkedStreams) {
    const std::vector<ExpandExample> examples = {
        {"two lines, early ends", 1, 0, 0, 3, 2, 3, 2, {0x01, 0x05, 0x00, 0x00, 0x01, 0x07, 0x00, 0x01}, 0, 1,
         {0x07, 0x00, 0x00, 0x05, 0x00, 0x00}, 0},
        {"clipped rectangle", 1, 1, 0, 2, 2, 4, 3,
         {0x00, 0x04, 1, 2, 3, 4, 0x00, 0x00, 0x00, 0x04, 5, 6, 7, 8, 0x00, 0x00, 0x00, 0x04, 9, 10, 11,
          12, 0x00, 0x00, 0x00, 0x01},
         0, 1, {0x0A, 0x0B, 0x06, 0x07}, 0},
        {"run cut at the right edge", 1, 0, 0, 4, 1, 4, 1, {0x06, 0x07, 0x00, 0x01}, 0, 1,
         {7, 7, 7, 7}, 0},
        {"rleSize 1", 1, 0, 0, 4, 1, 4, 1, {0x03, 0x05}, 1, 0, {0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"stream ends after a run", 1, 0, 0, 4, 1, 4, 1, {0x03, 0x05}, 2, 0, {5, 5, 5, 0xEE}, 0},
        {"delta on one line", 1, 0, 0, 6, 1, 6, 1, {0x01, 0x09, 0x00, 0x02, 0x02, 0x00, 0x01, 0x08, 0x00, 0x01},
         0, 1, {9, 0, 0, 8, 0, 0}, 0},
        {"delta up one line", 1, 0, 0, 6, 2, 6, 2, {0x01, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x08, 0x00, 0x01},
         0, 1, {0, 0, 0, 8, 0, 0, 9, 0, 0, 0, 0, 0}, 0},
        {"absolute data past the size", 1, 0, 0, 4, 1, 4, 1, {0x00, 0x04, 0x01, 0x02}, 4, 0,
         {0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"4-bit absolute data of size 4", 2, 0, 0, 4, 1, 4, 1, {0x00, 0x04, 0x01, 0x02}, 4, 0, {0x01, 0x02}, 0},
        {"4-bit stream ends after a run", 2, 0, 0, 4, 1, 4, 1, {0x03, 0x05}, 2, 0, {0x05, 0x0E}, 0},
        {"4-bit run and absolute", 2, 0, 0, 5, 1, 5, 1, {0x01, 0xA0, 0x04, 0x12, 0x00, 0x01}, 0, 1,
         {0xA1, 0x21, 0x2E}, 0x0F},
        {"4-bit clipped run", 2, 1, 0, 4, 1, 6, 1, {0x06, 0x12, 0x00, 0x01}, 0, 1, {0x21, 0x21}, 0},
        {"4-bit odd absolute", 2, 0, 0, 5, 1, 5, 1, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}, 0, 1,
         {0x12, 0x34, 0x5E}, 0x0F},
        {"top row of two lines", 1, 0, 0, 2, 1, 2, 2, {0x02, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00}, 8, 1,
         {3, 3}, 0},
    };
    for (const ExpandExample& example : examples) {
        const int32_t rowBytes = example.compression == 1 ? example.width : (example.width + 1) / 2;
        std::vector<uint8_t> canvas(example.rows.size(), 0xEE);
        const ref::ExpandOutcome outcome = ref::expandBitsRle(
            example.x, example.y, example.width, example.height, example.imageWidth,
            example.imageHeight, example.compression, example.stream.data(), example.stream.size(),
            example.rleSize, {&canvas, 0}, rowBytes);
        EXPECT_EQ(outcome.result, example.result) << example.name;
        EXPECT_FALSE(outcome.readPastBuffer) << example.name;
        for (size_t i = 0; i < canvas.size(); ++i) {
            const bool lastOfRow = (i + 1) % static_cast<size_t>(rowBytes) == 0;
            const uint8_t open = lastOfRow ? example.openLastLow : 0;
            EXPECT_EQ(outcome.open[i], open) << example.name << " byte " << i;
            EXPECT_EQ(canvas[i] & ~open, example.rows[i] & ~open) << example.name << " byte " << i;
        }
    }
}

// ============================================================== encoder

// Row content built from stretches that sit on every threshold of the item
// choices: runs and literal stretches of 1 to 6 pixels and around 255, 510
// and 765, 4-bit alternating pairs, and noise over two or three values.
uint32_t pickStretch(std::mt19937& rng) {
    static constexpr uint32_t kLengths[] = {1,   2,   3,   4,   5,   6,   7,   8,   127, 128, 253, 254,
                                            255, 256, 257, 258, 259, 509, 510, 511, 512, 513, 765, 766};
    if (rng() % 3 == 0) return 1 + rng() % 12;
    return kLengths[rng() % std::size(kLengths)];
}

std::vector<uint8_t> makeEncoderRow(std::mt19937& rng, uint32_t width, uint32_t bitsPerPixel) {
    const unsigned levels = bitsPerPixel == 8 ? 256 : 16;
    std::vector<uint8_t> row;
    while (row.size() < width) {
        const uint32_t length = pickStretch(rng);
        const auto a = static_cast<uint8_t>(rng() % levels);
        auto b = static_cast<uint8_t>(rng() % levels);
        if (b == a) b = static_cast<uint8_t>((a + 1) % levels);
        auto c = static_cast<uint8_t>(rng() % levels);
        while (c == a || c == b) c = static_cast<uint8_t>((c + 1) % levels);
        switch (rng() % 6) {
            case 0:  // one value
                row.insert(row.end(), length, a);
                break;
            case 1:  // two values alternating (a run at 4 bits, literals at 8)
                for (uint32_t i = 0; i < length; ++i) row.push_back(i % 2 == 0 ? a : b);
                break;
            case 2:  // literal stretch: three values in turn never repeat at distance 1 or 2
                for (uint32_t i = 0; i < length; ++i) row.push_back(i % 3 == 0 ? a : i % 3 == 1 ? b : c);
                break;
            case 3:  // noise over few values: runs start and end everywhere
                for (uint32_t i = 0; i < length; ++i) row.push_back(rng() % 3 == 0 ? a : rng() % 2 ? b : c);
                break;
            case 4:  // random values
                for (uint32_t i = 0; i < length; ++i) row.push_back(static_cast<uint8_t>(rng() % levels));
                break;
            default:  // pairs of a value: 8-bit two-pixel runs, 4-bit a a b b
                for (uint32_t i = 0; i < length; ++i) row.push_back((i / 2) % 2 == 0 ? a : b);
                break;
        }
    }
    row.resize(width);
    return row;
}

struct EncoderCase {
    uint32_t bitsPerPixel = 8;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    ZVBitmapInfoHeader info{};
    std::vector<uint8_t> bits;

    std::string describe() const {
        std::ostringstream text;
        text << bitsPerPixel << " bpp, biWidth " << info.biWidth << ", biHeight " << info.biHeight
             << ", rectangle x " << x << " y " << y << " width " << width << " height " << height;
        return text.str();
    }
};

EncoderCase makeEncoderCase(std::mt19937& rng, uint32_t bitsPerPixel) {
    EncoderCase c;
    c.bitsPerPixel = bitsPerPixel;
    static constexpr uint32_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 255, 256, 257, 511, 766};
    c.width = rng() % 4 == 0 ? kWidths[rng() % std::size(kWidths)] : 1 + rng() % 1300;
    c.height = 1 + rng() % 3;
    // Odd x at 4 bits puts the first pixel in a low nibble.
    c.x = rng() % 5;
    c.y = rng() % 3;
    const uint32_t bitmapWidth = c.x + c.width + rng() % 4;
    const uint32_t bitmapHeight = c.y + c.height + rng() % 2;
    const uint32_t pitch = ((bitmapWidth * bitsPerPixel + 7) / 8 + 3) & ~3u;
    c.bits.assign(size_t{pitch} * bitmapHeight, 0);
    for (uint8_t& byte : c.bits) byte = static_cast<uint8_t>(rng());
    const bool bottomUp = rng() % 2 == 0;
    // The rectangle's rows, top row as displayed first.
    std::vector<uint8_t> previous;
    for (uint32_t r = 0; r < c.height; ++r) {
        const uint32_t memoryRow = bottomUp ? c.y + c.height - 1 - r : c.y + r;
        // Mostly fresh content, sometimes a repeat of the row above.
        const std::vector<uint8_t> pixels =
            (r > 0 && rng() % 4 == 0) ? previous : makeEncoderRow(rng, c.width, bitsPerPixel);
        previous = pixels;
        uint8_t* row = c.bits.data() + size_t{memoryRow} * pitch;
        for (uint32_t i = 0; i < c.width; ++i) {
            if (bitsPerPixel == 8) {
                row[c.x + i] = pixels[i];
            } else {
                const uint32_t j = c.x + i;
                uint8_t& byte = row[j / 2];
                byte = j % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | pixels[i] << 4)
                                  : static_cast<uint8_t>((byte & 0xF0) | pixels[i]);
            }
        }
    }
    c.info.biSize = sizeof(ZVBitmapInfoHeader);
    c.info.biWidth = static_cast<int32_t>(bitmapWidth);
    c.info.biHeight = bottomUp ? static_cast<int32_t>(bitmapHeight) : -static_cast<int32_t>(bitmapHeight);
    c.info.biPlanes = 1;
    c.info.biBitCount = static_cast<uint16_t>(bitsPerPixel);
    return c;
}

// Compresses with the library at `outputSize` and checks result, bytes and
// that nothing past outputSize changed. Returns false on a mismatch.
bool compareEncoder(const EncoderCase& c, uint32_t outputSize, std::string& failure) {
    std::vector<uint8_t> expected;
    const int32_t expectedResult =
        ref::compressImage240(c.x, c.y, c.width, c.height, c.info, c.bits.data(), outputSize, expected);
    constexpr size_t kCanary = 16;
    std::vector<uint8_t> output(size_t{outputSize} + kCanary, 0xA5);
    std::vector<uint8_t> workArea(static_cast<size_t>(
        std::max(ZVGetCompressBufferSize(kRle240, c.x, c.y, c.width, c.height, &c.info), 1)));
    // Neither the variant nor the options change the stream.
    const uint32_t variant = (outputSize * 2654435761u) >> 16;
    const uint32_t compressionType = ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, variant);
    const int32_t result = ZVCompressImage(compressionType, c.x, c.y, c.width, c.height, &c.info, ~outputSize,
                                           c.bits.data(), output.data(), outputSize, workArea.data());
    std::ostringstream text;
    if (result != expectedResult) {
        text << c.describe() << ", outputSize " << outputSize << ": result " << result << ", expected "
             << expectedResult;
    } else if (result > 0 && !std::equal(expected.begin(), expected.end(), output.begin())) {
        const auto mismatch = std::mismatch(expected.begin(), expected.end(), output.begin());
        const size_t at = static_cast<size_t>(mismatch.first - expected.begin());
        text << c.describe() << ", outputSize " << outputSize << ": stream differs at byte " << at
             << "\n  expected " << hex(expected.data() + std::max<size_t>(at, 8) - 8, 24)
             << "\n  actual   " << hex(output.data() + std::max<size_t>(at, 8) - 8, 24);
    } else if (result == 0 && !std::equal(expected.begin(), expected.end(), output.begin())) {
        text << c.describe() << ", outputSize " << outputSize
             << ": after the failure the output does not hold the groups written before it";
    } else if (std::any_of(output.begin() + static_cast<ptrdiff_t>(result == 0 ? expected.size() : outputSize),
                           output.end(), [](uint8_t b) { return b != 0xA5; })) {
        text << c.describe() << ", outputSize " << outputSize << ": wrote past "
             << (result == 0 ? "the groups that fit" : "outputSize");
    }
    failure = text.str();
    return failure.empty();
}

void runEncoderComparison(uint32_t bitsPerPixel, uint32_t seed, int images) {
    std::mt19937 rng(seed);
    int failures = 0;
    for (int n = 0; n < images && failures < 5; ++n) {
        const EncoderCase c = makeEncoderCase(rng, bitsPerPixel);
        std::vector<uint8_t> stream;
        const int32_t length =
            ref::compressImage240(c.x, c.y, c.width, c.height, c.info, c.bits.data(), 1u << 24, stream);
        ASSERT_GT(length, 0) << c.describe();
        const auto size = static_cast<uint32_t>(length);
        std::vector<uint32_t> sizes;
        if (size < 160) {
            for (uint32_t s = 0; s <= size + 2; ++s) sizes.push_back(s);
        } else {
            sizes = {0, 1, 2, 3, 4, size - 2, size - 1, size, size + 1, size + 2, size + 1000};
            for (int i = 0; i < 12; ++i) sizes.push_back(static_cast<uint32_t>(rng() % size));
        }
        for (const uint32_t outputSize : sizes) {
            std::string failure;
            if (!compareEncoder(c, outputSize, failure)) {
                ADD_FAILURE() << failure;
                ++failures;
                break;
            }
        }
    }
}

TEST(RleReference, Rle8EncoderMatchesModelOnRandomImages) { runEncoderComparison(8, 240'8, 300); }
TEST(RleReference, Rle4EncoderMatchesModelOnRandomImages) { runEncoderComparison(4, 240'4, 300); }

// ============================================================= expander

struct StreamBuilder {
    std::mt19937& rng;
    bool fourBit;
    std::vector<uint8_t> bytes;

    uint32_t random(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

    // A length near what the line has left, or on a threshold, or anything.
    uint32_t pickLength(int64_t left, uint32_t low) {
        int64_t n = 0;
        switch (random(6)) {
            case 0: n = left; break;
            case 1: n = left + 1; break;
            case 2: n = left - 1; break;
            case 3: n = 1 + random(8); break;
            case 4: n = 255 - random(3); break;
            default: n = 1 + random(255); break;
        }
        return static_cast<uint32_t>(std::clamp<int64_t>(n, low, 255));
    }

    void encodedRun(int64_t left) {
        bytes.push_back(static_cast<uint8_t>(pickLength(left, 1)));
        bytes.push_back(static_cast<uint8_t>(rng()));
    }
    void absoluteRun(int64_t left) {
        const uint32_t k = pickLength(left, 3);
        const uint32_t d = fourBit ? (((k + 3) >> 1) & ~1u) : ((k + 1) & ~1u);
        bytes.push_back(0x00);
        bytes.push_back(static_cast<uint8_t>(k));
        for (uint32_t i = 0; i < d; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
    }
    void delta(int64_t width) {
        bytes.push_back(0x00);
        bytes.push_back(0x02);
        bytes.push_back(static_cast<uint8_t>(random(4) == 0 ? rng() : random(static_cast<uint32_t>(std::max<int64_t>(width, 0)) + 2)));
        bytes.push_back(static_cast<uint8_t>(random(8) == 0 ? rng() : random(3)));
    }
    void item(int64_t left, int64_t width) {
        const uint32_t pick = random(100);
        if (pick < 40) encodedRun(left);
        else if (pick < 70) absoluteRun(left);
        else if (pick < 82) delta(width);
        else if (pick < 88) { bytes.push_back(0x00); bytes.push_back(0x00); }
        else if (pick < 90) { bytes.push_back(0x00); bytes.push_back(0x01); }
        else { bytes.push_back(static_cast<uint8_t>(rng())); bytes.push_back(static_cast<uint8_t>(rng())); }
    }

    // Lines roughly as an encoder writes them, with deltas, early and late
    // ends of line and stray items, then usually end of bitmap.
    void plausible(int64_t imageWidth, int64_t imageHeight) {
        const int64_t lines = std::max<int64_t>(imageHeight + static_cast<int64_t>(random(3)) - 1, 0);
        for (int64_t line = 0; line < lines; ++line) {
            int64_t column = 0;
            while (column < imageWidth && random(12) != 0) {
                const size_t before = bytes.size();
                item(imageWidth - column, imageWidth);
                if (bytes[before] != 0) column += bytes[before];
                else if (bytes[before + 1] >= 3) column += bytes[before + 1];
                else if (bytes[before + 1] == 2) column += bytes[before + 2];
            }
            if (random(10) != 0) { bytes.push_back(0x00); bytes.push_back(0x00); }
        }
        if (random(8) != 0) { bytes.push_back(0x00); bytes.push_back(0x01); }
    }

    void mutate(int64_t width) {
        if (bytes.empty()) return;
        if (random(4) == 0) {
            const uint32_t flips = 1 + random(3);
            for (uint32_t i = 0; i < flips; ++i) bytes[random(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(rng());
        }
        if (random(6) == 0) {
            StreamBuilder extra{rng, fourBit, {}};
            extra.item(width, width);
            const size_t at = random(static_cast<uint32_t>(bytes.size() / 2) + 1) * 2;
            bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), extra.bytes.begin(), extra.bytes.end());
        }
    }
};

// One call of an expander, with its stream in a buffer flush against an
// inaccessible page and its destination in a canvas with margins.
struct ExpandCase {
    bool viaHeader = false;  // ZVExpandRLE rather than ZVExpandBitsRLE
    int32_t x = 0, y = 0, width = 0, height = 0, imageWidth = 0, imageHeight = 0;
    uint32_t compression = 1;
    ZVBitmapInfoHeader info{};
    std::vector<uint8_t> stream;  // the readable bytes
    uint32_t rleSize = 0;
    int32_t pitch = 0;
    size_t canvasBytes = 0;
    int64_t destination = 0;

    std::string describe() const {
        std::ostringstream text;
        if (viaHeader) {
            text << "ZVExpandRLE biWidth " << info.biWidth << " biHeight " << info.biHeight << " biBitCount "
                 << info.biBitCount << " biCompression " << info.biCompression << " biSizeImage "
                 << info.biSizeImage;
        } else {
            text << "ZVExpandBitsRLE(x " << x << ", y " << y << ", width " << width << ", height " << height
                 << ", imageWidth " << imageWidth << ", imageHeight " << imageHeight << ", compression "
                 << compression << ", rleSize " << rleSize << ", destinationPitch " << pitch << ")";
        }
        text << "\n  stream (" << stream.size() << " bytes readable): " << hex(stream, 160);
        return text.str();
    }
};

constexpr int64_t kMargin = 8;

// Canvas layout for `rows` rows of `rowBytes` bytes at `pitch` (sign gives
// the direction), destination being the top row.
void layOutCanvas(ExpandCase& c, int64_t rows, int64_t rowBytes, int64_t pitch) {
    rows = std::max<int64_t>(rows, 0);
    const int64_t span = rows > 0 ? (rows - 1) * std::abs(pitch) + std::max<int64_t>(rowBytes, 0) : 0;
    c.canvasBytes = static_cast<size_t>(span + 2 * kMargin);
    c.destination = kMargin + (pitch < 0 && rows > 0 ? (rows - 1) * -pitch : 0);
}

// A stream the expander is sure to finish when rleSize is 0: items all have
// an even length, so an end of bitmap at an even offset is always reached.
void terminate(std::vector<uint8_t>& stream) {
    stream.push_back(0x00);
    stream.push_back(0x01);
}

// Cuts the stream after its last complete item.
void cutToWholeItems(std::vector<uint8_t>& stream, bool fourBit) {
    size_t at = 0;
    while (at + 2 <= stream.size()) {
        size_t length = 2;
        if (stream[at] == 0 && stream[at + 1] == 2) length = 4;
        else if (stream[at] == 0 && stream[at + 1] >= 3) {
            const uint32_t k = stream[at + 1];
            length += fourBit ? (((k + 3) >> 1) & ~1u) : ((k + 1) & ~1u);
        }
        if (at + length > stream.size()) break;
        at += length;
    }
    stream.resize(at);
}

// rleSize: 0 with a terminated stream, the exact length, or a cut.
void chooseSize(std::mt19937& rng, std::vector<uint8_t>& stream, uint32_t& rleSize, bool fourBit) {
    const uint32_t pick = static_cast<uint32_t>(rng() % 8);
    if (pick < 2) {
        cutToWholeItems(stream, fourBit);
        terminate(stream);
        rleSize = 0;
    } else if (pick < 5 || stream.empty()) {
        if (stream.empty()) stream.push_back(0x01);
        rleSize = static_cast<uint32_t>(stream.size());
    } else if (pick < 7) {
        stream.resize(1 + rng() % stream.size());
        rleSize = static_cast<uint32_t>(stream.size());
    } else {
        stream.resize(std::min<size_t>(stream.size(), 1 + rng() % 3));
        rleSize = static_cast<uint32_t>(stream.size());
    }
}

ExpandCase makeBitsCase(std::mt19937& rng) {
    ExpandCase c;
    c.compression = rng() % 2 == 0 ? 1 : 2;
    const bool fourBit = c.compression == 2;
    // Mostly short lines; some long ones, a few longer than the fast forms
    // stage at once (about a thousand pixels) and around 8192 pixels.
    const uint32_t lineKind = static_cast<uint32_t>(rng() % 100);
    c.imageWidth = static_cast<int32_t>(lineKind < 2    ? 8180 + rng() % 24
                                        : lineKind < 6  ? 1000 + rng() % 2500
                                        : lineKind < 20 ? 200 + rng() % 400
                                                        : 1 + rng() % 40);
    c.imageHeight = static_cast<int32_t>(1 + rng() % 6);
    const uint32_t shape = static_cast<uint32_t>(rng() % 20);
    if (shape < 14) {  // a rectangle inside the image, sometimes empty
        const bool empty = rng() % 10 == 0;
        c.x = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.imageWidth + (empty ? 1 : 0)));
        c.width = static_cast<int32_t>(empty ? rng() % static_cast<uint32_t>(c.imageWidth - c.x + 1)
                                             : 1 + rng() % static_cast<uint32_t>(c.imageWidth - c.x));
        c.y = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.imageHeight + (empty ? 1 : 0)));
        c.height = static_cast<int32_t>(empty ? rng() % static_cast<uint32_t>(c.imageHeight - c.y + 1)
                                              : 1 + rng() % static_cast<uint32_t>(c.imageHeight - c.y));
        if (rng() % 3 == 0 || lineKind < 6) {  // often whole lines and rows
            c.x = 0;
            c.width = c.imageWidth;
        }
    } else if (shape < 17) {  // left of and above the image, through the wrapping check
        const int32_t left = static_cast<int32_t>(rng() % 6);
        const int32_t above = static_cast<int32_t>(rng() % 3);
        c.x = -left;
        c.width = left + static_cast<int32_t>(rng() % static_cast<uint32_t>(c.imageWidth + 1));
        c.y = -above;
        c.height = above + static_cast<int32_t>(rng() % static_cast<uint32_t>(c.imageHeight + 1));
    } else {  // sums that wrap to a negative width or height: nothing to store
        static constexpr int32_t kHuge[][2] = {{INT32_MIN, INT32_MIN}, {5, -3}, {1, -1}, {INT32_MAX, INT32_MIN + 2},
                                               {-1, INT32_MIN + 1},   {0, 0}};
        const auto& pair = kHuge[rng() % std::size(kHuge)];
        const auto& other = kHuge[rng() % std::size(kHuge)];
        c.x = pair[0];
        c.width = pair[1];
        c.y = other[0];
        c.height = other[1];
        if (rng() % 2) { c.x = 0; c.width = c.imageWidth; }
        else if (rng() % 2) { c.y = 0; c.height = c.imageHeight; }
    }
    if (rng() % 40 == 0) c.imageWidth = -static_cast<int32_t>(rng() % 3);
    if (rng() % 40 == 0) c.imageHeight = rng() % 2 ? 0 : INT32_MIN;
    if (rng() % 60 == 0) c.compression = rng() % 2 ? 0 : 3;

    StreamBuilder builder{rng, fourBit, {}};
    builder.plausible(c.imageWidth, c.imageHeight);
    builder.mutate(c.imageWidth);
    c.stream = builder.bytes;
    chooseSize(rng, c.stream, c.rleSize, fourBit);

    const int64_t rowBytes = fourBit ? (int64_t{c.width} + 1) / 2 : c.width;
    const bool stores = c.width > 0 && c.height > 0 && c.width < 65536 && c.height < 64;
    const int64_t pitchMagnitude = std::max<int64_t>(rowBytes, 0) + static_cast<int64_t>(rng() % 4);
    c.pitch = static_cast<int32_t>(rng() % 3 == 0 ? -pitchMagnitude : pitchMagnitude);
    layOutCanvas(c, stores ? c.height : 0, stores ? rowBytes : 0, c.pitch);
    return c;
}

ExpandCase makeHeaderCase(std::mt19937& rng) {
    ExpandCase c;
    c.viaHeader = true;
    const bool fourBit = rng() % 2 == 0;
    c.info.biSize = sizeof(ZVBitmapInfoHeader);
    c.info.biWidth = static_cast<int32_t>(rng() % 12 == 0 ? -static_cast<int32_t>(rng() % 3) : 1 + rng() % 45);
    c.info.biHeight = static_cast<int32_t>(rng() % 13) - 6;
    c.info.biBitCount = fourBit ? 4 : 8;
    c.info.biCompression = fourBit ? ZV_BI_RLE4 : ZV_BI_RLE8;
    if (rng() % 30 == 0) c.info.biCompression = rng() % 3;  // often a mismatch
    const int64_t rows = std::abs(int64_t{c.info.biHeight});
    StreamBuilder builder{rng, c.info.biCompression == ZV_BI_RLE4, {}};
    builder.plausible(std::max(c.info.biWidth, 1), rows);
    builder.mutate(std::max(c.info.biWidth, 1));
    c.stream = builder.bytes;
    chooseSize(rng, c.stream, c.info.biSizeImage, c.info.biCompression == ZV_BI_RLE4);
    const int64_t width = c.info.biWidth;
    const int64_t pitch = fourBit ? (((width + 1) / 2 + 3) & ~int64_t{3}) : ((width + 3) & ~int64_t{3});
    const bool stores = width > 0 && rows > 0;
    c.pitch = static_cast<int32_t>(pitch);
    layOutCanvas(c, stores ? rows : 0, stores ? pitch : 0, pitch);
    c.destination = kMargin;  // the first row in memory, whatever the orientation
    return c;
}

bool compareExpansion(const ExpandCase& c, std::mt19937& rng, std::string& failure) {
    std::vector<uint8_t> canvas(c.canvasBytes);
    for (uint8_t& byte : canvas) byte = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected = canvas;

    ref::ExpandOutcome outcome;
    if (c.viaHeader)
        outcome = ref::expandRle(c.info, c.stream.data(), c.stream.size(), {&expected, c.destination});
    else
        outcome = ref::expandBitsRle(c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight, c.compression,
                                     c.stream.data(), c.stream.size(), c.rleSize, {&expected, c.destination},
                                     c.pitch);
    if (outcome.readPastBuffer || outcome.wroteOutsideCanvas) {
        failure = "test setup: the model left its buffers\n  " + c.describe();
        return false;
    }

    // A stream is read up to its end of bitmap or the end of the
    // rectangle's top row and not a byte further, whatever its size says,
    // and not at all when the arguments are refused: the inaccessible page
    // follows the bytes the model consumed.
    const bool toLastItem = outcome.result == 1;
    const size_t readable = outcome.rejected || toLastItem ? outcome.bytesRead : c.stream.size();
    GuardedBuffer guarded(std::max<size_t>(readable, 1), GuardedBuffer::Side::after);
    uint8_t* stream = guarded.data() + guarded.size() - readable;
    std::copy(c.stream.begin(), c.stream.begin() + static_cast<ptrdiff_t>(readable), stream);
    uint8_t* destination = canvas.data() + c.destination;
    const int32_t result =
        c.viaHeader ? ZVExpandRLE(&c.info, stream, destination)
                    : ZVExpandBitsRLE(c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight, c.compression,
                                      stream, c.rleSize, destination, c.pitch);

    std::ostringstream text;
    if (result != outcome.result)
        text << "result " << result << ", expected " << outcome.result << "\n";
    int shown = 0;
    for (size_t i = 0; i < canvas.size(); ++i) {
        const auto care = static_cast<uint8_t>(~outcome.open[i]);
        if ((canvas[i] & care) != (expected[i] & care)) {
            if (shown++ < 6) {
                const int64_t offset = static_cast<int64_t>(i) - c.destination;
                char line[96];
                std::snprintf(line, sizeof line, "  byte at destination%+lld: %02X, expected %02X (open bits %02X)\n",
                              static_cast<long long>(offset), canvas[i], expected[i], outcome.open[i]);
                text << line;
            }
        }
    }
    if (shown > 6) text << "  ... " << shown << " bytes differ\n";
    failure = text.str();
    if (failure.empty()) return true;
    failure += "  " + c.describe();
    return false;
}

void runExpanderComparison(bool viaHeader, uint32_t seed, int cases) {
    std::mt19937 rng(seed);
    int failures = 0;
    for (int n = 0; n < cases && failures < 8; ++n) {
        const ExpandCase c = viaHeader ? makeHeaderCase(rng) : makeBitsCase(rng);
        std::string failure;
        if (!compareExpansion(c, rng, failure)) {
            ADD_FAILURE() << "case " << n << ": " << failure;
            ++failures;
        }
    }
}

// The line count of ZVExpandBitsRLE starts at y + height - imageHeight, a
// signed 32-bit value whose sum y + height is the one the containment check
// made (it wraps). With y = height = INT32_MIN that sum is 0, the count
// starts at -imageHeight, and the first end of line completes the (empty)
// rectangle: 1. (A sum formed in 64 bits, -2^32, would never reach the
// rectangle's top row and, with rleSize 0, read on past that end of line.)
TEST(RleReference, ExpandBitsRleWrappedRowSum) {
    const std::vector<uint8_t> stream = {0x00, 0x00};
    std::vector<uint8_t> canvas(16, 0xEE);
    const ref::ExpandOutcome outcome = ref::expandBitsRle(0, INT32_MIN, 4, INT32_MIN, 4, 4, ZV_BI_RLE8, stream.data(),
                                                          stream.size(), 2, {&canvas, 0}, 4);
    EXPECT_EQ(outcome.result, 1);
    std::vector<uint8_t> destination(16, 0xEE);
    const int32_t result =
        ZVExpandBitsRLE(0, INT32_MIN, 4, INT32_MIN, 4, 4, ZV_BI_RLE8, stream.data(), 2, destination.data(), 4);
    EXPECT_EQ(destination, canvas);
    EXPECT_EQ(result, outcome.result);
}

// Runs `call` in a child process (a death test: forked, or on Windows this
// test run anew) and passes when the child ends normally rather than on a
// fault.
#define EXPECT_RUNS_WITHOUT_FAULT(call) \
    EXPECT_EXIT({ (call)(); std::_Exit(0); }, ::testing::ExitedWithCode(0), "")

// Once the expansion has ended (end of bitmap, or the end of line that
// completes the rectangle's top row) nothing further is read, whatever the
// stream size allows. Here the items end right before an inaccessible page
// and the size claims 200 bytes. The 8-bit expander stops at its last item;
// the 4-bit one reads up to 128 bytes ahead of an absolute run when the size
// leaves room.
TEST(RleReference, Rle4ReadsNothingAfterTheEnd) {
    struct Case {
        const char* name;
        uint32_t compression;
        int32_t y, height, imageHeight;
        std::vector<uint8_t> items;
    };
    const std::vector<Case> cases = {
        {"8-bit absolute run, end of bitmap", ZV_BI_RLE8, 0, 1, 1, {0x00, 0x03, 1, 2, 3, 0x00, 0x00, 0x01}},
        {"8-bit top row of two lines", ZV_BI_RLE8, 0, 1, 2, {0x02, 0x01, 0x00, 0x00, 0x00, 0x03, 1, 2, 3, 0x00, 0x00, 0x00}},
        {"4-bit absolute run, end of bitmap", ZV_BI_RLE4, 0, 1, 1, {0x00, 0x03, 0x12, 0x30, 0x00, 0x01}},
        {"4-bit top row of two lines", ZV_BI_RLE4, 0, 1, 2, {0x02, 0x11, 0x00, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        GuardedBuffer guarded(c.items.size(), GuardedBuffer::Side::after);
        std::copy(c.items.begin(), c.items.end(), guarded.data());
        for (const uint32_t rleSize : {static_cast<uint32_t>(c.items.size()), 0u, 200u}) {
            const auto expand = [&] {
                uint8_t destination[8] = {};
                ZVExpandBitsRLE(0, c.y, 8, c.height, 8, c.imageHeight, c.compression, guarded.data(), rleSize,
                                destination, 8);
            };
            EXPECT_RUNS_WITHOUT_FAULT(expand) << c.name << ", rleSize " << rleSize << ": read past the last item";
        }
    }
}

// biHeight = INT32_MIN: its magnitude as a 32-bit value is INT32_MIN again,
// a negative height that receives no row, so the expansion stores nothing
// and the end of bitmap returns 1 (rather than 2^31 rows, which no
// destination holds; the header comes with the untrusted file).
TEST(RleReference, ExpandRleMostNegativeHeight) {
    ZVBitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = 4;
    info.biHeight = INT32_MIN;
    info.biBitCount = 8;
    info.biCompression = ZV_BI_RLE8;
    info.biSizeImage = 4;
    const std::vector<uint8_t> stream = {0x04, 0x01, 0x00, 0x01};
    std::vector<uint8_t> canvas(64, 0xEE);
    const ref::ExpandOutcome outcome = ref::expandRle(info, stream.data(), stream.size(), {&canvas, 0});
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(canvas, std::vector<uint8_t>(64, 0xEE));
    const auto expand = [&] {
        std::vector<uint8_t> destination(64, 0xEE);
        const int32_t result = ZVExpandRLE(&info, stream.data(), destination.data());
        std::_Exit(result == 1 && destination == std::vector<uint8_t>(64, 0xEE) ? 0 : 3);
    };
    EXPECT_RUNS_WITHOUT_FAULT(expand) << "ZVExpandRLE with biHeight INT32_MIN must store nothing and return 1";
}

TEST(RleReference, ExpandBitsRleMatchesModelOnRandomStreams) { runExpanderComparison(false, 6'1, 20000); }
TEST(RleReference, ExpandRleMatchesModelOnRandomStreams) { runExpanderComparison(true, 6'2, 8000); }

}  // namespace
}  // namespace zv::test
