// Row extraction: the copiers' worked rows, every copier against a
// bit-by-bit reference on random rows, and whole methods reading source rows
// placed flush against an inaccessible page on either side.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "raster/row_extraction.h"
#include "compress_call.h"
#include "raster_rows.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

enum class Copy { forward, inverted, mirrored };

// Extracts one row of `source` (exactly the bytes holding the rectangle)
// into a buffer of exactly rowBytes + 2 bytes, and returns the row.
std::vector<uint8_t> extract(uint32_t width, uint32_t depth, uint32_t bitOffset, Copy copy,
                             const std::vector<uint8_t>& source) {
    WorkAreaHeader h{};
    h.width = width;
    h.height = 1;
    h.bitsPerPixel = static_cast<uint16_t>(depth);
    h.bitOffset = static_cast<uint16_t>(bitOffset);
    h.firstRow = source.data();
    const RowGeometry g = copy == Copy::mirrored ? setMirroredRowGeometry(h) : setRowGeometry(h);
    std::vector<uint8_t> buffer(g.rowBytes + kRowBufferSlack);
    if (copy == Copy::mirrored) {
        const RowCopier copier = depth == 1   ? RowCopier::mirrored1
                                 : depth == 4 ? RowCopier::mirrored4
                                              : RowCopier::mirrored8;
        copyRowWith(copier, mirroredRowStart(h), buffer.data(), g);
    } else {
        copyRowWith(copy == Copy::inverted ? RowCopier::inverted : RowCopier::forward, h.firstRow, buffer.data(), g);
    }
    buffer.resize(g.rowBytes);
    return buffer;
}

TEST(RowExtraction, WorkedRows) {
    struct Case {
        uint32_t width, depth, bitOffset;
        Copy copy;
        std::vector<uint8_t> source, row;
    };
    const Case cases[] = {
        {3, 1, 0, Copy::forward, {0xFF}, {0xE0}},
        {3, 1, 0, Copy::inverted, {0x00}, {0xE0}},
        {3, 1, 0, Copy::inverted, {0xFF}, {0x00}},
        {8, 1, 5, Copy::forward, {0xAB, 0xCD}, {0x79}},
        {8, 1, 5, Copy::inverted, {0xAB, 0xCD}, {0x86}},
        {8, 1, 0, Copy::mirrored, {0x01}, {0x80}},
        {3, 1, 0, Copy::mirrored, {0xC0}, {0x60}},
        {6, 1, 5, Copy::mirrored, {0x05, 0xE0}, {0xF4}},
        {3, 4, 0, Copy::mirrored, {0x12, 0x3F}, {0x32, 0x10}},
        {3, 4, 4, Copy::mirrored, {0xA1, 0x23}, {0x32, 0x10}},
        {3, 8, 0, Copy::mirrored, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}},
        {12, 4, 4, Copy::forward, {0xA1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xC9}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract(c.width, c.depth, c.bitOffset, c.copy, c.source), c.row)
            << "width " << c.width << " depth " << c.depth << " offset " << c.bitOffset;
    }
}

// The extracted row, bit by bit, from the copy rules.
std::vector<uint8_t> referenceRow(uint32_t width, uint32_t depth, uint32_t bitOffset, Copy copy,
                                  const std::vector<uint8_t>& source) {
    auto sourceBit = [&](size_t k) { return (source[(bitOffset + k) / 8] >> (7 - (bitOffset + k) % 8)) & 1; };
    std::vector<uint8_t> row((size_t{width} * depth + 7) / 8, 0);
    for (uint32_t p = 0; p < width; ++p) {
        const uint32_t from = copy == Copy::mirrored ? width - 1 - p : p;
        for (uint32_t b = 0; b < depth; ++b) {
            int bit = sourceBit(size_t{from} * depth + b);
            if (copy == Copy::inverted) bit ^= 1;
            const size_t k = size_t{p} * depth + b;
            row[k / 8] = static_cast<uint8_t>(row[k / 8] | bit << (7 - k % 8));
        }
    }
    return row;
}

TEST(RowExtraction, CopiersMatchBitByBitReference) {
    std::mt19937 rng(41);
    for (int trial = 0; trial < 3000; ++trial) {
        const uint32_t depth = std::array<uint32_t, 3>{1, 4, 8}[trial % 3];
        const uint32_t width = 1 + rng() % (trial % 5 == 0 ? 600 : 40);
        const uint32_t bitOffset = depth == 1 ? rng() % 8 : depth == 4 ? 4 * (rng() % 2) : 0;
        const Copy copy = static_cast<Copy>(rng() % 3);
        // Exactly the bytes that hold the rectangle: ASan catches a read past them.
        std::vector<uint8_t> source((bitOffset + size_t{width} * depth + 7) / 8);
        for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(extract(width, depth, bitOffset, copy, source), referenceRow(width, depth, bitOffset, copy, source))
            << "width " << width << " depth " << depth << " offset " << bitOffset << " copy " << int(copy);
    }
}

struct GuardCase {
    uint32_t method, depth;
    uint32_t options;  // method 5: 0x8000 inverts the rows it does not mirror
};

// The rows of a rectangle are packed with a pitch of exactly the bytes that
// hold its pixels, and the block is placed against an inaccessible page
// after its last byte or before its first: no method may read a byte past
// the rectangle. The output must equal that of the same rectangle read from
// an ordinary bitmap.
void checkGuardedSource(const GuardCase& gc, std::mt19937& rng) {
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t depth = gc.depth;
        uint32_t x = rng() % 40, w = (gc.method == 5 ? 24 / depth : 1) + rng() % 120;
        if (trial % 4 == 0) {  // rows on byte boundaries, which the methods read in place
            const uint32_t unit = 8 / depth;
            x -= x % unit;
            w += (unit - w % unit) % unit;
        }
        const uint32_t h = 1 + rng() % 6;
        const test::Image image = test::makeRandomImage(rng, x + w, h, depth);
        const uint32_t firstBit = x * depth;
        const uint32_t base = firstBit / 8;
        const uint32_t touched = (firstBit % 8 + w * depth + 7) / 8;
        const bool mirrored = rng() % 2, bottomUp = rng() % 2;
        const uint32_t type = ZV_COMPRESSION_TYPE(gc.method, 0);
        const int32_t bitmapWidth = (mirrored ? -1 : 1) * static_cast<int32_t>(x + w);
        const int32_t bitmapHeight = (bottomUp ? -1 : 1) * static_cast<int32_t>(h);

        std::vector<uint8_t> expected;
        const int32_t expectedSize = test::compressRect(type, image, {x, 0, w, h},
                                                           {.entry = test::entryFor(true, bottomUp),
                                                            .mirrored = mirrored,
                                                            .options = gc.options,
                                                            .outputSize = 1 << 16},
                                                           expected);
        ASSERT_GT(expectedSize, 0);

        const int32_t workSize =
            ZVGetCompressBitsBufferSize(type, x, 0, w, h, bitmapWidth, bitmapHeight, depth, gc.options);
        for (auto side : {test::GuardedBuffer::Side::after, test::GuardedBuffer::Side::before}) {
            test::GuardedBuffer rows(size_t{touched} * h, side);
            // Memory row r holds displayed row r (top-down) or h - 1 - r (bottom-up).
            for (uint32_t r = 0; r < h; ++r)
                std::memcpy(rows.data() + size_t{r} * touched, image.row(bottomUp ? h - 1 - r : r) + base, touched);
            std::vector<uint8_t> work(static_cast<size_t>(workSize)), out(1 << 16);
            const int32_t n = ZVCompressBitsImage(type, x, 0, w, h, bitmapWidth, bitmapHeight, depth, gc.options,
                                                  rows.data() - base, static_cast<int32_t>(touched), out.data(),
                                                  static_cast<uint32_t>(out.size()), work.data());
            ASSERT_EQ(n, expectedSize) << "method " << gc.method;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, expected.begin())) << "method " << gc.method;
        }
    }
}

TEST(RowExtraction, MethodsReadOnlyTheRectanglesBytes) {
    std::mt19937 rng(42);
    const GuardCase cases[] = {
        {3, 1, 0}, {4, 1, 0}, {5, 1, 0}, {5, 1, 0x8000}, {5, 4, 0}, {5, 4, 0x8000}, {5, 8, 0}, {5, 8, 0x8000},
    };
    for (const GuardCase& c : cases) checkGuardedSource(c, rng);
}

}  // namespace
}  // namespace zv
