// No call's running time depends on a header field beyond the pixels it
// reads or writes: the worst cases found (rectangles of no pixels on bitmaps
// of two billion rows, tiny streams for huge images) each finish eight times
// over within a bound that correct code misses by five orders of magnitude
// and a loop over the header's rows or columns exceeds many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "decode/byte_run_decoder.h"
#include "decode/method10_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method22_decoder.h"
#include "decode/method240_decoder.h"
#include "decode/method4_decoder.h"
#include "decode/method5_decoder.h"
#include "guard_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::GuardedBuffer;

// Each case is repeated and its runs are timed as one sum, so the bound below allows an average of
// a quarter of a second per call.
constexpr int kRepeats = 8;
// Elapsed seconds for all the repeats of one case together. A loop over 2e9 rows at one nanosecond
// a row takes about 2 s per call, so 16 s over eight calls, well past the bound even on a fast
// machine.
constexpr double kBoundSeconds = 2.0;

// The call holds its own expectations on the result; the name only labels a timing failure. Most
// calls refer to locals of their test, so a list must be run before that test returns.
struct Case {
    const char* name;
    std::function<void()> call;
};

// Runs the cases in order on a monotonic clock, which adjustments of the system time cannot
// disturb. The time is compared only after the last repeat returns, so a slow call is reported,
// not interrupted.
void expectBounded(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeats; ++i) c.call();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // EXPECT rather than ASSERT, so one slow case does not keep the later ones from being
        // measured.
        EXPECT_LT(seconds, kBoundSeconds) << c.name;
    }
}

// In both RLE formats a zero byte opens an escape: 00 01 ends the bitmap, 00 00 ends the line.
const uint8_t kEndOfBitmap[] = {0x00, 0x01};
// Moves down one line first, so the end of the bitmap is met on the second line instead of the
// first.
const uint8_t kEndOfLineThenBitmap[] = {0x00, 0x00, 0x00, 0x01};

// Both compressions, both streams and five empty shapes give 20 cases. The streams are well formed
// but carry no pixels, so every call must return 1 without touching the destination.
TEST(BoundedTime, ExpandersOnEmptyRectanglesOfTallImages) {
    // A destination that faults on any access: nothing may be written.
    GuardedBuffer nowhere(0, GuardedBuffer::Side::after);
    std::vector<Case> cases;
    for (uint32_t compression : {ZV_BI_RLE8, ZV_BI_RLE4}) {
        for (const auto& stream : {std::vector<uint8_t>(kEndOfBitmap, kEndOfBitmap + 2),
                                   std::vector<uint8_t>(kEndOfLineThenBitmap, kEndOfLineThenBitmap + 4)}) {
            // The compression and the stream are captured by value because the loop variables are
            // gone when the cases run; only the guarded buffer, which outlives them, is held by
            // reference.
            cases.push_back({"ZVExpandRLE, biWidth -1, biHeight 2e9", [&, compression, stream] {
                                 ZVBitmapInfoHeader info{};
                                 info.biWidth = -1;
                                 info.biHeight = 2000000000;
                                 info.biBitCount = compression == ZV_BI_RLE8 ? 8 : 4;
                                 info.biCompression = compression;
                                 info.biSizeImage = static_cast<uint32_t>(stream.size());
                                 EXPECT_EQ(ZVExpandRLE(&info, stream.data(), nowhere.data()), 1);
                             }});
            cases.push_back({"ZVExpandRLE, biWidth 0, biHeight -INT32_MAX", [&, compression, stream] {
                                 ZVBitmapInfoHeader info{};
                                 // Unlike INT32_MIN, this value can be negated without overflow.
                                 // The width stays 0 from the value initialization above.
                                 info.biHeight = -INT32_MAX;
                                 info.biBitCount = compression == ZV_BI_RLE8 ? 8 : 4;
                                 info.biCompression = compression;
                                 info.biSizeImage = static_cast<uint32_t>(stream.size());
                                 EXPECT_EQ(ZVExpandRLE(&info, stream.data(), nowhere.data()), 1);
                             }});
            cases.push_back({"ZVExpandBitsRLE, width 0, height 2e9", [&, compression, stream] {
                                 EXPECT_EQ(ZVExpandBitsRLE(0, 0, 0, 2000000000, 16, 2000000000, compression,
                                                           stream.data(), static_cast<uint32_t>(stream.size()),
                                                           nowhere.data(), 16),
                                           1);
                             }});
            // The rectangle starts at the bitmap's last edge, so code that steps line by line down
            // to its top would take 2e9 steps before finding nothing to fill.
            cases.push_back({"ZVExpandBitsRLE, height 0 below 2e9 lines", [&, compression, stream] {
                                 EXPECT_EQ(ZVExpandBitsRLE(0, 2000000000, 16, 0, 16, 2000000000, compression,
                                                           stream.data(), static_cast<uint32_t>(stream.size()),
                                                           nowhere.data(), 16),
                                           1);
                             }});
            // The right edge would be 5 - 3 = 2, left of the start; such a width has to count as
            // empty, not wrap to a huge unsigned one.
            cases.push_back({"ZVExpandBitsRLE, negative width", [&, compression, stream] {
                                 EXPECT_EQ(ZVExpandBitsRLE(5, 0, -3, INT32_MAX, 16, INT32_MAX, compression,
                                                           stream.data(), static_cast<uint32_t>(stream.size()),
                                                           nowhere.data(), 16),
                                           1);
                             }});
        }
    }
    expectBounded(cases);
}

// A rectangle of one row at the top of an image of 2e9 lines: end of bitmap
// fills that row and nothing else, however many lines lie below it.
TEST(BoundedTime, ExpandersFillOnlyTheRectangleAfterEndOfBitmap) {
    std::vector<Case> cases;
    for (uint32_t compression : {ZV_BI_RLE8, ZV_BI_RLE4}) {
        cases.push_back({"top row of 2e9 lines", [compression] {
                             // Sixteen pixels take one byte each in RLE8 and half a byte in RLE4,
                             // so 16 or 8 bytes. The buffer ends exactly there, and a write to a
                             // second row faults.
                             const size_t rowBytes = compression == ZV_BI_RLE8 ? 16 : 8;
                             GuardedBuffer row(rowBytes, GuardedBuffer::Side::after);
                             // A nonzero pattern, renewed on every repeat, so the zeros checked
                             // below must come from the call itself.
                             std::fill(row.data(), row.data() + rowBytes, uint8_t{0xEE});
                             EXPECT_EQ(ZVExpandBitsRLE(0, 0, 16, 1, 16, 2000000000, compression, kEndOfBitmap, 2,
                                                       row.data(), 16),
                                       1);
                             for (size_t i = 0; i < rowBytes; ++i) EXPECT_EQ(row.data()[i], 0);
                         }});
    }
    expectBounded(cases);
}

// The product of the sides is zero while the other side is 4294967295, so a loop over that side
// alone would show in the time.
TEST(BoundedTime, GlyphsOfNoBytes) {
    std::vector<uint8_t> out(16);
    expectBounded({
        {"width 0, height 2^32 - 1", [&] { EXPECT_EQ(ZVCompressGlyph(0, UINT32_MAX, out.data(), out.data(), 16), 0); }},
        {"width 2^32 - 1, height 0", [&] { EXPECT_EQ(ZVCompressGlyph(UINT32_MAX, 0, out.data(), out.data(), 16), 0); }},
    });
}

// Compression calls stop where the output is full: rows of one repeated
// memory row (pitch 0) on a bitmap of INT32_MAX rows, 16 bytes of output.
TEST(BoundedTime, CompressionStopsWhenTheOutputIsFull) {
    // 64 pixels at 32 bits, the deepest case, take exactly these 256 bytes.
    std::vector<uint8_t> row(256, 0x5A), out(16), work(4096);
    std::vector<Case> cases;
    // Pairs of method and bits per pixel. The method goes into the upper 16 bits of the type,
    // leaving the lower half zero.
    const uint32_t methods[][2] = {{3, 1}, {4, 1}, {5, 8}, {10, 8}, {11, 8}, {20, 24}, {21, 32}, {22, 24}};
    for (const auto& m : methods) {
        cases.push_back({"INT32_MAX rows", [&, m] {
                             EXPECT_EQ(ZVCompressBitsImage(m[0] << 16, 0, 0, 64, INT32_MAX, 64, INT32_MAX, m[1], 0,
                                                           row.data(), 0, out.data(), 16, work.data()),
                                       0);
                         }});
    }
    expectBounded(cases);
}

// Decoders asked for images of 2^32 - 1 rows or columns by a few bytes.
TEST(BoundedTime, DecodersOfHugeImagesFromTinyStreams) {
    const uint8_t nine[9] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    // The largest value the limit can hold, so that a tight limit is not what turns these sizes
    // away.
    const decode::DecodeLimits unlimited{UINT64_MAX};
    std::vector<Case> cases;
    // Huge in both directions, then in one at a time, so that a loop over rows and a loop over
    // columns are each exposed separately.
    for (const auto& size : {std::pair{UINT32_MAX, UINT32_MAX}, std::pair{UINT32_MAX, 1u}, std::pair{1u, UINT32_MAX}}) {
        const uint32_t w = size.first, h = size.second;
        // Nine bytes cannot describe such an image, so each decoder has to report failure, and do
        // so without work in proportion to the size asked for.
        cases.push_back({"byte runs", [&, w, h] { EXPECT_FALSE(decode::decodeByteRuns(nine, 9, w, h, unlimited).ok()); }});
        cases.push_back({"method 4", [&, w, h] { EXPECT_FALSE(decode::decodeMethod4(nine, 9, w, h, unlimited).ok()); }});
        cases.push_back(
            {"method 5", [&, w, h] { EXPECT_FALSE(decode::decodeMethod5(nine, 9, w, h, 8, unlimited).ok()); }});
        cases.push_back({"method 10", [&, w, h] { EXPECT_FALSE(decode::decodeMethod10(nine, 9, w, h, unlimited).ok()); }});
        cases.push_back(
            {"method 20", [&, w, h] { EXPECT_FALSE(decode::decodeMethod20(nine, 9, w, h, 0, unlimited).ok()); }});
        cases.push_back(
            {"method 22", [&, w, h] { EXPECT_FALSE(decode::decodeMethod22(nine, 9, w, h, false, 0, unlimited).ok()); }});
        cases.push_back(
            {"method 240", [&, w, h] { EXPECT_FALSE(decode::decodeMethod240(nine, 9, w, h, 4, unlimited).ok()); }});
    }
    expectBounded(cases);
}

}  // namespace
}  // namespace zv
