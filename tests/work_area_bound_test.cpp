// A compression call uses no more work area than its own size query answers
// for the same arguments, and refuses when that query answers 0. The work
// area is exactly the queried size, flush against an inaccessible page on
// either side, so a byte read or written outside it faults.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "guard_page.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::GuardedBuffer;

struct MethodDepths {
    uint32_t method;
    std::vector<uint32_t> depths;
    std::vector<uint32_t> variants;
};

const MethodDepths kMethods[] = {
    {3, {1}, {0}},
    {4, {1}, {0}},
    {5, {1, 4, 8}, {0, 1, 2, 0x8000, 0x8001}},
    {10, {8}, {0}},
    {11, {8}, {0, 1}},
    {20, {24, 32}, {0}},
    {21, {24, 32}, {0}},
    {22, {24, 32}, {0, 1, 2}},
    {240, {4, 8}, {0}},
};

// Every method, depth, width from 1 to 70 pixels (every byte boundary of the
// row buffers) and rectangle offset, through both calls, mirrored or not.
TEST(WorkAreaBound, ExactlyTheQueriedSizeIsEnough) {
    std::mt19937 rng(11);
    for (const MethodDepths& m : kMethods) {
        for (uint32_t depth : m.depths) {
            const test::Image image = test::makeRandomImage(rng, 80, 6, depth);
            const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
            for (uint32_t width = 1; width <= 70; ++width) {
                const uint32_t x = rng() % (image.width - width + 1);
                const uint32_t type = ZV_COMPRESSION_TYPE(m.method, m.variants[width % m.variants.size()]);
                const bool viaBits = m.method != 240 && width % 2 == 1;
                const int32_t bitmapWidth = (width % 4 == 1 ? -1 : 1) * static_cast<int32_t>(image.width);
                const int32_t size =
                    viaBits ? ZVGetCompressBitsBufferSize(type, x, 0, width, 6, bitmapWidth, 6, depth, 0)
                            : ZVGetCompressBufferSize(type, x, 0, width, 6, &info);
                ASSERT_GT(size, 0) << m.method << " width " << width;
                std::vector<uint8_t> out(width * 6 * 8 + 4096);
                for (auto side : {GuardedBuffer::Side::after, GuardedBuffer::Side::before}) {
                    GuardedBuffer work(static_cast<size_t>(size), side);
                    const int32_t n =
                        viaBits ? ZVCompressBitsImage(type, x, 0, width, 6, bitmapWidth, 6, depth, 0, image.bits.data(),
                                                      static_cast<int32_t>(image.pitch), out.data(),
                                                      static_cast<uint32_t>(out.size()), work.data())
                                : ZVCompressImage(type, x, 0, width, 6, &info, 0, image.bits.data(), out.data(),
                                                  static_cast<uint32_t>(out.size()), work.data());
                    // Method 5 refuses rows of two bytes or less.
                    const bool refused = m.method == 5 && (width * depth + 7) / 8 <= 2;
                    EXPECT_EQ(n > 0, !refused) << "method " << m.method << " depth " << depth << " width " << width;
                }
            }
        }
    }
}

// Arguments whose size query answers 0 make the compression call refuse
// without touching the work area (here 48 bytes, the header's share, which
// no encoder writes). Bits per pixel beyond 16 bits are the case to watch:
// the header keeps only the low 16 bits, the query reads all 32.
TEST(WorkAreaBound, CallRefusesWhereTheQueryAnswersZero) {
    struct Case {
        uint32_t compressionType;
        uint32_t width;
        uint32_t bitsPerPixel;
    };
    const Case cases[] = {
        {ZV_COMPRESSION_TYPE(5, 0), 48, 0xCB7F0001},      // 1 bit kept; the query overflows 32 bits
        {ZV_COMPRESSION_TYPE(5, 0), 3, 0xFFFF0008},       // 8 bits kept
        {ZV_COMPRESSION_TYPE(5, 1), 3, 0xFFFF0004},       // 4 bits kept
        {ZV_COMPRESSION_TYPE(5, 0), 0x40000000, 0x10008},  // width x depth beyond 2^32 bits
        {ZV_COMPRESSION_TYPE(6, 0), 48, 1},               // no encoder for the method
        {ZV_COMPRESSION_TYPE(23, 0), 48, 8},
        {ZV_COMPRESSION_TYPE(240, 0), 48, 8},             // method 240 only through ZVCompressImage
    };
    const std::vector<uint8_t> bits(64, 0x5A);
    std::vector<uint8_t> out(4096);
    for (const Case& c : cases) {
        ASSERT_EQ(ZVGetCompressBitsBufferSize(c.compressionType, 0, 0, c.width, 1, INT32_MAX, 1, c.bitsPerPixel, 0),
                  0);
        GuardedBuffer work(48, GuardedBuffer::Side::after);
        EXPECT_EQ(ZVCompressBitsImage(c.compressionType, 0, 0, c.width, 1, INT32_MAX, 1, c.bitsPerPixel, 0,
                                      bits.data(), 0, out.data(), static_cast<uint32_t>(out.size()), work.data()),
                  0)
            << std::hex << c.compressionType << " " << c.bitsPerPixel;
    }
}

// The same rule for the BITMAPINFOHEADER pair, whose query reads biBitCount
// (16 bits) only for method 5.
TEST(WorkAreaBound, DibCallRefusesWhereTheQueryAnswersZero) {
    ZVBitmapInfoHeader info{};
    info.biWidth = INT32_MAX;
    info.biHeight = -1;
    info.biBitCount = 8;
    const std::vector<uint8_t> bits(64, 0x5A);
    std::vector<uint8_t> out(4096);
    for (uint32_t type : {ZV_COMPRESSION_TYPE(7, 0), ZV_COMPRESSION_TYPE(239, 0), ZV_COMPRESSION_TYPE(241, 0)}) {
        ASSERT_EQ(ZVGetCompressBufferSize(type, 0, 0, 48, 1, &info), 0);
        GuardedBuffer work(48, GuardedBuffer::Side::after);
        EXPECT_EQ(ZVCompressImage(type, 0, 0, 48, 1, &info, 0, bits.data(), out.data(),
                                  static_cast<uint32_t>(out.size()), work.data()),
                  0);
    }
    // Method 5 at 8 bits: the size passes INT32_MAX between these widths.
    const uint32_t lastWidth = (INT32_MAX - 80) / 2;
    ASSERT_GT(ZVGetCompressBufferSize(ZV_COMPRESSION_TYPE(5, 0), 0, 0, lastWidth, 1, &info), 0);
    ASSERT_EQ(ZVGetCompressBufferSize(ZV_COMPRESSION_TYPE(5, 0), 0, 0, lastWidth + 1, 1, &info), 0);
    GuardedBuffer work(48, GuardedBuffer::Side::after);
    EXPECT_EQ(ZVCompressImage(ZV_COMPRESSION_TYPE(5, 0), 0, 0, lastWidth + 1, 1, &info, 0, bits.data(), out.data(),
                              static_cast<uint32_t>(out.size()), work.data()),
              0);
}

}  // namespace
}  // namespace zv
