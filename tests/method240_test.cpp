// Method 240: worked streams, the item choices against a plain pixel-by-pixel
// encoder, the capacity rule at every output size, and round trips through
// the library's own run-length expander.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Image;
constexpr uint8_t kCanary = 0xC3;
constexpr uint32_t kWorkArea = 48;

void setPixel(Image& image, uint32_t x, uint32_t y, uint8_t v) {
    uint8_t* row = image.row(y);
    if (image.bitsPerPixel == 8) {
        row[x] = v;
    } else {
        const unsigned shift = (x & 1) ? 0 : 4;
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0x0F << shift)) | (v & 0x0F) << shift);
    }
}

Image imageFromRows(uint32_t bpp, const std::vector<Bytes>& rows) {
    Image image = test::makeImage(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()), bpp);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) setPixel(image, x, y, rows[y][x]);
    return image;
}

struct Rect {
    uint32_t x, y, width, height;
};

// Method 240 through ZVCompressImage on a top-down DIB (or the same pixels as
// a bottom-up one); `out` gets outputSize bytes plus canaries.
int32_t compress240(const Image& image, Rect r, uint32_t outputSize, Bytes& out, uint32_t variant = 0,
                    bool bottomUp = false) {
    out.assign(size_t{outputSize} + 32, kCanary);
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, variant);
    const Image flipped = bottomUp ? test::flipRows(image) : Image{};
    const Image& source = bottomUp ? flipped : image;
    const ZVBitmapInfoHeader info = test::infoHeaderFor(source, bottomUp);
    EXPECT_EQ(ZVGetCompressBufferSize(type, r.x, r.y, r.width, r.height, &info), static_cast<int32_t>(kWorkArea));
    std::vector<uint8_t> work(kWorkArea);
    const uint32_t y = bottomUp ? image.height - r.y - r.height : r.y;
    return ZVCompressImage(type, r.x, y, r.width, r.height, &info, variant, source.bits.data(), out.data(),
                           outputSize, work.data());
}

Bytes stream240(const Image& image, Rect r) {
    Bytes out;
    const int32_t n = compress240(image, r, r.width * r.height * 3 + 64, out);
    EXPECT_GT(n, 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

Bytes stream240(const Image& image) { return stream240(image, {0, 0, image.width, image.height}); }

// The stream's lines come top row first, while the expander takes its first
// line for the bottom row: handing it the rows bottom-up (the last row as the
// top, a negative pitch) puts them back in source order.
Bytes expand240(const Bytes& stream, uint32_t bpp, uint32_t width, uint32_t height, int32_t* result = nullptr) {
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    Image rows = test::makeImage(width, height, bpp);
    std::fill(rows.bits.begin(), rows.bits.end(), 0xEE);
    uint8_t* last = rows.bits.data() + static_cast<size_t>(h - 1) * rows.pitch;
    const int32_t r = ZVExpandBitsRLE(0, 0, w, h, w, h, bpp == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4, stream.data(),
                                      static_cast<uint32_t>(stream.size()), last, -static_cast<int32_t>(rows.pitch));
    if (result != nullptr) *result = r;
    return test::cropSamples(rows, 0, 0, width, height);
}

TEST(Method240, WorkedStreams) {
    struct Case {
        uint32_t bpp;
        std::vector<Bytes> rows;
        uint32_t x;  // the rectangle starts here and spans the rest of the row
        Bytes expected;
    };
    Bytes ramp(259);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
    Bytes rampStream = {0x00, 0xFF};
    for (uint32_t i = 0; i < 255; ++i) rampStream.push_back(static_cast<uint8_t>(i));
    rampStream.insert(rampStream.end(), {0x00, 0x01, 0xFF, 0x03, 0x00, 0x00, 0x01});
    Bytes alternating(300), five(300, 5);
    for (uint32_t i = 0; i < 300; ++i) alternating[i] = i % 2 ? 2 : 1;

    const Case cases[] = {
        {8, {{1, 2, 3, 3, 3, 4, 5, 5, 6, 7, 7, 7, 7, 8, 9, 10}}, 0,
         {1, 1, 1, 2, 3, 3, 1, 4, 2, 5, 1, 6, 4, 7, 0, 3, 8, 9, 10, 0, 0, 1}},
        {8, {{7}}, 0, {1, 7, 0, 1}},
        {8, {{1, 2, 3, 3, 4}}, 0, {1, 1, 1, 2, 2, 3, 1, 4, 0, 1}},
        {8, {{1, 1}, {1, 1}}, 0, {2, 1, 0, 0, 2, 1, 0, 1}},
        {8, {{1, 2, 3, 4, 5}}, 0, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
        {8, {{1, 2, 3, 4}}, 0, {0, 4, 1, 2, 3, 4, 0, 1}},
        {8, {ramp}, 0, rampStream},
        {8, {Bytes(600, 9)}, 0, {0xFF, 9, 0xFF, 9, 0x5A, 9, 0, 1}},
        {8, {Bytes(510, 9)}, 0, {0xFF, 9, 0xFF, 9, 0, 1}},
        {4, {{1, 2, 1, 3}}, 0, {0x03, 0x12, 0x01, 0x30, 0x00, 0x01}},
        {4, {{1, 1, 1, 1, 2, 2}}, 0, {0x04, 0x11, 0x02, 0x22, 0x00, 0x01}},
        {4, {{1, 2, 3, 4, 5, 6, 7}}, 0, {0x00, 0x07, 0x12, 0x34, 0x56, 0x70, 0x00, 0x01}},
        {4, {{1, 2, 3, 4}}, 0, {0x00, 0x04, 0x12, 0x34, 0x00, 0x01}},
        {4, {{1, 2, 3, 4, 5}}, 0, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}},
        {4, {{1, 2, 3}}, 0, {0x02, 0x12, 0x01, 0x30, 0x00, 0x01}},
        {4, {{7}}, 0, {0x01, 0x70, 0x00, 0x01}},
        {4, {{7, 8}}, 0, {0x02, 0x78, 0x00, 0x01}},
        {4, {{3, 3, 5, 3, 5, 3, 5, 9}}, 0, {0x01, 0x30, 0x06, 0x35, 0x01, 0x90, 0x00, 0x01}},
        {4, {{9, 2, 3, 4, 5, 6, 7}}, 1, {0x00, 0x06, 0x23, 0x45, 0x67, 0x00, 0x00, 0x01}},
        {4, {alternating}, 0, {0xFF, 0x12, 0x2D, 0x21, 0x00, 0x01}},
        {4, {five}, 0, {0xFF, 0x55, 0x2D, 0x55, 0x00, 0x01}},
        {4, {Bytes(510, 6)}, 0, {0xFF, 0x66, 0xFF, 0x66, 0x00, 0x01}},
        {4, {{1, 1, 1, 1}, {2, 3, 2, 3}}, 0, {0x04, 0x11, 0x00, 0x00, 0x04, 0x23, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        const Image image = imageFromRows(c.bpp, c.rows);
        const Rect r{c.x, 0, image.width - c.x, image.height};
        const auto length = static_cast<uint32_t>(c.expected.size());
        Bytes out;
        // The stream needs one spare byte: an output of exactly its length fails.
        ASSERT_EQ(compress240(image, r, length + 1, out), static_cast<int32_t>(length)) << c.bpp << " bits";
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.expected) << c.bpp << " bits, width " << r.width;
        EXPECT_EQ(out[length + 1], kCanary);
        EXPECT_EQ(compress240(image, r, length, out), 0);
    }
}

TEST(Method240, VariantOptionsAndOtherDepths) {
    std::mt19937 rng(240);
    for (uint32_t bpp : {4u, 8u}) {
        const Image image = test::makeRandomImage(rng, 50, 6, bpp);
        const Bytes plain = stream240(image);
        for (uint32_t variant : {1u, 0x8000u, 0xFFFFu}) {
            Bytes out;
            const int32_t n = compress240(image, {0, 0, 50, 6}, 4096, out, variant);
            ASSERT_EQ(Bytes(out.begin(), out.begin() + std::max(n, 0)), plain) << "variant " << variant;
        }
    }
    // Depths other than 4 and 8 never reach an encoder; the pair of bits
    // entry points does not know method 240.
    for (uint32_t bpp : {1u, 24u, 32u}) {
        const Image image = test::makeImage(8, 2, bpp);
        const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
        Bytes out(64), work(kWorkArea);
        EXPECT_EQ(ZVCompressImage(ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0), 0, 0, 8, 2, &info, 0, image.bits.data(),
                                  out.data(), 64, work.data()), 0);
    }
    Bytes pixels(64), out(64), work(kWorkArea);
    EXPECT_EQ(ZVGetCompressBitsBufferSize(ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0), 0, 0, 8, 2, 8, 2, 8, 0), 0);
    EXPECT_EQ(ZVCompressBitsImage(ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0), 0, 0, 8, 2, 8, 2, 8, 0, pixels.data(), 8,
                                  out.data(), 64, work.data()), 0);
}

// The encoder written the plain way, one pixel at a time with the state of
// the item rules, to check the word-at-a-time scans of the library's encoder.
class PlainEncoder {
public:
    Bytes encode(const std::vector<Bytes>& rows, uint32_t bpp) {
        out_.clear();
        for (const Bytes& p : rows) {
            if (bpp == 8) {
                row8(p);
            } else {
                row4(p);
            }
            out_.insert(out_.end(), {0, 0});
        }
        out_.back() = 1;
        return out_;
    }

private:
    void run(size_t n, uint8_t v, bool nibbles) {
        for (; n > 255; n -= 255) {
            out_.insert(out_.end(), {0xFF, v});
            if (nibbles) v = static_cast<uint8_t>(v >> 4 | v << 4);
        }
        out_.insert(out_.end(), {static_cast<uint8_t>(n), v});
    }
    void literal8(const Bytes& p, size_t s, size_t end) {  // pixels [s, end)
        while (s < end) {
            const size_t k = std::min<size_t>(end - s, 255);
            if (end - s <= 2) {
                for (; s < end; ++s) out_.insert(out_.end(), {1, p[s]});
                return;
            }
            out_.insert(out_.end(), {0, static_cast<uint8_t>(k)});
            out_.insert(out_.end(), p.begin() + static_cast<ptrdiff_t>(s), p.begin() + static_cast<ptrdiff_t>(s + k));
            if (k & 1) out_.push_back(0);
            s += k;
        }
    }
    void row8(const Bytes& p) {
        size_t s = 0, n = 0;
        for (size_t i = 1; i < p.size(); ++i) {
            if (p[i] == p[i - 1]) {
                if (n > 0) {
                    ++n;
                } else {
                    literal8(p, s, i - 1);
                    n = 2;
                }
            } else if (n > 0) {
                run(n, p[i - 1], false);
                s = i;
                n = 0;
            }
        }
        if (n > 0) {
            run(n, p.back(), false);
        } else {
            literal8(p, s, p.size());
        }
    }
    void literal4(const Bytes& p, size_t a, size_t end) {  // pixels [a, end)
        auto pair = [&](size_t i) { return static_cast<uint8_t>(p[i] << 4 | (i + 1 < end ? p[i + 1] : 0)); };
        while (a < end) {
            const size_t k = end - a;
            if (k <= 2) {
                out_.insert(out_.end(), {static_cast<uint8_t>(k), pair(a)});
                return;
            }
            if (k == 3) {
                out_.insert(out_.end(), {2, pair(a), 1, static_cast<uint8_t>(p[a + 2] << 4)});
                return;
            }
            const size_t piece = std::min<size_t>(k, 255);
            out_.insert(out_.end(), {0, static_cast<uint8_t>(piece)});
            for (size_t i = 0; i < piece; i += 2)
                out_.push_back(static_cast<uint8_t>(p[a + i] << 4 | (i + 1 < piece ? p[a + i + 1] : 0)));
            if (((piece + 1) / 2) & 1) out_.push_back(0);
            a += piece;
        }
    }
    void row4(const Bytes& p) {
        size_t s = 0, n = 0;
        unsigned p1 = 0xF0, p2 = 0xF0;
        uint8_t runByte = 0;
        for (size_t j = 0; j < p.size(); ++j) {
            const unsigned v = p[j];
            if (n == 0 && v == p2) {
                literal4(p, s, j - 2);
                runByte = static_cast<uint8_t>(p2 << 4 | p1);
                n = 3;
            } else if (n > 0 && v == p2) {
                ++n;
            } else if (n > 0) {
                run(n, runByte, true);
                s = j;
                n = 0;
                p1 = 0xF0;
            }
            p2 = p1;
            p1 = v;
        }
        if (n > 0) {
            run(n, runByte, true);
        } else {
            literal4(p, s, p.size());
        }
    }
    Bytes out_;
};

// Rows built from pieces that sit on the encoder's thresholds: runs of 1 to
// 3 and around 255 and 510, alternating pairs, and literal stretches of
// every length from 1 to 8 and around 255.
Image thresholdImage(std::mt19937& rng, uint32_t bpp, uint32_t width, uint32_t height) {
    Image image = test::makeImage(width, height, bpp);
    const uint32_t mask = bpp == 8 ? 0xFF : 0x0F;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        while (x < width) {
            static const uint32_t kLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 254, 255, 256, 257, 509, 510, 511, 600};
            const uint32_t length = rng() % 3 ? 1 + rng() % 9 : kLengths[rng() % 16];
            const uint8_t a = static_cast<uint8_t>(rng() & mask), b = static_cast<uint8_t>(rng() & mask);
            const unsigned kind = rng() % 3;
            for (uint32_t i = 0; i < length && x < width; ++i, ++x) {
                uint8_t v = a;
                if (kind == 1) v = i % 2 ? b : a;                          // alternating pair
                if (kind == 2) v = static_cast<uint8_t>((a + i * 7) & mask);  // no two alike nearby
                setPixel(image, x, y, v);
            }
        }
    }
    return image;
}

std::vector<Bytes> rowsOf(const Image& image, Rect r) {
    const Bytes samples = test::cropSamples(image, r.x, r.y, r.width, r.height);
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < r.height; ++y)
        rows.emplace_back(samples.begin() + y * r.width, samples.begin() + (y + 1) * r.width);
    return rows;
}

Image randomImage(std::mt19937& rng, uint32_t bpp, int trial) {
    const uint32_t width = 1 + rng() % (trial % 5 == 0 ? 1400 : 90), height = 1 + rng() % 8;
    switch (trial % 3) {
        case 0: return thresholdImage(rng, bpp, width, height);
        case 1: return test::makeRandomImage(rng, width, height, bpp);
        default: return test::makeTestPage(bpp, width, height);
    }
}

Rect randomRect(std::mt19937& rng, const Image& image) {
    const uint32_t x = rng() % 2 ? 0 : rng() % image.width, y = rng() % image.height;
    return {x, y, 1 + static_cast<uint32_t>(rng() % (image.width - x)), 1 + static_cast<uint32_t>(rng() % (image.height - y))};
}

TEST(Method240, MatchesThePlainEncoder) {
    std::mt19937 rng(241);
    PlainEncoder plain;
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const Image image = randomImage(rng, bpp, trial);
        const Rect r = randomRect(rng, image);
        ASSERT_EQ(stream240(image, r), plain.encode(rowsOf(image, r), bpp))
            << "trial " << trial << ", " << bpp << " bits, x " << r.x << " width " << r.width;
    }
}

// Rectangles large enough for the call to check the processor and take its
// widest path (8 bits, 360 000 pixels; 4 bits, 720 000), against the plain
// encoder: the test page, and the same page with noise.
TEST(Method240, LargeRectanglesMatchThePlainEncoder) {
    std::mt19937 rng(244);
    PlainEncoder plain;
    for (const uint32_t bpp : {8u, 4u}) {
        for (const bool noisy : {false, true}) {
            Image image = test::makeTestPage(bpp, 1200, bpp == 8 ? 300 : 600);
            if (noisy) {
                for (uint8_t& b : image.bits) b = static_cast<uint8_t>(rng() % 8 ? b : rng());
            }
            const Rect r{bpp == 4 ? 1u : 0u, 0, image.width - 1, image.height};
            ASSERT_EQ(stream240(image, r), plain.encode(rowsOf(image, r), bpp))
                << bpp << " bits" << (noisy ? ", noisy" : "");
        }
    }
}

// Random rectangles of random images, top-down and bottom-up bitmaps, odd x
// for 4 bits: the expander gives back the source pixels.
TEST(Method240, RoundTripsThroughTheExpander) {
    std::mt19937 rng(242);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const Image image = randomImage(rng, bpp, trial);
        const Rect r = randomRect(rng, image);
        Bytes out;
        const int32_t n = compress240(image, r, r.width * r.height * 3 + 64, out, 0, trial % 4 >= 2);
        ASSERT_GT(n, 0);
        out.resize(static_cast<size_t>(n));
        int32_t result = 0;
        ASSERT_EQ(expand240(out, bpp, r.width, r.height, &result), test::cropSamples(image, r.x, r.y, r.width, r.height))
            << "trial " << trial << ", " << bpp << " bits, x " << r.x;
        EXPECT_EQ(result, 1);
    }
}

// Every output size from 0 to two past the stream's length: the call
// succeeds exactly from length + 1 on, writes the same stream, and never
// writes at or past outputSize; a failed call leaves a prefix of the stream.
TEST(Method240, CapacitySweep) {
    std::mt19937 rng(243);
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const Image image = randomImage(rng, bpp, trial);
        const Rect r = trial % 3 ? Rect{0, 0, image.width, image.height} : randomRect(rng, image);
        const Bytes full = stream240(image, r);
        const auto length = static_cast<uint32_t>(full.size());
        for (uint32_t size = 0; size <= length + 2; ++size) {
            Bytes out;
            const int32_t n = compress240(image, r, size, out);
            ASSERT_EQ(n, size >= length + 1 ? static_cast<int32_t>(length) : 0) << "size " << size << " of " << length;
            size_t same = 0;
            while (same < size && same < full.size() && out[same] == full[same]) ++same;
            if (n > 0) {
                ASSERT_EQ(same, length);
            }
            for (size_t i = same; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << "size " << size << " byte " << i;
        }
    }
}

// Rows of the densest items, which come closest to the worst case a row is
// checked against before it is written without capacity checks: short
// literals between the shortest runs (8 bits: up to 1.6 bytes per pixel).
// At every output size the call never writes at or past outputSize and
// fails or succeeds exactly as the capacity rule says.
TEST(Method240, CapacitySweepOnDenseRows) {
    std::mt19937 rng(249);
    for (int trial = 0; trial < 16; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const uint32_t width = 8 + rng() % 120, height = 1 + rng() % 4;
        Image image = test::makeImage(width, height, bpp);
        const uint32_t mask = bpp == 8 ? 0xFF : 0x0F;
        for (uint32_t y = 0; y < height; ++y) {
            uint32_t x = 0, value = rng();
            auto put = [&](uint32_t v) {
                if (x < width) setPixel(image, x++, y, static_cast<uint8_t>(v & mask));
            };
            while (x < width) {
                const uint32_t literal = rng() % 4, run = bpp == 8 ? 2 : 3;
                for (uint32_t i = 0; i < literal; ++i) put(++value);
                const uint32_t v = ++value;
                for (uint32_t i = 0; i < run; ++i) put(bpp == 8 || i != 1 ? v : v + 1);
                ++value;
            }
        }
        const Bytes full = stream240(image);
        const auto length = static_cast<uint32_t>(full.size());
        for (uint32_t size = 0; size <= length + 2; ++size) {
            Bytes out;
            const int32_t n = compress240(image, {0, 0, width, height}, size, out);
            ASSERT_EQ(n, size >= length + 1 ? static_cast<int32_t>(length) : 0) << "size " << size << " of " << length;
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << "size " << size << " byte " << i;
            if (n > 0) {
                ASSERT_TRUE(std::equal(full.begin(), full.end(), out.begin()));
            }
        }
    }
}

// The rectangle's pixels flush against an inaccessible page: after the last
// row's last pixel (its padding is not there), or before the first row's
// first byte. The scans read no byte outside the rows' pixels.
TEST(Method240, ReadsOnlyTheRectangle) {
    std::mt19937 rng(248);
    for (int trial = 0; trial < 120; ++trial) {
        const uint32_t bpp = trial % 2 ? 4 : 8;
        const bool after = trial % 4 < 2;
        const uint32_t x = after ? rng() % 5 : (bpp == 4 ? rng() % 2 : 0);
        // Widths around multiples of 64 pixels, where the 64-pixel blocks end.
        const uint32_t width = trial % 3 ? 64 * (1 + rng() % 3) - 2 + rng() % 5 : 1 + rng() % 40;
        const uint32_t height = 1 + rng() % 4;
        const Image image = thresholdImage(rng, bpp, x + width, height);
        const size_t size = size_t{height - 1} * image.pitch + image.rowBytes();
        test::GuardedBuffer buffer(size, after ? test::GuardedBuffer::Side::after
                                                  : test::GuardedBuffer::Side::before);
        std::memcpy(buffer.data(), image.bits.data(), size);
        const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
        Bytes out(size_t{width} * height * 3 + 64), work(kWorkArea);
        const int32_t n = ZVCompressImage(ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0), x, 0, width, height, &info, 0,
                                          buffer.data(), out.data(), static_cast<uint32_t>(out.size()), work.data());
        ASSERT_GT(n, 0);
        out.resize(static_cast<size_t>(n));
        ASSERT_EQ(out, stream240(image, {x, 0, width, height})) << "trial " << trial;
    }
}

}  // namespace
}  // namespace zv
