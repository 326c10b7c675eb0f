// No call touches a work-area byte at or beyond the queried size, nor an
// output byte at or beyond outputSize, for any method, depth, rectangle or
// capacity. The work area is exactly the queried size with canary bytes
// right after it; the output buffer likewise.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

// Each row is one method to exercise: the test runs every listed depth in full, while a variant is
// drawn at random for each trial.
struct MethodCase {
    uint32_t method;
    std::vector<uint32_t> depths;
    std::vector<uint32_t> variants;
    bool bitsEntry;  // also reachable through ZVCompressBitsImage
};

const MethodCase kMethods[] = {
    {3, {1}, {0}, true},
    {4, {1}, {0}, true},
    {5, {1, 4, 8}, {0, 1, 2, 0x8000, 0x8001}, true},
    {10, {8}, {0}, true},
    {11, {8}, {0, 1}, true},
    {20, {24, 32}, {0}, true},
    {21, {24, 32}, {0}, true},
    {22, {24, 32}, {0, 1, 2, 3}, true},
    {240, {4, 8}, {0}, false},
};

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanaryBytes = 64;

TEST(WorkAreaCanary, NoMethodWritesPastItsBuffers) {
    // The fixed seed makes a failure repeatable. All draws come from this one sequence, so adding
    // or reordering one changes every later case.
    std::mt19937 rng(2024);
    for (const MethodCase& m : kMethods) {
        for (uint32_t depth : m.depths) {
            for (int trial = 0; trial < 24; ++trial) {
                const uint32_t bw = 1 + rng() % 90, bh = 1 + rng() % 20;
                // Trials 0, 3, 6 and so on use the drawn test page, the other two thirds random
                // images.
                const test::Image image = trial % 3 == 0 ? test::makeTestPage(depth, bw, bh)
                                                            : test::makeRandomImage(rng, bw, bh, depth);
                const uint32_t x = rng() % bw, y = rng() % bh;
                // Drawn from what is left beyond the origin, so the rectangle fits: with bw = 10
                // and x = 7, w is 1 to 3.
                const uint32_t w = 1 + rng() % (bw - x), h = 1 + rng() % (bh - y);
                const uint32_t variant = m.variants[rng() % m.variants.size()];
                const uint32_t type = ZV_COMPRESSION_TYPE(m.method, variant);
                const uint32_t options = rng() % 2;
                const bool viaBits = m.bitsEntry && rng() % 2;
                // A negative width is passed only through ZVCompressBitsImage, so mirroring
                // depends on viaBits.
                const bool mirrored = viaBits && rng() % 2;
                const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);

                // The query gets the positive width even when the call will be mirrored, so one
                // size has to serve both directions.
                const int32_t size = viaBits
                    ? ZVGetCompressBitsBufferSize(type, x, y, w, h, static_cast<int32_t>(bw), static_cast<int32_t>(bh),
                                                  depth, options)
                    : ZVGetCompressBufferSize(type, x, y, w, h, &info);
                ASSERT_GT(size, 0) << m.method;
                std::vector<uint8_t> work(static_cast<size_t>(size) + kCanaryBytes);
                // Random contents instead of zeros, so no method can depend on a cleared work
                // area.
                for (size_t i = 0; i < static_cast<size_t>(size); ++i) work[i] = static_cast<uint8_t>(rng());
                std::fill(work.begin() + size, work.end(), kCanary);

                // Ample room, then a random capacity that may be too small.
                const uint32_t ample = w * h * depth / 2 + 4096;
                // The first capacity is four times the unpadded pixel bits plus 4096 bytes. The
                // second can be as low as 0, and both calls share one work area, so the second
                // starts on what the first left there.
                for (uint32_t outputSize : {ample, static_cast<uint32_t>(rng() % (w * h * depth / 8 + 40))}) {
                    std::vector<uint8_t> out(outputSize + kCanaryBytes, kCanary);
                    const int32_t n = viaBits
                        ? ZVCompressBitsImage(type, x, y, w, h, (mirrored ? -1 : 1) * static_cast<int32_t>(bw),
                                              static_cast<int32_t>(bh), depth, options, image.bits.data(),
                                              static_cast<int32_t>(image.pitch), out.data(), outputSize, work.data())
                        : ZVCompressImage(type, x, y, w, h, &info, options, image.bits.data(), out.data(), outputSize,
                                          work.data());
                    // Running out of room must still give a count within the capacity, not a
                    // negative result. The stream itself is not decoded here.
                    ASSERT_GE(n, 0);
                    ASSERT_LE(static_cast<uint32_t>(n), outputSize);
                    for (size_t i = outputSize; i < out.size(); ++i)
                        ASSERT_EQ(out[i], kCanary) << "method " << m.method << " wrote past outputSize";
                    for (size_t i = static_cast<size_t>(size); i < work.size(); ++i)
                        ASSERT_EQ(work[i], kCanary) << "method " << m.method << " wrote past the work area";
                }
            }
        }
    }
}

}  // namespace
}  // namespace zv
