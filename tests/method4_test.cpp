// Method 4: worked streams (the pending-copy decisions included), the
// exact-fit rule, the masked row coder against the plain one on every path
// and room, whole pages against the reference coder, and round trips through
// the decoder on random and stress images.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/method4_decoder.h"
#include "core/cpu_features.h"
#include "raster/method4.h"
#include "compress_call.h"
#include "raster_rows.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_ROW_DELTA, 0);

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 400 bytes 00 01 00 01 ...
std::vector<uint8_t> alternating() {
    std::vector<uint8_t> row(400);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i % 2);
    return row;
}

// The two-row case: an alternating row, then the same row with 0xFF at
// position n. The second row is a copy run of n, the group 00 FF, and 80.
struct TwoRowCase {
    std::vector<uint8_t> rows, expected;
};
TwoRowCase changedAt(uint32_t n, const std::vector<uint8_t>& copyRun) {
    std::vector<uint8_t> second = alternating();
    second[n] = 0xFF;
    std::vector<uint8_t> expected;
    for (int g = 0; g < 50; ++g) expected = concat(expected, {0x7F, 0, 1, 0, 1, 0, 1, 0, 1});
    expected.push_back(0x80);
    expected = concat(concat(expected, copyRun), {0x00, 0xFF, 0x80});
    return {concat(alternating(), second), expected};
}

TEST(Method4, WorkedStreams) {
    struct Case {
        uint32_t width, height;
        std::vector<uint8_t> rows;
        uint32_t outputSize;
        std::vector<uint8_t> expected;  // empty: the call returns 0
    };
    std::vector<Case> cases = {
        {8, 1, {0x55}, 3, {0x00, 0x55, 0x80}},
        {8, 1, {0x55}, 2, {}},
        {16, 2, {0xAA, 0xBB, 0xAA, 0xBB}, 5, {0x01, 0xAA, 0xBB, 0x80, 0x80}},
        {16, 2, {0xAA, 0xBB, 0xAA, 0xBB}, 4, {}},  // no room left for the last end-of-row byte
        {32, 1, {7, 7, 7, 7}, 3, {0xC4, 0x07, 0x80}},
        {128, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 19,
         {0x7F, 0, 1, 2, 3, 4, 5, 6, 7, 0x7F, 8, 9, 10, 11, 12, 13, 14, 15, 0x80}},
        {3208, 1, concat(std::vector<uint8_t>(400, 0), {1}), 7, {0xFF, 0xFF, 0x52, 0x00, 0x00, 0x01, 0x80}},
        // Pending bytes that become a repeat run, then a copy run absorbed by
        // the end-of-row byte.
        {32, 2, {0x11, 0x22, 0x33, 0x44, 0x11, 0x11, 0x11, 0x44}, 9,
         {0x07, 0x11, 0x22, 0x33, 0x44, 0x80, 0xC3, 0x11, 0x80}},
        // Pending bytes before a literal are a copy run of their own.
        {32, 2, {0x05, 0x05, 0x05, 0x09, 0x05, 0x05, 0x05, 0x05}, 16,
         {0xC3, 0x05, 0x00, 0x09, 0x80, 0x83, 0x00, 0x05, 0x80}},
        // Pending bytes that join a repeat run of bytes not equal to the bytes above.
        {32, 2, {0x05, 0x05, 0x07, 0x07, 0x05, 0x05, 0x05, 0x05}, 16,
         {0xC2, 0x05, 0xC2, 0x07, 0x80, 0xC4, 0x05, 0x80}},
        // A copy run goes on where the bytes also repeat.
        {40, 2, {1, 2, 2, 5, 5, 1, 2, 2, 2, 2}, 16,
         {0x0F, 0x01, 0x02, 0x02, 0x05, 0x05, 0x80, 0x83, 0xC2, 0x02, 0x80}},
    };
    const std::pair<uint32_t, std::vector<uint8_t>> copyRuns[] = {
        {62, {0xBE}}, {63, {0xBF, 0x00}}, {317, {0xBF, 0xFE}}, {318, {0xBF, 0xFF, 0x00}}, {319, {0xBF, 0xFF, 0x01}}};
    for (const auto& [n, run] : copyRuns) {
        TwoRowCase c = changedAt(n, run);
        cases.push_back({3200, 2, c.rows, static_cast<uint32_t>(c.expected.size()), c.expected});
    }
    for (const Case& c : cases) {
        const test::Image image = test::imageFromRows(c.rows, c.width, c.height, 1);
        for (bool mirrored : {false, true}) {  // method 4 ignores a mirrored width and the options
            std::vector<uint8_t> out;
            const int32_t n = test::compressRect(kType, image, {0, 0, c.width, c.height},
                                                    {.entry = test::Entry::bitsTopDown,
                                                     .mirrored = mirrored,
                                                     .options = mirrored ? 0x8000u : 0u,
                                                     .outputSize = c.outputSize},
                                                    out);
            ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.width << "x" << c.height;
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.width << "x" << c.height;
            EXPECT_EQ(out[c.outputSize], 0xEE) << "wrote past outputSize";
        }
    }
}

// Rows built to stress the commands: rows equal to the row above with
// changes at random places, copy and repeat runs of 62/63/64/317/318/319
// bytes, stretches equal both to the row above and to themselves, and
// alternating bytes.
test::Image stressImage(std::mt19937& rng) {
    const uint32_t lengths[] = {1, 2, 3, 7, 8, 9, 62, 63, 64, 317, 318, 319, 600};
    test::Image image = test::makeImage(8 * (1 + rng() % 900), 2 + rng() % 8, 1);
    const uint32_t rowBytes = image.rowBytes();
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.row(y);
        const uint8_t* above = y > 0 ? image.row(y - 1) : nullptr;
        uint32_t i = 0;
        while (i < rowBytes) {
            const uint32_t n = std::min(rowBytes - i, lengths[rng() % 13]);
            const uint32_t kind = rng() % 5;
            const auto a = static_cast<uint8_t>(rng() % 3), b = static_cast<uint8_t>(rng());
            for (uint32_t k = 0; k < n; ++k, ++i) {
                switch (kind) {
                    case 0: row[i] = above ? above[i] : a; break;
                    case 1: row[i] = a; break;
                    case 2: row[i] = k % 2 ? b : a; break;
                    case 3: row[i] = above && rng() % 64 ? above[i] : static_cast<uint8_t>(rng()); break;
                    default: row[i] = static_cast<uint8_t>(rng()); break;
                }
            }
        }
    }
    return image;
}

// The paths the masked coder can take on this processor.
std::vector<Method4Path> pathsHere() {
    std::vector<Method4Path> paths = {Method4Path::portable};
    if (ZV_SIMD_SSE2) paths.push_back(Method4Path::sse2);
    if (ZV_SIMD_X86_DISPATCH && detectCpuFeatures().ssse3) paths.push_back(Method4Path::ssse3);
    if (detectCpuFeatures().avx2) paths.push_back(Method4Path::avx2);
    if (ZV_METHOD4_AVX512 && detectCpuFeatures().avx512) paths.push_back(Method4Path::avx512);
    return paths;
}

// A row and the row above it, of a length near a mask word or window edge,
// from a small alphabet so that pending stretches, repeat and copy runs and
// groups meet at every offset; or the stress image's rows.
struct RowPair {
    std::vector<uint8_t> row, above;
};
RowPair adversarialRows(std::mt19937& rng) {
    const uint32_t lengths[] = {1, 2, 7, 8, 9, 15, 63, 64, 65, 66, 72, 127, 128, 129, 1023, 1024, 1025, 1033, 2100};
    const uint32_t n = lengths[rng() % std::size(lengths)];
    RowPair p{std::vector<uint8_t>(n), std::vector<uint8_t>(n)};
    const uint32_t alphabet = 1 + rng() % 3, keep = rng() % 4;  // keep of 4: a byte equal to the one above
    for (uint32_t i = 0; i < n; ++i) {
        p.above[i] = static_cast<uint8_t>(rng() % alphabet);
        p.row[i] = rng() % 4 < keep ? p.above[i] : static_cast<uint8_t>(rng() % (alphabet + 1));
    }
    return p;
}

::testing::AssertionResult sameRow(const std::vector<uint8_t>& row, const uint8_t* above, uint32_t room,
                                   Method4Path path) {
    const auto n = static_cast<uint32_t>(row.size());
    std::vector<uint8_t> a(room + 1), b(room + 1);
    CommandWriter plain{a.data(), room}, masked{b.data(), room};
    encodeMethod4RowPlain(plain, row.data(), above, n);
    encodeMethod4RowMasked(path, masked, row.data(), above, n);
    if (plain.room != masked.room)
        return ::testing::AssertionFailure() << "room " << plain.room << " vs " << masked.room;
    // The same stream; the masked coder may leave scratch in the room
    // after it, but never writes past the room.
    const auto written = static_cast<ptrdiff_t>(room - plain.room);
    if (!std::equal(a.begin(), a.begin() + written, b.begin()))
        return ::testing::AssertionFailure() << "bytes differ";
    if (b[room] != 0) return ::testing::AssertionFailure() << "wrote past the room";
    return ::testing::AssertionSuccess();
}

TEST(Method4, MaskedRowMatchesPlainRow) {
    std::mt19937 rng(44);
    for (int trial = 0; trial < 600; ++trial) {
        RowPair p;
        if (trial % 3 == 0) {
            p = adversarialRows(rng);
        } else {
            const test::Image image =
                trial % 3 == 1 ? stressImage(rng) : test::makeRandomImage(rng, 1 + rng() % 3000, 2, 1);
            const uint8_t* last = image.row(image.height - 1);
            p.row.assign(last, last + image.rowBytes());
            p.above.assign(image.row(0), image.row(0) + image.rowBytes());
        }
        const uint8_t* above = trial % 5 == 0 ? nullptr : p.above.data();
        const auto n = static_cast<uint32_t>(p.row.size());
        for (Method4Path path : pathsHere()) {
            // Ample room, and every room up to the stream's length for short
            // rows (a little for long ones): both drop the same bytes.
            ASSERT_TRUE(sameRow(p.row, above, static_cast<uint32_t>(method4FastRowRoom(n)), path))
                << "trial " << trial << " path " << int(path);
            const uint32_t rooms = n <= 130 ? n + n / 8 + 2 : 1;
            for (uint32_t room = 0; room < rooms; ++room) {
                const uint32_t r = n <= 130 ? room : rng() % (n + 2);
                ASSERT_TRUE(sameRow(p.row, above, r, path)) << "trial " << trial << " room " << r;
            }
        }
    }
}

// A stretch equal both to the row above and to itself, of a length around
// the bits one mask read holds, decided by what follows it: the same byte
// going on unlike the row above (the stretch joins that repeat run), another
// byte repeating, or a literal. A repeat run of `lead` bytes before it
// starts the stretch at every offset in a mask word.
TEST(Method4, PendingStretchesAcrossMaskReads) {
    for (uint32_t lead : {0u, 2u, 3u, 7u, 61u}) {
        for (uint32_t length = 1; length <= 130; ++length) {
            for (uint32_t ending = 0; ending < 3; ++ending) {
                const uint32_t n = lead + length + 4 + 9;
                std::vector<uint8_t> row(n, 0x5A), above(n, 0x5A);
                std::fill_n(row.begin(), lead, 0x77);
                std::fill_n(above.begin(), lead, 0x88);
                const uint32_t f = lead + length;  // first byte unlike the one above
                const uint8_t next[3][4] = {{0x5A, 0x5A, 0x5A, 0x11}, {0x33, 0x33, 0x33, 0x11}, {0x33, 0x44, 0x33, 0x11}};
                for (uint32_t k = 0; k < 4; ++k) {
                    row[f + k] = next[ending][k];
                    above[f + k] = static_cast<uint8_t>(~next[ending][k]);
                }
                for (Method4Path path : pathsHere()) {
                    ASSERT_TRUE(sameRow(row, above.data(), static_cast<uint32_t>(method4FastRowRoom(n)), path))
                        << "lead " << lead << " length " << length << " ending " << ending;
                }
            }
        }
    }
}

// A row equal to the row above but for one byte, at every position of rows
// around the block lengths, and wholly equal: a row that holds no command
// is found as such, and one difference anywhere is not missed.
TEST(Method4, RowsEqualToTheRowAboveButForOneByte) {
    for (uint32_t n : {1u, 7u, 63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
        const std::vector<uint8_t> above(n, 0x3C);
        for (uint32_t at = 0; at <= n; ++at) {  // at == n: no difference
            std::vector<uint8_t> row = above;
            if (at < n) row[at] = 0xC3;
            for (Method4Path path : pathsHere()) {
                ASSERT_TRUE(sameRow(row, above.data(), static_cast<uint32_t>(method4FastRowRoom(n)), path))
                    << "n " << n << " at " << at << " path " << int(path);
            }
        }
    }
}

// Random 1-bit rectangles through both entry points and both row orders
// (a mirrored width, options and a variant are ignored), decoded back to
// the extracted rows; every capacity below the stream's length fails.
TEST(Method4, RoundTripsRandomRectangles) {
    std::mt19937 rng(45);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t kind = rng() % 5;
        const test::Image image = kind == 0   ? stressImage(rng)
                                     : kind == 1 ? test::makeTestPage(1, 1 + rng() % 600, 1 + rng() % 40)
                                                 : test::makeRandomImage(rng, 1 + rng() % 900, 1 + rng() % 30, 1);
        const uint32_t x = rng() % image.width, y = rng() % image.height;
        const uint32_t w = 1 + rng() % (image.width - x), h = 1 + rng() % (image.height - y);
        const bool bitsEntry = rng() % 2 == 0, bottomUp = rng() % 2 == 0;
        test::CallOptions path{.entry = test::entryFor(bitsEntry, bottomUp)};
        path.mirrored = bitsEntry && rng() % 2;
        const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_ROW_DELTA, rng() % 3 == 0 ? rng() & 0xFFFF : 0);
        const std::vector<uint8_t> rows = test::extractedRows(image, x, y, w, h, false, false);
        std::vector<uint8_t> out;
        const auto capacity = static_cast<uint32_t>(rows.size() * 2 + 16 + h);
        const int32_t n = test::compressRect(type, image, {x, y, w, h},
                                                test::withOutput(path, rng() % 2 ? 0x8000 : 0, capacity), out);
        ASSERT_GT(n, 0) << "trial " << trial;
        const auto dec = decode::decodeMethod4(out.data(), static_cast<size_t>(n), w, h);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error) << " trial " << trial;
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, rows) << "trial " << trial;

        if (trial % 4 == 0) {
            std::vector<uint8_t> exact;
            const auto length = static_cast<uint32_t>(n);
            EXPECT_EQ(test::compressRect(type, image, {x, y, w, h}, test::withOutput(path, 0, length), exact), n);
            EXPECT_TRUE(std::equal(exact.begin(), exact.begin() + n, out.begin()));
            for (uint32_t size : {length - 1, length / 2, 1u, 0u}) {
                if (size >= length) continue;
                EXPECT_EQ(test::compressRect(type, image, {x, y, w, h}, test::withOutput(path, 0, size), exact),
                          0)
                    << size;
                for (size_t i = size; i < exact.size(); ++i) ASSERT_EQ(exact[i], 0xEE);
                EXPECT_TRUE(std::equal(exact.begin(), exact.begin() + size, out.begin()));
            }
        }
    }
}

TEST(Method4Decoder, ReportsTruncatedAndMalformedStreams) {
    struct Case {
        std::vector<uint8_t> stream;
        uint32_t width, height;
        decode::DecodeError error;
    };
    const Case cases[] = {
        {{0x00, 0x55, 0x80}, 8, 1, decode::DecodeError::none},
        {{0x00, 0x55}, 8, 1, decode::DecodeError::truncated},
        {{0x01, 0xAA}, 16, 1, decode::DecodeError::truncated},
        {{0x80}, 8, 1, decode::DecodeError::malformed},              // the first row refers to the row above
        {{0x81, 0x80}, 8, 1, decode::DecodeError::malformed},        // a copy run in the first row
        {{0x00, 0x55, 0x80, 0x82, 0x80}, 8, 2, decode::DecodeError::malformed},  // run past the row end
        {{0xC1, 0x55, 0x80}, 8, 1, decode::DecodeError::malformed},  // repeat run of 1
        {{0x01, 0x55, 0x66, 0x80}, 8, 1, decode::DecodeError::malformed},  // group flag past the row end
        {{0xFF, 0xFF}, 4000, 1, decode::DecodeError::truncated},     // extension cut
        {{0x00, 0x55, 0x00, 0x66, 0x80}, 8, 1, decode::DecodeError::malformed},  // command after a full row
        {{0x00}, 0, 1, decode::DecodeError::invalidArgument},
    };
    for (const Case& c : cases) {
        const auto dec = decode::decodeMethod4(c.stream.data(), c.stream.size(), c.width, c.height);
        EXPECT_EQ(dec.error, c.error) << decode::describe(dec.error) << " for " << c.stream.size() << " bytes";
    }
    // Every cut of a real stream, held in a buffer of exactly its length.
    std::mt19937 rng(46);
    const test::Image image = stressImage(rng);
    std::vector<uint8_t> out;
    const int32_t n = test::compressRect(kType, image, {0, 0, image.width, image.height},
                                            {.entry = test::Entry::bitsTopDown, .outputSize = 1 << 20}, out);
    ASSERT_GT(n, 1);
    for (int32_t cut = 0; cut < n; ++cut) {
        const std::vector<uint8_t> stream(out.begin(), out.begin() + cut);
        EXPECT_EQ(decode::decodeMethod4(stream.data(), stream.size(), image.width, image.height).error,
                  decode::DecodeError::truncated)
            << cut;
    }
}

}  // namespace
}  // namespace zv
