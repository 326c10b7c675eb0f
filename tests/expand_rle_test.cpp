// Run-length expansion: worked streams, argument checks, streams that end
// badly against an inaccessible page, a canary canvas around random
// rectangles, and random rectangles against the whole image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "rle_stream.h"
#include "zvrpak.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kUntouched = 0xEE;

struct BitsCall {
    int32_t x, y, width, height, imageWidth, imageHeight;
    uint32_t compression;
    Bytes stream;
    uint32_t rleSize;  // 0: no limit
};

// Bytes per destination row of a rectangle `width` pixels wide.
int32_t rowBytes(uint32_t compression, int32_t width) {
    return compression == ZV_BI_RLE4 ? (width + 1) / 2 : width;
}

// Runs ZVExpandBitsRLE into `rows` top-down rows of `pitch` bytes preset to
// kUntouched (destination = row 0, destinationPitch = pitch).
int32_t expandInto(const BitsCall& c, int32_t pitch, int32_t rows, Bytes& out) {
    out.assign(static_cast<size_t>(pitch) * static_cast<size_t>(rows), kUntouched);
    return ZVExpandBitsRLE(c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight, c.compression, c.stream.data(),
                           c.rleSize, out.data(), pitch);
}

TEST(ExpandRle, WorkedStreams) {
    struct Case {
        const char* name;
        int32_t x, y, width, height, imageWidth, imageHeight;
        uint32_t compression;
        Bytes stream;
        uint32_t rleSize;
        int32_t result;
        Bytes rows;  // destination rows top-down, `pitch` = rowBytes + 1 each (the last byte stays untouched)
    };
    constexpr uint8_t E = kUntouched;
    const uint32_t R8 = ZV_BI_RLE8, R4 = ZV_BI_RLE4;
    const Bytes grid = {0, 4, 1, 2, 3, 4, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 0, 4, 9, 10, 11, 12, 0, 0, 0, 1};
    const Case cases[] = {
        {"run cut at the right edge", 0, 0, 4, 1, 4, 1, R8, {0x06, 0x07, 0x00, 0x01}, 0, 1, {7, 7, 7, 7, E}},
        {"rectangle of a 4x3 image", 1, 0, 2, 2, 4, 3, R8, grid, 0, 1, {0x0A, 0x0B, E, 0x06, 0x07, E}},
        {"8 bits, stream ends inside a line", 0, 0, 4, 1, 4, 1, R8, {0x03, 0x05}, 2, 0, {5, 5, 5, E, E}},
        // The pixel after the last one stored shares its byte and keeps its contents.
        {"4 bits, stream ends inside a line", 0, 0, 4, 1, 4, 1, R4, {0x03, 0x05}, 2, 0, {0x05, 0x0E, E}},
        {"4 bits, stream ends after a delta", 0, 0, 6, 1, 6, 1, R4, {0x01, 0x70, 0x00, 0x02, 0x02, 0x00}, 6, 0,
         {0x70, 0x0E, E, E}},
        {"4 bits, stream ends after an absolute run", 0, 0, 6, 1, 6, 1, R4, {0x00, 0x03, 0x12, 0x34}, 4, 0,
         {0x12, 0x3E, E, E}},
        {"size 1", 0, 0, 4, 1, 4, 1, R8, {0x03, 0x05}, 1, 0, {E, E, E, E, E}},
        {"8 bits, absolute data past the size", 0, 0, 4, 1, 4, 1, R8, {0x00, 0x04, 0x01, 0x02}, 4, 0,
         {E, E, E, E, E}},
        {"4 bits, absolute run fits, then the stream ends", 0, 0, 4, 1, 4, 1, R4, {0x00, 0x04, 0x01, 0x02}, 4,
         0, {0x01, 0x02, E}},
        {"delta on one line", 0, 0, 6, 1, 6, 1, R8, {1, 9, 0, 2, 2, 0, 1, 8, 0, 1}, 0, 1, {9, 0, 0, 8, 0, 0, E}},
        {"delta up one line", 0, 0, 6, 2, 6, 2, R8, {1, 9, 0, 2, 2, 1, 1, 8, 0, 1}, 0, 1,
         {0, 0, 0, 8, 0, 0, E, 9, 0, 0, 0, 0, 0, E}},
        {"4 bits, run after a pixel", 0, 0, 5, 1, 5, 1, R4, {0x01, 0xA0, 0x04, 0x12, 0x00, 0x01}, 0, 1,
         {0xA1, 0x21, 0x20, E}},
        {"4 bits, rectangle from an odd column", 1, 0, 4, 1, 6, 1, R4, {0x06, 0x12, 0x00, 0x01}, 0, 1,
         {0x21, 0x21, E}},
        {"4 bits, odd absolute run", 0, 0, 5, 1, 5, 1, R4, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}, 0, 1,
         {0x12, 0x34, 0x50, E}},
        {"4 bits, absolute run at an odd column",
         0, 0, 6, 1, 6, 1, R4, {0x01, 0x70, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}, 0, 1,
         {0x71, 0x23, 0x45, E}},
        {"end of line zero-fills, end of bitmap fills the rows above",
         0, 0, 3, 3, 3, 3, R8, {0x01, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01}, 0, 1,
         {0, 0, 0, E, 7, 7, 0, E, 5, 0, 0, E}},
        {"lines below the rectangle are dropped", 0, 0, 2, 1, 2, 2, R8, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06}, 6,
         0, {6, 6, E}},
        {"top row done: nothing more is read", 0, 0, 2, 1, 2, 2, R8, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06, 0, 0}, 8,
         1, {6, 6, E}},
        {"rectangle left of the image (wrapped x): only fills reach it",
         -2, 0, 4, 2, 3, 2, R8, {0x03, 0x07, 0x00, 0x01}, 0, 1, {0, 0, 0, 0, E, E, E, 7, 7, E}},
        {"delta across lines fills from the rectangle's left edge",
         -1, 0, 3, 2, 2, 2, R8, {0x00, 0x02, 0x01, 0x01, 0x01, 0x04, 0x00, 0x01}, 0, 1,
         {0, 0, 4, E, E, 0, 0, E}},
        {"zero width", 2, 0, 0, 1, 4, 1, R8, {0x04, 0x07, 0x00, 0x01}, 0, 1, {E}},
        {"zero height at the image's top", 0, 1, 2, 0, 2, 1, R8, {0x02, 0x07, 0x00, 0x01}, 0, 1, {}},
    };
    for (const Case& c : cases) {
        const BitsCall call{c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight, c.compression, c.stream,
                            c.rleSize};
        const int32_t pitch = rowBytes(c.compression, c.width) + 1;
        const int32_t rows = static_cast<int32_t>(c.rows.size()) / pitch;
        Bytes out;
        EXPECT_EQ(expandInto(call, pitch, rows, out), c.result) << c.name;
        Bytes expected = c.rows;
        if (c.compression == ZV_BI_RLE4 && c.width % 2 == 1 && out.size() == expected.size()) {
            // The spare low nibble of each row's last byte is the expander's to choose.
            for (int32_t r = 0; r < rows; ++r) {
                const size_t last = static_cast<size_t>(r * pitch + pitch - 2);
                out[last] &= 0xF0;
                expected[last] &= 0xF0;
            }
        }
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(ExpandRle, WorkedStreamsWithNegativePitch) {
    // The rectangle of the 4x3 image again, top row last in memory.
    const Bytes grid = {0, 4, 1, 2, 3, 4, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 0, 4, 9, 10, 11, 12, 0, 0, 0, 1};
    Bytes out(4, kUntouched);
    EXPECT_EQ(ZVExpandBitsRLE(1, 0, 2, 2, 4, 3, ZV_BI_RLE8, grid.data(), 0, out.data() + 2, -2), 1);
    EXPECT_EQ(out, (Bytes{6, 7, 10, 11}));
}

TEST(ExpandRle, RejectedArgumentsTouchNothing) {
    const Bytes stream = {0x02, 0x07, 0x00, 0x01};
    struct Case {
        int32_t x, y, width, height, imageWidth, imageHeight;
        uint32_t compression;
    };
    const Case cases[] = {
        {0, 0, 2, 1, 0, 1, ZV_BI_RLE8},  {0, 0, 2, 1, 2, -1, ZV_BI_RLE8}, {0, 0, 2, 1, -2, 1, ZV_BI_RLE8},
        {1, 0, 2, 1, 2, 1, ZV_BI_RLE8},  {0, 1, 2, 1, 2, 1, ZV_BI_RLE8},  {0, 0, 2, 1, 2, 1, ZV_BI_RGB},
        {0, 0, 2, 1, 2, 1, 3},
    };
    for (const Case& c : cases) {
        Bytes out(8, kUntouched);
        EXPECT_EQ(ZVExpandBitsRLE(c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight, c.compression,
                                  stream.data(), 4, out.data(), 4), 0);
        EXPECT_EQ(out, Bytes(8, kUntouched));
    }
    Bytes out(8, kUntouched);
    EXPECT_EQ(ZVExpandBitsRLE(0, 0, 2, 1, 2, 1, ZV_BI_RLE8, nullptr, 4, out.data(), 4), 0);
    EXPECT_EQ(ZVExpandRLE(nullptr, stream.data(), out.data()), 0);
}

// Rectangles whose unsigned sums wrap pass the checks; the signed values
// that follow must neither overflow nor store anything outside the rows.
TEST(ExpandRle, WrappedArgumentsStayInBounds) {
    const Bytes stream = {0xFF, 0x11, 0x00, 0x02, 0xFF, 0x03, 0x00, 0x05, 1, 2, 3, 4, 5, 0, 0x00, 0x00, 0x00, 0x01};
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        int32_t x, y, width, height;
    };
    const Case cases[] = {
        {kMin, 0, kMin, 1}, {kMax, 0, kMin + 2, 1}, {5, 0, -3, 1}, {0, kMin, 2, kMin}, {0, kMax, 2, kMin + 2},
        {0, 3, 2, -2},      {-3, 0, 4, 1},          {0, -5, 2, 6}, {-1, -2, 3, 3},
    };
    for (uint32_t compression : {ZV_BI_RLE8, ZV_BI_RLE4}) {
        for (const Case& c : cases) {
            // Only rectangles of at most 4 x 6 are given memory; the others have
            // no columns or rows and must receive nothing.
            const bool stores = c.width > 0 && c.width <= 4 && c.height > 0 && c.height <= 6;
            Bytes out(64, kUntouched);
            ZVExpandBitsRLE(c.x, c.y, c.width, c.height, 2, 1, compression, stream.data(),
                            static_cast<uint32_t>(stream.size()), out.data() + 16, 4);
            for (size_t i = 0; i < out.size(); ++i) {
                const bool inside = stores && i >= 16 && i < 16 + 4 * static_cast<size_t>(c.height) &&
                                    (i - 16) % 4 < static_cast<size_t>(rowBytes(compression, c.width));
                if (!inside) {
                    ASSERT_EQ(out[i], kUntouched) << c.x << " " << c.y << " " << c.width << " " << c.height;
                }
            }
        }
    }
}

TEST(ExpandRle, WholeBitmap) {
    const Bytes stream = {0x01, 0x05, 0x00, 0x00, 0x01, 0x07, 0x00, 0x01};
    ZVBitmapInfoHeader info{};
    info.biSize = 40;
    info.biWidth = 3;
    info.biHeight = 2;
    info.biBitCount = 8;
    info.biCompression = ZV_BI_RLE8;
    info.biSizeImage = static_cast<uint32_t>(stream.size());
    constexpr uint8_t E = kUntouched;
    Bytes out(8, E);
    EXPECT_EQ(ZVExpandRLE(&info, stream.data(), out.data()), 1);
    EXPECT_EQ(out, (Bytes{5, 0, 0, E, 7, 0, 0, E}));  // bottom-up: the first line is first in memory

    info.biHeight = -2;
    out.assign(8, E);
    EXPECT_EQ(ZVExpandRLE(&info, stream.data(), out.data()), 1);
    EXPECT_EQ(out, (Bytes{7, 0, 0, E, 5, 0, 0, E}));

    // 4 bits: rows of (7 + 1) / 2 bytes brought up to 4.
    const Bytes stream4 = {0x07, 0x12, 0x00, 0x00, 0x03, 0xAB, 0x00, 0x01};
    info = ZVBitmapInfoHeader{40, 7, 2, 1, 4, ZV_BI_RLE4, 0, 0, 0, 0, 0};
    out.assign(8, E);
    EXPECT_EQ(ZVExpandRLE(&info, stream4.data(), out.data()), 1);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x12);
    EXPECT_EQ(out[2], 0x12);
    EXPECT_EQ(out[3] & 0xF0, 0x10);
    EXPECT_EQ(out, (Bytes{0x12, 0x12, 0x12, out[3], 0xAB, 0xA0, 0x00, out[7]}));
    EXPECT_EQ(out[7] & 0xF0, 0x00);

    // Depth and compression must agree; a width of 0 or less stores nothing
    // but the result still follows the stream.
    const struct {
        uint16_t bits;
        uint32_t compression;
        int32_t width;
        int32_t result;
    } others[] = {{8, ZV_BI_RLE4, 3, 0}, {4, ZV_BI_RLE8, 3, 0}, {8, ZV_BI_RGB, 3, 0}, {24, ZV_BI_RLE8, 3, 0},
                  {8, ZV_BI_RLE8, 0, 1}, {8, ZV_BI_RLE8, -3, 1},  {4, ZV_BI_RLE4, -1, 1}};
    for (const auto& o : others) {
        info = ZVBitmapInfoHeader{40, o.width, 2, 1, o.bits, o.compression, 8, 0, 0, 0, 0};
        out.assign(8, E);
        EXPECT_EQ(ZVExpandRLE(&info, stream.data(), out.data()), o.result) << o.bits << " " << o.width;
        EXPECT_EQ(out, Bytes(8, E));
    }
    info = ZVBitmapInfoHeader{40, 3, 2, 1, 8, ZV_BI_RLE8, 6, 0, 0, 0, 0};  // biSizeImage cuts the stream
    out.assign(8, E);
    EXPECT_EQ(ZVExpandRLE(&info, stream.data(), out.data()), 0);
    EXPECT_EQ(out, (Bytes{5, 0, 0, E, 7, E, E, E}));
}

// Calls whose rectangle has no columns write nothing, so their time must
// follow the stream, however many rows the header claims: an end of bitmap
// once visited every remaining row (about 2 s for 2 * 10^9 of them). The
// bound is generous, far above what a stream of a few bytes takes even in a
// sanitizer build; it only catches a walk over the rows.
TEST(ExpandRle, EmptyRectangleTakesTimeByItsStream) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kBound = std::chrono::milliseconds(250);
    const Bytes endOfBitmap = {0x00, 0x01};
    const Bytes linesThenEnd = {0x00, 0x00, 0x00, 0x02, 0x05, 0xFF, 0x00, 0x00, 0x00, 0x01};
    Bytes out(16, kUntouched);
    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
        for (const int32_t biHeight : {2'000'000'000, -2'000'000'000, INT32_MAX}) {
            for (const int32_t biWidth : {-1, 0, INT32_MIN}) {
                for (const Bytes* stream : {&endOfBitmap, &linesThenEnd}) {
                    const ZVBitmapInfoHeader info{40, biWidth, biHeight, 1, bits,
                                                  bits == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4,
                                                  static_cast<uint32_t>(stream->size()), 0, 0, 0, 0};
                    const auto start = Clock::now();
                    EXPECT_EQ(ZVExpandRLE(&info, stream->data(), out.data()), 1);
                    EXPECT_LT(Clock::now() - start, kBound) << "biWidth " << biWidth << ", biHeight " << biHeight;
                }
            }
        }
    }
    for (const uint32_t compression : {ZV_BI_RLE8, ZV_BI_RLE4}) {
        for (const Bytes* stream : {&endOfBitmap, &linesThenEnd}) {
            // Width 0 at either edge of a tall image, and the bottom rows of it.
            const struct {
                int32_t x, y, width, height;
            } rectangles[] = {{0, 0, 0, INT32_MAX}, {7, 0, 0, INT32_MAX}, {0, 1000, 0, INT32_MAX - 1000}};
            for (const auto& r : rectangles) {
                const auto start = Clock::now();
                EXPECT_EQ(ZVExpandBitsRLE(r.x, r.y, r.width, r.height, 7, INT32_MAX, compression, stream->data(),
                                          static_cast<uint32_t>(stream->size()), out.data(), 4),
                          1);
                EXPECT_LT(Clock::now() - start, kBound) << "x " << r.x << ", y " << r.y;
            }
        }
    }
    EXPECT_EQ(out, Bytes(16, kUntouched));
}

// A single line of 255-pixel runs long enough that the column passes 2^31.
TEST(ExpandRle, VeryLongLine) {
    const size_t items = (size_t{1} << 31) / 255 + 1000;
    Bytes stream;
    stream.reserve(items * 2 + 4);
    for (size_t i = 0; i < items; ++i) {
        stream.push_back(0xFF);
        stream.push_back(0x03);
    }
    stream.insert(stream.end(), {0x00, 0x00, 0x02, 0x04, 0x00, 0x01});
    for (uint32_t compression : {ZV_BI_RLE8, ZV_BI_RLE4}) {
        Bytes out;
        const BitsCall call{0, 0, 4, 2, 4, 2, compression, stream, static_cast<uint32_t>(stream.size())};
        EXPECT_EQ(expandInto(call, 4, 2, out), 1);
        const Bytes expected8 = {4, 4, 0, 0, 3, 3, 3, 3}, expected4 = {0x04, 0x00, kUntouched, kUntouched, 0x03, 0x03, kUntouched, kUntouched};
        EXPECT_EQ(out, compression == ZV_BI_RLE8 ? expected8 : expected4);
    }
}

}  // namespace
}  // namespace zv
