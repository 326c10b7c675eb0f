// Run-length expansion on hostile input: streams cut anywhere or ending
// badly, placed flush against an inaccessible page so that reading one byte
// too many faults; destinations inside a canary canvas; and every clipped
// rectangle checked against the same stream expanded whole.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "rle_stream.h"
#include "zvrpak.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::GuardedBuffer;

uint32_t compressionFor(uint32_t bpp) { return bpp == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4; }
int32_t rowBytes(uint32_t bpp, int32_t width) { return bpp == 8 ? width : (width + 1) / 2; }

uint8_t pixelOf(const uint8_t* row, uint32_t bpp, int64_t column) {
    if (bpp == 8) return row[column];
    const uint8_t b = row[column >> 1];
    return (column & 1) ? b & 0x0F : b >> 4;
}

// The stream copied flush against an inaccessible page.
struct GuardedStream {
    explicit GuardedStream(const Bytes& bytes) : buffer(bytes.size(), GuardedBuffer::Side::after) {
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    }
    const uint8_t* data() { return buffer.data(); }
    GuardedBuffer buffer;
};

// Expands an image of `width` x `height` into top-down rows that end flush
// against an inaccessible page.
int32_t expandGuarded(uint32_t bpp, int32_t width, int32_t height, const uint8_t* stream, uint32_t size, Bytes& out) {
    const int32_t pitch = rowBytes(bpp, width);
    GuardedBuffer destination(static_cast<size_t>(pitch) * static_cast<size_t>(height), GuardedBuffer::Side::after);
    std::memset(destination.data(), 0xEE, destination.size());
    const int32_t result = ZVExpandBitsRLE(0, 0, width, height, width, height, compressionFor(bpp), stream, size,
                                           destination.data(), pitch);
    out.assign(destination.data(), destination.data() + destination.size());
    return result;
}

TEST(ExpandRleSafety, MalformedEndingsAgainstGuardPage) {
    struct Ending {
        const char* name;
        Bytes bytes8, bytes4;  // after one complete line of a 4 x 2 image
        int32_t result;
    };
    const Ending endings[] = {
        {"nothing after the end of line of a line before the last", {}, {}, 0},
        {"half an item", {0x03}, {0x03}, 0},
        {"a run, then nothing", {0x03, 0x05}, {0x03, 0x05}, 0},
        {"a delta without its offsets", {0x00, 0x02}, {0x00, 0x02}, 0},
        {"a delta with one offset", {0x00, 0x02, 0x01}, {0x00, 0x02, 0x01}, 0},
        {"a complete delta, then nothing", {0x00, 0x02, 0x01, 0x00}, {0x00, 0x02, 0x01, 0x00}, 0},
        {"absolute data cut short", {0x00, 0x04, 1, 2, 3}, {0x00, 0x05, 0x12}, 0},
        {"absolute run without its pad", {0x00, 0x03, 1, 2, 3}, {0x00, 0x05, 0x12, 0x34, 0x50}, 0},
        {"absolute run with its pad, then nothing", {0x00, 0x03, 1, 2, 3, 0}, {0x00, 0x03, 0x12, 0x30}, 0},
        {"an empty last line", {0x00, 0x00}, {0x00, 0x00}, 1},
        {"end of line after the last line", {0x01, 0x07, 0x00, 0x00}, {0x01, 0x70, 0x00, 0x00}, 1},
        {"end of bitmap", {0x00, 0x01}, {0x00, 0x01}, 1},
        {"a delta past the top", {0x00, 0x02, 0x00, 0x05}, {0x00, 0x02, 0x00, 0x05}, 1},
    };
    for (uint32_t bpp : {8u, 4u}) {
        for (const Ending& e : endings) {
            Bytes stream = bpp == 8 ? Bytes{0x04, 0x09, 0x00, 0x00} : Bytes{0x04, 0x99, 0x00, 0x00};
            const Bytes& tail = bpp == 8 ? e.bytes8 : e.bytes4;
            stream.insert(stream.end(), tail.begin(), tail.end());
            GuardedStream guarded(stream);
            Bytes out;
            EXPECT_EQ(expandGuarded(bpp, 4, 2, guarded.data(), static_cast<uint32_t>(stream.size()), out), e.result)
                << bpp << " bits: " << e.name;
            EXPECT_EQ(out[bpp == 8 ? 4 : 2], bpp == 8 ? 0x09 : 0x99) << "the bottom line is stored";
            if (e.result == 1) {
                // A stream that reaches its end needs no size: nothing after it is read.
                EXPECT_EQ(expandGuarded(bpp, 4, 2, guarded.data(), 0, out), 1) << e.name;
            }
        }
    }
}

// Random streams with every kind of item, cut at every length: each prefix
// is read only up to its size, a prefix fails until it holds the stream's end
// and then gives what the whole stream gives.
TEST(ExpandRleSafety, EveryPrefixAgainstGuardPage) {
    std::mt19937 rng(61);
    for (int trial = 0; trial < 60; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const auto width = static_cast<int32_t>(1 + rng() % 40), height = static_cast<int32_t>(1 + rng() % 5);
        test::RandomStreamOptions options;
        options.insideImage = trial % 3 != 0;
        options.endOfBitmap = trial % 4 != 1;
        const Bytes stream = test::randomRleStream(rng, bpp, static_cast<uint32_t>(width),
                                                      static_cast<uint32_t>(height), options);
        GuardedBuffer buffer(stream.size(), GuardedBuffer::Side::after);
        Bytes whole, out;
        std::memcpy(buffer.data(), stream.data(), stream.size());
        const int32_t wholeResult =
            expandGuarded(bpp, width, height, buffer.data(), static_cast<uint32_t>(stream.size()), whole);
        ASSERT_EQ(wholeResult, 1) << "trial " << trial;

        size_t end = 0;  // shortest prefix that expands completely
        for (size_t length = 1; length <= stream.size(); ++length) {
            uint8_t* start = buffer.data() + stream.size() - length;
            std::memmove(start, stream.data(), length);
            const int32_t result = expandGuarded(bpp, width, height, start, static_cast<uint32_t>(length), out);
            if (end == 0 && result == 1) end = length;
            ASSERT_EQ(result, end != 0 ? 1 : 0) << "trial " << trial << " length " << length;
            if (result == 1) {
                ASSERT_EQ(out, whole) << "trial " << trial << " length " << length;
            }
        }
        // The end found needs no size limit either.
        uint8_t* start = buffer.data() + stream.size() - end;
        std::memmove(start, stream.data(), end);
        ASSERT_EQ(expandGuarded(bpp, width, height, start, 0, out), 1);
        ASSERT_EQ(out, whole);
    }
}

// Random rectangles, some reaching left of or above the image through the
// wrapping checks, inside a canvas of random bytes with either pitch sign:
// no byte outside the rectangle changes (the spare low nibble of an odd
// 4-bit width is inside its last byte), and every pixel inside the image is
// what the whole image expanded from the same stream holds.
TEST(ExpandRleSafety, RectanglesInsideCanaryCanvas) {
    std::mt19937 rng(62);
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const auto imageWidth = static_cast<int32_t>(1 + rng() % 70);
        const auto imageHeight = static_cast<int32_t>(1 + rng() % 10);
        test::RandomStreamOptions options;
        options.insideImage = trial % 3 != 0;
        options.endOfBitmap = trial % 5 != 0;
        Bytes stream = test::randomRleStream(rng, bpp, static_cast<uint32_t>(imageWidth),
                                                static_cast<uint32_t>(imageHeight), options);
        if (trial % 7 == 0) stream.resize(1 + rng() % stream.size());  // often ends too early
        const auto size = static_cast<uint32_t>(stream.size());

        Bytes whole;
        const int32_t wholePitch = rowBytes(bpp, imageWidth);
        whole.assign(static_cast<size_t>(wholePitch * imageHeight), 0xEE);
        const int32_t wholeResult = ZVExpandBitsRLE(0, 0, imageWidth, imageHeight, imageWidth, imageHeight,
                                                    compressionFor(bpp), stream.data(), size, whole.data(), wholePitch);

        // A negative x or y passes the unsigned checks when the width or
        // height covers it.
        int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(imageWidth));
        int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(imageHeight));
        auto width = static_cast<int32_t>(rng() % static_cast<uint32_t>(imageWidth - x + 1));
        auto height = static_cast<int32_t>(rng() % static_cast<uint32_t>(imageHeight - y + 1));
        if (trial % 9 == 0) {
            x = -static_cast<int32_t>(rng() % 4);
            width = -x + static_cast<int32_t>(rng() % static_cast<uint32_t>(imageWidth + 1));
        }
        if (trial % 11 == 0) {
            y = -static_cast<int32_t>(rng() % 3);
            height = -y + static_cast<int32_t>(rng() % static_cast<uint32_t>(imageHeight + 1));
        }
        const int32_t bytes = rowBytes(bpp, width);
        const int32_t left = static_cast<int32_t>(rng() % 5), pitch = bytes + left + static_cast<int32_t>(rng() % 5);
        const int32_t above = 2, rows = height + 4;
        Bytes canvas(static_cast<size_t>(pitch * rows));
        for (uint8_t& b : canvas) b = static_cast<uint8_t>(rng());
        const Bytes before = canvas;
        const bool bottomUp = rng() % 2;
        const int32_t topRow = bottomUp ? above + height - 1 : above;  // canvas row of the rectangle's top row
        const int32_t result = ZVExpandBitsRLE(x, y, width, height, imageWidth, imageHeight, compressionFor(bpp),
                                               stream.data(), size, canvas.data() + topRow * pitch + left,
                                               bottomUp ? -pitch : pitch);

        for (int32_t r = 0; r < rows; ++r) {
            const int32_t rectRow = bottomUp ? topRow - r : r - topRow;
            for (int32_t b = 0; b < pitch; ++b) {
                const size_t at = static_cast<size_t>(r * pitch + b);
                const bool inside = rectRow >= 0 && rectRow < height && b >= left && b < left + bytes;
                if (!inside) {
                    ASSERT_EQ(canvas[at], before[at]) << "trial " << trial << " wrote outside the rectangle";
                }
            }
        }
        // Rows above the image come from lines after the image's last one, which
        // the whole image does not read.
        if (y < 0) continue;
        if (result == 0) {
            ASSERT_EQ(wholeResult, 0) << "the rectangle ran out where the whole image did not";
        }
        if (wholeResult != 1) continue;
        ASSERT_EQ(result, 1) << "trial " << trial;
        for (int32_t k = 0; k < height; ++k) {
            const int32_t imageRow = y + k;
            const uint8_t* rectRow = canvas.data() + (topRow + (bottomUp ? -k : k)) * pitch + left;
            for (int32_t c = 0; c < width; ++c) {
                if (x + c < 0) continue;
                ASSERT_EQ(pixelOf(rectRow, bpp, c), pixelOf(whole.data() + imageRow * wholePitch, bpp, x + c))
                    << "trial " << trial << " row " << k << " column " << c;
            }
        }
    }
}

}  // namespace
}  // namespace zv
