// Methods 11, 21 and 22 read only the rectangle's pixels: the source rows
// are packed without padding into a buffer flush against an inaccessible
// page (after its last byte, then before its first), for widths around the
// vector paths' 32- and 64-pixel strips, both row orders and mirrored rows.
// Flat images take the one-colour shortcut, random ones the full path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compress_call.h"
#include "guard_page.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

TEST(BlockMethods, ReadOnlyTheRectanglesPixels) {
    std::mt19937 rng(215);
    struct Case {
        uint32_t method, depth, variant;
    };
    const Case cases[] = {{11, 8, 0}, {21, 24, 0}, {21, 32, 0}, {22, 24, 1}, {22, 32, 2}};
    for (const Case& c : cases) {
        for (uint32_t w : {1u, 3u, 31u, 32u, 33u, 64u, 65u, 97u, 128u, 131u}) {
            const uint32_t h = 1 + rng() % 17;
            const bool flat = rng() % 2;
            test::Image image = test::makeRandomImage(rng, w, h, c.depth);
            if (flat) std::fill(image.bits.begin(), image.bits.end(), static_cast<uint8_t>(rng()));
            const uint32_t rowBytes = w * (c.depth / 8);
            const uint32_t type = ZV_COMPRESSION_TYPE(c.method, c.variant);
            for (const bool bottomUp : {false, true})
                for (const bool mirrored : {false, true}) {
                    test::CallOptions call;
                    call.entry = bottomUp ? test::Entry::bitsBottomUp : test::Entry::bitsTopDown;
                    call.mirrored = mirrored;
                    std::vector<uint8_t> expected;
                    const int32_t length = test::compressRect(type, image, {0, 0, w, h}, call, expected);
                    ASSERT_GT(length, 0);

                    const auto bitmapWidth = static_cast<int32_t>(mirrored ? -w : w);
                    const auto bitmapHeight = static_cast<int32_t>(bottomUp ? -h : h);
                    const int32_t workSize =
                        ZVGetCompressBitsBufferSize(type, 0, 0, w, h, bitmapWidth, bitmapHeight, c.depth, 0);
                    for (auto side : {test::GuardedBuffer::Side::after, test::GuardedBuffer::Side::before}) {
                        test::GuardedBuffer rows(size_t{rowBytes} * h, side);
                        // Memory row r holds displayed row r (top-down) or h - 1 - r (bottom-up).
                        for (uint32_t r = 0; r < h; ++r)
                            std::memcpy(rows.data() + size_t{r} * rowBytes, image.row(bottomUp ? h - 1 - r : r),
                                        rowBytes);
                        std::vector<uint8_t> work(static_cast<size_t>(workSize)), out(expected.size());
                        const int32_t n = ZVCompressBitsImage(type, 0, 0, w, h, bitmapWidth, bitmapHeight, c.depth, 0,
                                                              rows.data(), static_cast<int32_t>(rowBytes), out.data(),
                                                              static_cast<uint32_t>(out.size()), work.data());
                        ASSERT_EQ(n, length) << "method " << c.method << " width " << w;
                        ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, expected.begin()))
                            << "method " << c.method << " width " << w << (flat ? " flat" : "");
                    }
                }
        }
    }
}

}  // namespace
}  // namespace zv
