// Size queries, rectangle validation, the work-area header and dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/rectangle.h"
#include "zvrpak.h"

namespace zv {
namespace {

// Fields the tests do not vary stay 0. A positive height describes bottom-up rows and a negative
// one top-down, the opposite of the sign convention in the bits calls.
ZVBitmapInfoHeader dib(int32_t width, int32_t height, uint16_t bitCount) {
    ZVBitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bitCount;
    return info;
}

TEST(SizeQuery, WorkAreaSizes) {
    struct Case { uint32_t method; uint32_t width; uint16_t bits; int32_t expected; };
    // Method 3 answers 64 plus the bytes of a packed row (9 pixels take 2, so 66), and method 5
    // answers 80 plus twice those bytes (10 four-bit pixels take 5, so 90). Method 10 gives 830
    // both for 5000 pixels here and for 10 further down. Numbers between the supported methods
    // answer 0.
    const Case cases[] = {
        {3, 0, 1, 64},     {3, 9, 1, 66},       {4, 1, 1, 68},     {4, 16, 1, 70},
        {5, 10, 4, 90},    {5, 3, 8, 86},       {5, 8, 1, 82},     {10, 5000, 8, 830},
        {11, 1, 8, 926},   {20, 1, 24, 848},    {21, 7, 32, 1014}, {22, 99, 24, 1306},
        {6, 1, 8, 0},      {12, 1, 8, 0},       {19, 1, 8, 0},     {23, 1, 8, 0},
        {239, 1, 8, 0},
    };
    for (const Case& c : cases) {
        const ZVBitmapInfoHeader info = dib(100, 100, c.bits);
        const uint32_t type = ZV_COMPRESSION_TYPE(c.method, 0);
        EXPECT_EQ(ZVGetCompressBufferSize(type, 0, 0, c.width, 1, &info), c.expected) << c.method;
        EXPECT_EQ(ZVGetCompressBitsBufferSize(type, 0, 0, c.width, 1, 100, 100, c.bits, 0), c.expected)
            << c.method;
    }
    const ZVBitmapInfoHeader info = dib(100, 100, 8);
    // 0xF00000 is method 240 with variant 0. It has a work area for the DIB call; the bits query
    // answers 0, matching ZVCompressBitsImage, which refuses the method.
    EXPECT_EQ(ZVGetCompressBufferSize(0xF00000, 0, 0, 10, 1, &info), 48);
    EXPECT_EQ(ZVGetCompressBitsBufferSize(0xF00000, 0, 0, 10, 1, 100, 100, 8, 0), 0);
    // Method 5 reads the depth from the header for one query, the argument for the other.
    EXPECT_EQ(ZVGetCompressBitsBufferSize(0x50000, 0, 0, 10, 1, 100, 100, 0x10008, 0),
              static_cast<int32_t>(((10 * 0x10008u + 7) >> 3) * 2 + 80));
    // A size beyond the signed 32-bit result is refused, not wrapped.
    EXPECT_EQ(ZVGetCompressBitsBufferSize(0x50000, 0, 0, 0x40000000, 1, 100, 100, 32, 0), 0);
    // Only method 5 reads the header.
    EXPECT_EQ(ZVGetCompressBufferSize(0xA0000, 0, 0, 10, 1, nullptr), 830);
}

TEST(EntryPoints, MethodNumbersOutsideTheRangesAnswerZero) {
    std::vector<uint8_t> pixels(64, 7), out(256), work(4096);
    const ZVBitmapInfoHeader info = dib(8, 8, 8);
    // The low 16 bits hold the variant and the method number sits above them. These are method 2
    // with all variant bits set, then 241, 6, 23 and 256, which no longer fits 8 bits.
    for (uint32_t type : {0x2FFFFu, 0xF10000u, 0x60000u, 0x170000u, 0x1000000u}) {
        EXPECT_EQ(ZVGetCompressBufferSize(type, 0, 0, 8, 8, &info), 0) << type;
        EXPECT_EQ(ZVGetCompressBitsBufferSize(type, 0, 0, 8, 8, 8, 8, 8, 0), 0) << type;
        EXPECT_EQ(ZVCompressImage(type, 0, 0, 8, 8, &info, 0, pixels.data(), out.data(), 256, work.data()), 0);
        EXPECT_EQ(ZVCompressBitsImage(type, 0, 0, 8, 8, 8, 8, 8, 0, pixels.data(), 8, out.data(), 256,
                                      work.data()), 0);
    }
    EXPECT_EQ(ZVCompressBitsImage(0xF00000, 0, 0, 8, 8, 8, 8, 8, 0, pixels.data(), 8, out.data(), 256,
                                  work.data()), 0);
    // Method 240 takes only 4- and 8-bit bitmaps.
    for (uint16_t bits : {1, 24}) {
        const ZVBitmapInfoHeader other = dib(8, 8, bits);
        std::vector<uint8_t> big(8 * 32, 0);
        EXPECT_EQ(ZVCompressImage(0xF00000, 0, 0, 8, 8, &other, 0, big.data(), out.data(), 256, work.data()), 0);
    }
}

// Every encoder answers 0, without writing, for a depth it does not take.
TEST(EntryPoints, EncodersRejectDepthsTheyDoNotTake) {
    struct Case { uint32_t method; std::vector<uint32_t> depths; };
    const Case cases[] = {
        {3, {4, 8, 24}}, {4, {4, 8, 24}}, {5, {2, 24, 32}}, {10, {1, 4, 24, 32}}, {11, {1, 4, 24, 32}},
    };
    // Two rows at a pitch of 256 bytes, which is 64 pixels at 32 bits, the widest depth tried. The
    // 0xEE fill lets the first output byte show whether an encoder began to write before refusing.
    std::vector<uint8_t> pixels(64 * 2 * 4), out(4096, 0xEE), work(8192);
    for (const Case& c : cases) {
        for (uint32_t depth : c.depths) {
            EXPECT_EQ(ZVCompressBitsImage(ZV_COMPRESSION_TYPE(c.method, 0), 0, 0, 64, 2, 64, 2, depth, 0, pixels.data(),
                                          64 * 4, out.data(), 4096, work.data()),
                      0)
                << "method " << c.method << " at " << depth << " bits";
            EXPECT_EQ(out[0], 0xEE) << "method " << c.method << " wrote at " << depth << " bits";
        }
    }
}

TEST(EntryPoints, RejectsEmptyAndOutOfBoundsRectangles) {
    // 830 bytes is exactly the work area method 10 asks for. DIB rows of 10 pixels pad to 12
    // bytes, so 10 rows take 120 of the 128 source bytes.
    std::vector<uint8_t> pixels(128, 1), out(256), work(830);
    struct Case { uint32_t x, y, w, h; int32_t bw, bh; bool ok; };
    // A rectangle may touch the far edge but not cross it: 9 + 1 = 10 passes, 1 + 10 = 11 does
    // not. With a position of 0xFFFFFFFF and a size of 2, a 32-bit sum would wrap to 1 and look
    // valid.
    const Case cases[] = {
        {0, 0, 0, 1, 10, 10, false}, {0, 0, 1, 0, 10, 10, false},  {0, 0, 10, 10, 10, 10, true},
        {1, 0, 10, 1, 10, 10, false}, {0, 1, 1, 10, 10, 10, false}, {9, 9, 1, 1, 10, 10, true},
        {0xFFFFFFFF, 0, 2, 1, 10, 10, false}, {0, 0xFFFFFFFF, 1, 2, 10, 10, false},
        {0, 0, 1, 1, 0, 10, false},  {0, 0, 1, 1, 10, 0, false},
    };
    for (const Case& c : cases) {
        const ZVBitmapInfoHeader topDown = dib(c.bw, -c.bh, 8), bottomUp = dib(c.bw, c.bh, 8);
        const bool dibOk = c.ok;
        EXPECT_EQ(ZVCompressImage(0xA0000, c.x, c.y, c.w, c.h, &topDown, 0, pixels.data(), out.data(), 256,
                                  work.data()) > 0, dibOk);
        EXPECT_EQ(ZVCompressImage(0xA0000, c.x, c.y, c.w, c.h, &bottomUp, 0, pixels.data(), out.data(), 256,
                                  work.data()) > 0, dibOk);
        // Negative dimensions mirror the columns and reverse the row order; the bounds depend on
        // the magnitudes alone, so both signs must give the same verdict.
        for (int32_t sign : {1, -1}) {
            EXPECT_EQ(ZVCompressBitsImage(0xA0000, c.x, c.y, c.w, c.h, sign * c.bw, sign * c.bh, 8, 0,
                                          pixels.data(), 10, out.data(), 256, work.data()) > 0, c.ok);
        }
    }
    // A negative width is accepted by the bits call but not in a DIB header.
    const ZVBitmapInfoHeader negativeWidth = dib(-10, 10, 8);
    EXPECT_EQ(ZVCompressImage(0xA0000, 0, 0, 1, 1, &negativeWidth, 0, pixels.data(), out.data(), 256,
                              work.data()), 0);
    const ZVBitmapInfoHeader ok = dib(10, 10, 8);
    EXPECT_EQ(ZVCompressImage(0xA0000, 0, 0, 1, 1, &ok, 0, pixels.data(), out.data(), 256, nullptr), 0);
    EXPECT_EQ(ZVCompressImage(0xA0000, 0, 0, 1, 1, nullptr, 0, pixels.data(), out.data(), 256, work.data()), 0);
}

// A null source or output buffer is refused before any encoder runs.
TEST(EntryPoints, NullBuffersAnswerZero) {
    std::vector<uint8_t> pixels(8 * 32, 7), out(1024), work(4096);
    struct Case { uint32_t method; uint16_t bits; };
    const Case cases[] = {{3, 1}, {4, 1}, {5, 8}, {10, 8}, {11, 8}, {20, 24}, {21, 32}, {22, 24}, {240, 8}};
    for (const Case& c : cases) {
        const ZVBitmapInfoHeader info = dib(8, 8, c.bits);
        const uint32_t type = ZV_COMPRESSION_TYPE(c.method, 0);
        // The complete call has to succeed first, so that the 0 answers after it can be put down
        // to the null pointer.
        ASSERT_GT(ZVCompressImage(type, 0, 0, 8, 8, &info, 0, pixels.data(), out.data(), 1024, work.data()), 0)
            << c.method;
        EXPECT_EQ(ZVCompressImage(type, 0, 0, 8, 8, &info, 0, nullptr, out.data(), 1024, work.data()), 0);
        EXPECT_EQ(ZVCompressImage(type, 0, 0, 8, 8, &info, 0, pixels.data(), nullptr, 1024, work.data()), 0);
        if (c.method == 240) continue;
        ASSERT_GT(ZVCompressBitsImage(type, 0, 0, 8, 8, 8, 8, c.bits, 0, pixels.data(), 32, out.data(), 1024,
                                      work.data()), 0) << c.method;
        EXPECT_EQ(ZVCompressBitsImage(type, 0, 0, 8, 8, 8, 8, c.bits, 0, nullptr, 32, out.data(), 1024,
                                      work.data()), 0);
        EXPECT_EQ(ZVCompressBitsImage(type, 0, 0, 8, 8, 8, -8, c.bits, 0, pixels.data(), 32, nullptr, 1024,
                                      work.data()), 0);
    }
}

// Where each call finds its rows: first row, step, bit offset, mirroring.
TEST(EntryPoints, HeaderGeometryOfDibs) {
    alignas(4) static const uint8_t bits[1] = {};
    // The test compares pointer offsets and reads nothing through them, so one byte is enough.
    const uint8_t* base = bits;
    struct Case {
        uint32_t x, y, height; int32_t biWidth, biHeight; uint16_t bitCount;
        ptrdiff_t firstRowOffset, rowStep; uint16_t bitOffset;
    };
    // Offsets are x times the depth, split into bytes and leftover bits: pixel 13 at 1 bit is byte
    // 1, bit 5, and pixel 3 at 4 bits is bit 12, so byte 1, bit 4. In the bottom-up case y counts
    // rows in memory, so y = 2 with 3 rows starts at row 2 + 3 - 1 = 4 and steps back by 12.
    const Case cases[] = {
        {0, 0, 1, 5, -1, 24, 0, 16, 0},       // 15 bytes padded to 16
        {0, 0, 1, 3, -1, 1, 0, 4, 0},         // 1 byte padded to 4
        {13, 0, 1, 20, -1, 1, 1, 4, 5},       // bit 13: byte 1, bit 5
        {3, 0, 1, 20, -1, 4, 1, 12, 4},       // nibble 3: byte 1, low nibble
        {3, 0, 1, 20, -1, 24, 9, 60, 0},
        {0, 2, 3, 10, 10, 8, 4 * 12, -12, 0}, // bottom-up: rows 4, 3, 2
        {0, 2, 3, 10, -10, 8, 2 * 12, 12, 0}, // top-down: rows 2, 3, 4
    };
    for (const Case& c : cases) {
        const ZVBitmapInfoHeader info = dib(c.biWidth, c.biHeight, c.bitCount);
        WorkAreaHeader h{};
        // Geometry is worked out without checking the depth against the method: type 0xA0000 is
        // method 10, which refuses 1, 4 and 24 bits when it encodes, yet those depths pass here.
        ASSERT_TRUE(describeDibRectangle(0xA0000, c.x, c.y, 1, c.height, info, 9, base, nullptr, 0, h));
        EXPECT_EQ(h.firstRow - base, c.firstRowOffset);
        EXPECT_EQ(h.rowStep, c.rowStep);
        EXPECT_EQ(h.bitOffset, c.bitOffset);
        EXPECT_EQ(h.mirrored, 0u);
        EXPECT_EQ(h.bitsPerPixel, c.bitCount);
        EXPECT_EQ(h.options, 9u);
    }
}

TEST(EntryPoints, HeaderGeometryOfPlainBitmaps) {
    static const uint8_t bits[1] = {};
    const uint8_t* base = bits;
    WorkAreaHeader h{};
    // In the bits calls a positive height means top-down, so the rows run forward from y. A
    // negative one starts at the last row, 2 + 3 - 1 = 4, and steps by -32.
    ASSERT_TRUE(describeBitsRectangle(0xA0000, 0, 2, 1, 3, 10, 10, 8, 0, base, 32, nullptr, 0, h));
    EXPECT_EQ(h.firstRow - base, 2 * 32);  // rows 2, 3, 4
    EXPECT_EQ(h.rowStep, 32);
    ASSERT_TRUE(describeBitsRectangle(0xA0000, 0, 2, 1, 3, 10, -10, 8, 0, base, 32, nullptr, 0, h));
    EXPECT_EQ(h.firstRow - base, 4 * 32);  // rows 4, 3, 2
    EXPECT_EQ(h.rowStep, -32);
    // Mirroring leaves firstRow at the lowest column, 90, and is passed on through the flag. x is
    // still checked against the width's magnitude: 90 + 10 = 100 fits, 91 + 10 does not.
    ASSERT_TRUE(describeBitsRectangle(0xA0000, 90, 0, 10, 1, -100, 1, 8, 0, base, 100, nullptr, 0, h));
    EXPECT_EQ(h.mirrored, 1u);
    EXPECT_EQ(h.firstRow - base, 90);
    EXPECT_FALSE(describeBitsRectangle(0xA0000, 91, 0, 10, 1, -100, 1, 8, 0, base, 100, nullptr, 0, h));
    ASSERT_TRUE(describeBitsRectangle(0xA0000, 13, 0, 1, 1, 100, 1, 1, 0, base, 100, nullptr, 0, h));
    EXPECT_EQ(h.firstRow - base, 1);
    EXPECT_EQ(h.bitOffset, 5);
}

// Byte counts are returned as signed 32-bit values, so a call never uses more
// than INT32_MAX bytes of a larger output buffer.
TEST(EntryPoints, CapacityIsCappedToTheResultRange) {
    static const uint8_t bits[1] = {};
    WorkAreaHeader h{};
    ASSERT_TRUE(describeBitsRectangle(0xA0000, 0, 0, 1, 1, 1, 1, 8, 0, bits, 4, nullptr, 0xFFFFFFFF, h));
    EXPECT_EQ(h.outputSize, uint32_t{INT32_MAX});
    ASSERT_TRUE(describeDibRectangle(0xA0000, 0, 0, 1, 1, dib(1, 1, 8), 0, bits, nullptr, 1000, h));
    EXPECT_EQ(h.outputSize, 1000u);
}

TEST(EntryPoints, Method5VariantFlagMovesToOptionsOnlyForDibs) {
    static const uint8_t bits[1] = {};
    const ZVBitmapInfoHeader info = dib(8, 1, 1);
    WorkAreaHeader h{};
    // 0x58001 is method 5 with variant 0x8001. For a DIB, bit 15 leaves the variant, giving 1, and
    // joins the caller's options: 2 | 0x8000 = 0x8002. Method 10 keeps the same bit in its
    // variant.
    ASSERT_TRUE(describeDibRectangle(0x58001, 0, 0, 8, 1, info, 2, bits, nullptr, 0, h));
    EXPECT_EQ(h.method, 5);
    EXPECT_EQ(h.variant, 1);
    EXPECT_EQ(h.options, 0x8002u);
    ASSERT_TRUE(describeBitsRectangle(0x58001, 0, 0, 8, 1, 8, 1, 1, 2, bits, 4, nullptr, 0, h));
    EXPECT_EQ(h.variant, 0x8001);
    EXPECT_EQ(h.options, 2u);
    ASSERT_TRUE(describeDibRectangle(0xA8001, 0, 0, 8, 1, info, 2, bits, nullptr, 0, h));
    EXPECT_EQ(h.variant, 0x8001);
    EXPECT_EQ(h.options, 2u);
}

// Extreme arguments: the bound checks never wrap, the geometry never
// overflows, and every accepted rectangle lies inside the bitmap.
TEST(EntryPoints, ExtremeArgumentsNeverWrap) {
    static const uint8_t bits[1] = {};
    const uint32_t positions[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    const uint32_t sizes[] = {1, 2, 8, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    const int32_t dims[] = {1, 8, -1, -8, INT32_MAX, -INT32_MAX, INT32_MIN};
    const int32_t pitches[] = {0, 1, -1, INT32_MAX, INT32_MIN};
    // Widens before negating, since -INT32_MIN does not fit in 32 bits; the magnitude of INT32_MIN
    // comes out as 2^31.
    auto magnitude = [](int32_t v) { return static_cast<uint64_t>(v < 0 ? -int64_t{v} : int64_t{v}); };
    // A rectangle (8-bit pixels) describes a real bitmap when its two end
    // rows and `bits`, row 0, fit one object (at most PTRDIFF_MAX bytes)
    // inside the address space, and its row step is a pointer difference.
    const auto base = static_cast<int64_t>(reinterpret_cast<uintptr_t>(bits));
    // Works out the expected verdict in 64-bit arithmetic. Addresses change linearly with the row,
    // so the first and last rows bound the others. Callers must test `fits` first: it keeps row
    // numbers below 2^31, and with a pitch of at most 2^31 in magnitude the product stays within
    // 2^62.
    auto inMemory = [&](uint32_t x, uint32_t w, uint32_t y, uint32_t h, int64_t pitch, int64_t step) {
        int64_t lowest = base, highest = base;
        for (const int64_t row : {int64_t{y}, int64_t{y} + h - 1}) {
            lowest = std::min(lowest, base + row * pitch + x);
            highest = std::max(highest, base + row * pitch + x + w);
        }
        return lowest >= 0 && static_cast<uint64_t>(highest) <= UINTPTR_MAX &&
               static_cast<uint64_t>(highest - lowest) <= PTRDIFF_MAX && step >= PTRDIFF_MIN && step <= PTRDIFF_MAX;
    };
    for (uint32_t x : positions)
        for (uint32_t w : sizes)
            for (int32_t bw : dims) {
                // In 64 bits the sum of two 32-bit values cannot wrap, so this is the exact bound.
                const bool columnsFit = uint64_t{x} + w <= magnitude(bw);
                for (int32_t bh : dims) {
                    for (uint32_t y : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu})
                        for (uint32_t h : {1u, 8u, 0x80000000u, 0xFFFFFFFFu}) {
                            const bool fits = columnsFit && uint64_t{y} + h <= magnitude(bh);
                            WorkAreaHeader header{};
                            // A DIB row step must fit 32 bits: 8-bit rows of INT32_MAX pixels pad to 2^31.
                            const int64_t dibPitch = bw > 0 ? static_cast<int64_t>(dibRowPitch(8, uint32_t(bw))) : 0;
                            const bool dibFits =
                                fits && bw > 0 && dibPitch <= INT32_MAX && inMemory(x, w, y, h, dibPitch, dibPitch);
                            // Stops at the first mismatch: there are 7^4 * 16 = 38416
                            // combinations, each with 5 pitches below, and one broken rule would
                            // otherwise flood the log.
                            ASSERT_EQ(describeDibRectangle(0xA0000, x, y, w, h, dib(bw, bh, 8), 0, bits, nullptr,
                                                           0, header), dibFits)
                                << x << " " << w << " " << y << " " << h << " " << bw << " " << bh;
                            if (dibFits) {
                                const int64_t top = bh > 0 ? int64_t{y} + h - 1 : int64_t{y};
                                EXPECT_EQ(header.firstRow - bits, int64_t{x} + top * dibPitch);
                                EXPECT_EQ(header.rowStep, bh > 0 ? -dibPitch : dibPitch);
                            }
                            for (int32_t pitch : pitches) {
                                // Negated in 64 bits, because a pitch of INT32_MIN turns into a
                                // step of 2^31. A 64-bit pointer difference holds that and a
                                // 32-bit one does not, so the verdict depends on the target.
                                const int64_t step = bh > 0 ? int64_t{pitch} : -int64_t{pitch};
                                const bool bitsFit = fits && inMemory(x, w, y, h, pitch, step);
                                ASSERT_EQ(describeBitsRectangle(0xA0000, x, y, w, h, bw, bh, 8, 0, bits, pitch,
                                                                nullptr, 0, header), bitsFit)
                                    << x << " " << w << " " << y << " " << h << " " << bw << " " << bh << " " << pitch;
                                if (!bitsFit) continue;
                                // The reverse of the DIB case above: here it is a negative height
                                // that starts at the rectangle's last row in memory.
                                const int64_t top = bh > 0 ? int64_t{y} : int64_t{y} + h - 1;
                                EXPECT_EQ(header.firstRow - bits, int64_t{x} + top * pitch);
                                EXPECT_EQ(header.rowStep, step);
                                EXPECT_EQ(header.mirrored, bw < 0 ? 1u : 0u);
                            }
                        }
                }
            }
}

// Rows that would lie below address 0 or past the top of memory are refused
// on every target, before any pointer to them is formed; rows that fit are
// taken at the extremes.
TEST(EntryPoints, RowsOutsideTheAddressSpaceAreRefused) {
    static const uint8_t bits[16] = {};
    const bool wide = sizeof(void*) == 8;
    WorkAreaHeader h{};
    // Memory row 2^31 - 16 at a pitch of -2^30 lies 2^61 bytes below `bits`:
    // below address 0 on every target. At +2^30 it lies as far above, which
    // only a 64-bit address space holds; so do DIB rows 2^43 bytes on.
    EXPECT_FALSE(describeBitsRectangle(0xA0000, 0, 0x7FFFFFF0, 1, 1, 1, INT32_MAX, 8, 0, bits, -0x40000000, nullptr,
                                       0, h));
    EXPECT_EQ(describeBitsRectangle(0xA0000, 0, 0x7FFFFFF0, 1, 1, 1, INT32_MAX, 8, 0, bits, 0x40000000, nullptr, 0,
                                    h), wide);
    EXPECT_EQ(describeDibRectangle(0xA0000, 0, 0x7FFFFFF0, 1, 1, dib(0x1000, -INT32_MAX, 8), 0, bits, nullptr, 0, h),
              wide);
    // Where one row's step reaches address 0 (static data of 32-bit
    // programs), a row starting there is taken and one a byte lower refused.
    const auto address = reinterpret_cast<uintptr_t>(bits);
    // The distance down to address 0 must fit the 32-bit pitch. For an array at address 4096, a
    // pitch of -4096 puts row 1 at address 0, and -4097 would put it one byte below.
    if (address < uintptr_t{INT32_MAX}) {
        const int32_t down = -static_cast<int32_t>(address);
        EXPECT_TRUE(describeBitsRectangle(0xA0000, 0, 1, 1, 1, 1, 2, 8, 0, bits, down, nullptr, 0, h));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h.firstRow), uintptr_t{0});
        EXPECT_FALSE(describeBitsRectangle(0xA0000, 0, 1, 1, 1, 1, 2, 8, 0, bits, down - 1, nullptr, 0, h));
    }
}

}  // namespace
}  // namespace zv
