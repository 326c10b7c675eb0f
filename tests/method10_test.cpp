// Method 10: worked streams, the capacity rule, the fast row coder against
// the exact one, and round trips through the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "decode/method10_decoder.h"
#include "huffman/code_table.h"
#include "huffman/method10.h"
#include "test_page.h"
#include "twin_writer.h"
#include "zvrpak.h"

namespace zv {
namespace {

constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0);

// Compresses top-down packed rows of `width` bytes through ZVCompressBitsImage.
int32_t compressRows(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t outputSize,
                     std::vector<uint8_t>& out) {
    out.assign(outputSize + 16, 0xEE);
    std::vector<uint8_t> work(830);
    return ZVCompressBitsImage(kType, 0, 0, width, height, static_cast<int32_t>(width),
                               static_cast<int32_t>(height), 8, 0, pixels.data(), static_cast<int32_t>(width),
                               out.data(), outputSize, work.data());
}

// A row of one of the kinds the coder treats differently: noise (long codes,
// groups past the one-put limit), smooth photograph-like steps (the one-put
// path), blank paper with a few marks (the blank-chunk path, stretches of
// every length around the 8- and 32-pixel steps), and alternating extremes
// (12-bit codes only).
std::vector<uint8_t> rowOfKind(std::mt19937& rng, unsigned kind, uint32_t width) {
    std::vector<uint8_t> row(width);
    switch (kind) {
        case 0:
            for (uint8_t& p : row) p = static_cast<uint8_t>(rng());
            break;
        case 1: {
            const int step = 1 + static_cast<int>(rng() % 24);
            int v = static_cast<int>(rng() % 256);
            for (uint8_t& p : row) p = static_cast<uint8_t>(v += static_cast<int>(rng() % (2 * step + 1)) - step);
            break;
        }
        case 2:
            std::fill(row.begin(), row.end(), 255);
            for (unsigned marks = rng() % 4; marks > 0; --marks) row[rng() % width] = static_cast<uint8_t>(rng());
            break;
        default:
            for (uint32_t x = 0; x < width; ++x) row[x] = x % 2 ? 128 : 0;
            break;
    }
    return row;
}

TEST(Method10, WorkedStreams) {
    struct Case {
        uint32_t width, height;
        std::vector<uint8_t> pixels;
        uint32_t outputSize;
        std::vector<uint8_t> expected;  // empty: the call fails
    };
    const Case cases[] = {
        {1, 1, {0}, 1, {0x00}},
        {1, 1, {1}, 1, {0x02}},
        {4, 1, {0, 0, 0, 0}, 1, {}},  // one byte, ends on a byte boundary: needs a spare
        {4, 1, {0, 0, 0, 0}, 2, {0x00}},
        {3, 2, {5, 5, 6, 4, 4, 4}, 3, {0x0B, 0x4E, 0x00}},
        {3, 2, {5, 5, 6, 4, 4, 4}, 2, {}},
        {3, 1, {200, 10, 128}, 5, {0xEF, 0xF0, 0xC1, 0x7F, 0x0D}},
        {3, 1, {200, 10, 128}, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const int32_t n = compressRows(c.pixels, c.width, c.height, c.outputSize, out);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.width << "x" << c.height << " in " << c.outputSize;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
        EXPECT_EQ(out[c.outputSize], 0xEE) << "wrote past outputSize";
    }
}

// Every capacity from 0 up: the call succeeds exactly when the bytes completed
// by the last row are fewer than outputSize, and never writes past it. Rows
// of every kind, so the fast coder hands over to the exact one at every
// position of every path.
TEST(Method10, CapacitySweep) {
    std::mt19937 rng(10);
    for (int trial = 0; trial < 24; ++trial) {
        const uint32_t w = 1 + rng() % 100, h = 1 + rng() % 6;
        std::vector<uint8_t> pixels;
        for (uint32_t r = 0; r < h; ++r) {
            const std::vector<uint8_t> row = rowOfKind(rng, (trial + r) % 4, w);
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
        std::vector<uint8_t> full;
        const int32_t length = compressRows(pixels, w, h, 1 << 16, full);
        ASSERT_GT(length, 0);
        uint64_t bits = 0;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                const uint8_t left = c ? pixels[r * w + c - 1] : 0;
                bits += kMethod10Codes.lengths[static_cast<uint8_t>(pixels[r * w + c] - left)];
            }
        ASSERT_EQ(static_cast<uint64_t>(length), (bits + 7) / 8);
        // A partial last byte always fits; a complete one needs a spare byte.
        const uint32_t needed = static_cast<uint32_t>(length) + (bits % 8 == 0 ? 1 : 0);
        for (uint32_t size = 0; size <= static_cast<uint32_t>(length) + 2; ++size) {
            std::vector<uint8_t> out;
            const int32_t n = compressRows(pixels, w, h, size, out);
            EXPECT_EQ(n > 0, size >= needed) << "size " << size << " length " << length;
            if (n > 0) {
                EXPECT_EQ(n, length);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, full.begin()));
            }
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
        }
    }
}

// Every row coder writes the same bytes as one symbol at a time through
// putBits, after any number of pending bits: the exact one, the fast one of
// the build's baseline and, where the processor has AVX2, the fast one built
// for it.
TEST(Method10, RowCodersMatchSymbolBySymbol) {
#if ZV_SIMD_X86_DISPATCH
    const CpuFeatures cpu = detectCpuFeatures();
#endif
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t w = 1 + rng() % 700;
        const std::vector<uint8_t> row = rowOfKind(rng, trial % 4, w);
        const auto size = static_cast<uint32_t>(method10FastRowRoom(w));
        const unsigned pending = rng() % 8;  // bits left by a previous row
        test::TwinWriter reference(size, 0x55, pending), exact(size, 0x55, pending), fast(size, 0x55, pending);
        uint8_t left = 0;
        for (const uint8_t pixel : row) {
            const auto symbol = static_cast<uint8_t>(pixel - left);
            reference.writer.putBits(kMethod10Codes.codes[symbol], kMethod10Codes.lengths[symbol]);
            left = pixel;
        }
        encodeMethod10RowExact(exact.writer, row.data(), w);
        encodeMethod10RowFast(fast.writer, row.data(), w);
        ASSERT_TRUE(test::sameBits(reference, exact)) << "width " << w << " kind " << trial % 4;
        ASSERT_TRUE(test::sameBits(reference, fast)) << "width " << w << " kind " << trial % 4;
#if ZV_SIMD_X86_DISPATCH
        if (cpu.avx2) {
            test::TwinWriter vector(size, 0x55, pending);
            encodeMethod10RowFastAvx2(vector.writer, row.data(), w);
            ASSERT_TRUE(test::sameBits(reference, vector)) << "width " << w << " kind " << trial % 4;
        }
#endif
#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
        if (cpu.avx512) {
            test::TwinWriter vector(size, 0x55, pending);
            encodeMethod10RowFastAvx512(vector.writer, row.data(), w);
            ASSERT_TRUE(test::sameBits(reference, vector)) << "width " << w << " kind " << trial % 4 << " AVX-512";
        }
#endif
    }
}

// Random images and rectangles through both entry points, both row orders
// and a mirrored bitmap width (which method 10 ignores), decoded back.
TEST(Method10, RoundTripsRandomRectangles) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t bw = 1 + rng() % 300, bh = 1 + rng() % 40;
        test::Image image = rng() % 4 == 0 ? test::makeTestPage(8, bw, bh)
                                              : test::makeRandomImage(rng, bw, bh, 8);
        const uint32_t x = rng() % bw, y = rng() % bh;
        const uint32_t w = 1 + rng() % (bw - x), h = 1 + rng() % (bh - y);
        const std::vector<uint8_t> expected = test::cropSamples(image, x, y, w, h);
        std::vector<uint8_t> work(830), out(size_t{w} * h * 2 + 16);
        const auto size = static_cast<uint32_t>(out.size());

        int32_t n = 0;
        const unsigned path = trial % 4;
        if (path == 0) {  // top-down DIB
            const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
            n = ZVCompressImage(kType, x, y, w, h, &info, 0, image.bits.data(), out.data(), size, work.data());
        } else if (path == 1) {  // bottom-up DIB: memory row r is displayed row bh-1-r
            const test::Image flipped = test::flipRows(image);
            const ZVBitmapInfoHeader info = test::infoHeaderFor(flipped, true);
            n = ZVCompressImage(kType, x, bh - y - h, w, h, &info, 0, flipped.bits.data(), out.data(), size,
                                work.data());
        } else {  // plain rows, top-down or bottom-up, mirrored width ignored
            const bool bottomUp = path == 3;
            const test::Image& src = bottomUp ? test::flipRows(image) : image;
            const int32_t sign = rng() % 2 ? -1 : 1;
            const int32_t height = bottomUp ? -static_cast<int32_t>(bh) : static_cast<int32_t>(bh);
            const uint32_t top = bottomUp ? bh - y - h : y;
            n = ZVCompressBitsImage(kType, x, top, w, h, sign * static_cast<int32_t>(bw), height, 8, 0,
                                    src.bits.data(), static_cast<int32_t>(src.pitch), out.data(), size, work.data());
        }
        ASSERT_GT(n, 0) << "trial " << trial;
        const auto dec = decode::decodeMethod10(out.data(), static_cast<size_t>(n), w, h);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, expected) << "trial " << trial << " path " << path;
    }
}

TEST(Method10, DecoderReportsTruncation) {
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> out;
    const int32_t n = compressRows(pixels, 8, 8, 1024, out);
    ASSERT_GT(n, 1);
    for (int32_t cut = 0; cut < n; ++cut) {
        const auto dec = decode::decodeMethod10(out.data(), static_cast<size_t>(cut), 8, 8);
        EXPECT_EQ(dec.error, decode::DecodeError::truncated) << cut;
    }
    EXPECT_EQ(decode::decodeMethod10(out.data(), 4, 0, 8).error, decode::DecodeError::invalidArgument);
}

}  // namespace
}  // namespace zv
