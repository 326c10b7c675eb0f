// The staged fast paths of both expanders against the plain paths that
// store every pixel straight into the destination: the same result and the
// same bytes everywhere in a canvas around the rectangle, for well-formed and
// hostile streams (garbage in pad nibbles and pad bytes, items past the
// edges, deltas, streams cut anywhere), for every rectangle placement, for
// sized and unsized streams read from flush against an inaccessible page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "expand/rle_expander.h"
#include "guard_page.h"
#include "rle_stream.h"
#include "test_page.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::GuardedBuffer;

// Items of every kind with random bytes wherever the format allows any:
// absolute data with random pad nibbles and pad bytes, runs and deltas that
// cross the edges, ends of line anywhere, now and then an end of bitmap.
Bytes hostileStream(std::mt19937& rng, uint32_t bpp, uint32_t width, size_t items) {
    Bytes s;
    const uint8_t palette[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0xFF};
    for (size_t i = 0; i < items; ++i) {
        const unsigned choice = rng() % 32;
        if (choice < 14) {
            const auto n = static_cast<uint8_t>(choice < 3 ? 1 + rng() % 255 : 1 + rng() % 40);
            s.push_back(n);
            s.push_back(rng() % 2 ? palette[rng() % 3] : static_cast<uint8_t>(rng()));
        } else if (choice < 26) {
            const uint32_t k = choice < 17 ? 3 + rng() % 253 : 3 + rng() % 40;
            s.push_back(0);
            s.push_back(static_cast<uint8_t>(k));
            const uint32_t dataBytes = bpp == 8 ? (k + 1) & ~1u : ((k + 3) >> 1) & ~1u;
            for (uint32_t b = 0; b < dataBytes; ++b) s.push_back(static_cast<uint8_t>(rng()));
        } else if (choice < 29) {
            s.insert(s.end(), {0, 0});
        } else if (choice < 31) {
            s.insert(s.end(), {0, 2, static_cast<uint8_t>(rng() % (width + 2)), static_cast<uint8_t>(rng() % 2)});
        } else if (rng() % 8 == 0) {
            s.insert(s.end(), {0, 1});
        }
    }
    return s;
}

struct Canvas {
    Bytes bytes;
    size_t topRow;  // byte offset of the rectangle's top row
};

// Runs one expander into a canvas of random bytes with `margin` bytes around
// the rectangle's rows on every side.
enum class Path { plain, staged, stagedAvx2 };

int32_t expandIntoCanvas(uint32_t bpp, Path path, const uint8_t* stream, uint32_t size, RleRectangle r,
                         int64_t pitch, bool bottomUp, uint32_t seed, Canvas& canvas) {
    const int64_t rows = std::max<int64_t>(r.height, 0) + 4;
    canvas.bytes.resize(static_cast<size_t>(pitch * rows));
    std::mt19937 fill(seed);
    for (uint8_t& b : canvas.bytes) b = static_cast<uint8_t>(fill());
    const int64_t top = bottomUp ? (rows - 3) * pitch + 3 : 2 * pitch + 3;
    canvas.topRow = static_cast<size_t>(top);
    r.destination = canvas.bytes.data();
    r.topRowOffset = top;
    r.pitch = bottomUp ? -pitch : pitch;
    if (path == Path::plain) return bpp == 8 ? expandRle8Plain(stream, size, r) : expandRle4Plain(stream, size, r);
    if (bpp == 8) return expandRle8Staged(stream, size, r, path == Path::stagedAvx2);
    return expandRle4(stream, size, r);
}

// The staged paths the processor can run: the 8-bit expander's AVX2 run
// groups as well where it has AVX2.
std::vector<Path> stagedPaths(uint32_t bpp) {
    std::vector<Path> paths = {Path::staged};
    if (bpp == 8 && detectCpuFeatures().avx2) paths.push_back(Path::stagedAvx2);
    return paths;
}

// Each staged path and the plain one on the same call: same result, same
// canvas.
void expectSame(uint32_t bpp, const uint8_t* stream, uint32_t size, const RleRectangle& r, bool bottomUp,
                const char* what, int trial) {
    const int64_t width = std::max<int64_t>(r.width, 0);
    const int64_t pitch = (bpp == 8 ? width : (width + 1) / 2) + 6;
    Canvas plain, fast;
    const int32_t expected = expandIntoCanvas(bpp, Path::plain, stream, size, r, pitch, bottomUp, 7 + trial, plain);
    for (const Path path : stagedPaths(bpp)) {
        const char* name = path == Path::stagedAvx2 ? "AVX2" : "staged";
        const int32_t result = expandIntoCanvas(bpp, path, stream, size, r, pitch, bottomUp, 7 + trial, fast);
        ASSERT_EQ(result, expected) << bpp << " bits, " << name << ", " << what << " trial " << trial;
        const auto differ = std::mismatch(fast.bytes.begin(), fast.bytes.end(), plain.bytes.begin());
        ASSERT_TRUE(differ.first == fast.bytes.end())
            << bpp << " bits, " << name << ", " << what << " trial " << trial << ": byte "
            << (differ.first - fast.bytes.begin()) << " of the canvas is " << int{*differ.first} << ", not "
            << int{*differ.second} << " (x " << r.x << ", width " << r.width << ", size " << size << ")";
    }
}

TEST(ExpandRleFast, MatchesPlainOnRandomStreams) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 600; ++trial) {
        const uint32_t bpp = trial % 2 == 0 ? 4 : 8;
        const auto imageWidth = static_cast<uint32_t>(1 + rng() % (trial % 5 == 0 ? 3500 : 300));
        const auto imageHeight = static_cast<uint32_t>(1 + rng() % 12);
        Bytes stream;
        if (trial % 4 < 2) {
            test::RandomStreamOptions options;
            options.insideImage = trial % 3 != 0;
            stream = test::randomRleStream(rng, bpp, imageWidth, imageHeight, options);
        } else {
            stream = hostileStream(rng, bpp, imageWidth, 50 + rng() % 400);
        }
        if (stream.size() < 2) continue;

        RleRectangle r;
        r.imageHeight = imageHeight;
        r.x = static_cast<int64_t>(rng() % imageWidth) - (trial % 7 == 0 ? 5 : 0);
        r.width = static_cast<int64_t>(rng() % (imageWidth - std::max<int64_t>(r.x, 0) + 1));
        if (trial % 4 == 0) {  // the whole image
            r.x = 0;
            r.width = imageWidth;
        }
        r.y = static_cast<int64_t>(rng() % imageHeight) - (trial % 11 == 0 ? 2 : 0);
        r.height = static_cast<int64_t>(rng() % (imageHeight - std::max<int64_t>(r.y, 0) + 1));
        if (trial % 4 == 0 || r.height == 0) {
            r.y = 0;
            r.height = imageHeight;
        }
        const bool bottomUp = rng() % 2 != 0;

        // The whole stream, and cut at random places (often inside absolute
        // data, where the fast path stops looking ahead).
        expectSame(bpp, stream.data(), static_cast<uint32_t>(stream.size()), r, bottomUp, "whole", trial);
        for (int cut = 0; cut < 6; ++cut) {
            const auto size = static_cast<uint32_t>(1 + rng() % stream.size());
            expectSame(bpp, stream.data(), size, r, bottomUp, "cut", trial);
        }
    }
}

// Long lines, which the fast path stages a window at a time, and streams
// read flush against an inaccessible page, sized and unsized: the fast path
// reads nothing that the plain path does not.
TEST(ExpandRleFast, LongLinesAndGuardedStreams) {
    std::mt19937 rng(4321);
    for (int trial = 0; trial < 48; ++trial) {
        const uint32_t bpp = trial % 4 < 2 ? 4 : 8;
        const uint32_t width = trial % 3 == 0 ? 8192 : trial % 3 == 1 ? 2049 : 1023 + rng() % 4;
        test::RandomStreamOptions options;
        options.earlyEndOfBitmap = false;
        const Bytes stream =
            trial % 2 ? hostileStream(rng, bpp, width, 3000) : test::randomRleStream(rng, bpp, width, 3, options);
        GuardedBuffer guarded(stream.size(), GuardedBuffer::Side::after);
        std::memcpy(guarded.data(), stream.data(), stream.size());
        RleRectangle r;
        r.width = width;
        r.height = 3;
        r.imageHeight = 3;
        expectSame(bpp, guarded.data(), static_cast<uint32_t>(stream.size()), r, trial % 8 < 4, "guarded", trial);
        if (trial % 2 == 0) expectSame(bpp, guarded.data(), 0, r, false, "unsized", trial);
    }
}

// Lines of encoded runs only, as a palette page is written by tools that
// emit no absolute runs: mostly one or two pixels, now and then a long one,
// ending at the right edge, short of it or past it, then an end of line, a
// delta or an end of bitmap, or nothing (the stream cut there). The fast
// paths store such lines straight into the row when their end is in the
// stream, stores reaching past each run: what they leave past the column
// reached must never show, wherever the stream is cut.
TEST(ExpandRleFast, LinesOfRunsOnly) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 160; ++trial) {
        const uint32_t width = trial % 4 == 0 ? 1 + rng() % 64 : trial % 4 == 1 ? 1000 + rng() % 60 : 1 + rng() % 3000;
        const uint32_t height = 1 + rng() % 4;
        Bytes stream;
        for (uint32_t line = 0; line < height; ++line) {
            // Up to the right edge, a few pixels short of it, or past it.
            const int64_t goal = int64_t{width} + static_cast<int64_t>(rng() % 3) * 20 - 20;
            for (int64_t c = 0; c < goal;) {
                const unsigned pick = rng() % 16;
                const uint32_t n = pick < 8 ? 1 : pick < 11 ? 2 : pick < 14 ? 3 + rng() % 30 : 1 + rng() % 255;
                stream.push_back(static_cast<uint8_t>(n));
                stream.push_back(static_cast<uint8_t>(rng()));
                c += n;
            }
            const unsigned end = rng() % 8;
            if (end < 5) stream.insert(stream.end(), {0, 0});
            else if (end == 5) stream.insert(stream.end(), {0, 2, static_cast<uint8_t>(rng() % 8), 1});
            else if (end == 6) stream.insert(stream.end(), {0, 1});
        }
        if (stream.size() < 2) continue;  // a size of 0 would mean no limit
        RleRectangle r;
        r.imageHeight = height;
        r.width = width;
        r.height = height;
        if (trial % 3 == 0) {  // clipped on the left and the right
            r.x = rng() % (width / 2 + 1);
            r.width = std::max<int64_t>(0, width - r.x - rng() % (width / 2 + 1));
        }
        const bool bottomUp = trial % 2 == 0;
        const auto size = static_cast<uint32_t>(stream.size());
        expectSame(8, stream.data(), size, r, bottomUp, "runs", trial);
        for (int cut = 0; cut < 8; ++cut) {
            const auto at = static_cast<uint32_t>(2 + rng() % size);
            expectSame(8, stream.data(), std::min(at, size), r, bottomUp, "runs, cut", trial);
        }
        expectSame(8, stream.data(), size - 1, r, bottomUp, "runs, last byte cut", trial);
    }
}

// The printed test page, which exercises the fast path the most.
TEST(ExpandRleFast, MatchesPlainOnTestPage) {
    for (const uint32_t bpp : {4u, 8u}) {
        const test::Image page = test::makeTestPage(bpp, 2500, 300);
        const Bytes stream = test::encodeRleImage(page);
        RleRectangle r;
        r.width = page.width;
        r.height = page.height;
        r.imageHeight = page.height;
        expectSame(bpp, stream.data(), static_cast<uint32_t>(stream.size()), r, true, "page", 0);
        expectSame(bpp, stream.data(), 0, r, false, "page, unsized", 0);
        r.x = 333;
        r.width = 1401;
        r.y = 100;
        r.height = 101;
        expectSame(bpp, stream.data(), static_cast<uint32_t>(stream.size()), r, false, "page, rectangle", 0);
    }
}

}  // namespace
}  // namespace zv
