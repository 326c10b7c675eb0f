// Method 5: worked streams, the capacity rule, the fast row coder against
// the exact one, round trips through the decoder on random and stress
// images (mirrored, inverted, every bit offset), and decoder errors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "decode/method5_decoder.h"
#include "core/cpu_features.h"
#include "core/simd.h"
#include "raster/method5.h"
#include "raster/method5_modes.h"
#include "compress_call.h"
#include "raster_rows.h"
#include "test_page.h"
#include "twin_writer.h"
#include "zvrpak.h"

namespace zv {
namespace {

constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_PREDICTIVE, 0);

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint8_t> bytes(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

TEST(Method5, WorkedStreams) {
    struct Case {
        uint32_t width, height, depth;
        std::vector<uint8_t> rows;
        uint32_t options;  // bit 15 inverts
        bool mirrored;
        uint32_t outputSize;
        std::vector<uint8_t> expected;  // empty: the call returns 0
    };
    const Case cases[] = {
        {24, 1, 1, {0x00, 0x00, 0x00}, 0, false, 1, {0x0D}},
        {24, 1, 1, {0x05, 0x00, 0x00}, 0, false, 8, {0x54, 0x01}},
        {24, 1, 1, {0x00, 0x12, 0x00}, 0, false, 3, {0x51, 0x22}},
        {24, 1, 1, {0x00, 0x12, 0x00}, 0, false, 2, {}},  // ends on a byte boundary: needs a spare byte
        {24, 1, 1, {0x12, 0x34, 0x56}, 0, false, 4, {0x4A, 0x48, 0xA3, 0x15}},
        {24, 2, 1, {0x12, 0x34, 0x56, 0x12, 0x34, 0x56}, 0, false, 8, {0x4A, 0x48, 0xA3, 0x55, 0x03}},
        {1040, 1, 1, bytes(130, 0), 0, false, 8, {0x1D, 0x00}},
        {1048, 1, 1, concat(bytes(130, 0), {0x01}), 0, false, 8, {0xDD, 0x7F, 0x40, 0x00}},
        {2040, 1, 1, concat(bytes(254, 0), {0x01}), 0, false, 8, {0xDD, 0xFF, 0x0F, 0x20, 0x00}},
        {24, 1, 1, {0x00, 0x00, 0x00}, 0x8000, false, 8, {0xFE, 0x2F}},
        {6, 1, 4, {0x12, 0x34, 0x56}, 0, true, 8, {0x96, 0x39, 0x64, 0x08}},
        {6, 1, 4, {0x65, 0x43, 0x21}, 0, false, 8, {0x96, 0x39, 0x64, 0x08}},
        {6, 1, 4, {0x12, 0x34, 0x56}, 0x8000, true, 8, {0x96, 0x39, 0x64, 0x08}},  // mirrored: not inverted
        {16, 1, 1, {0x00, 0x00}, 0, false, 8, {}},                                // rows of 2 bytes are refused
        {4, 1, 4, {0x00, 0x00}, 0, false, 8, {}},
        {2, 1, 8, {0x00, 0x00}, 0, false, 8, {}},
    };
    for (const Case& c : cases) {
        const test::Image image = test::imageFromRows(c.rows, c.width, c.height, c.depth);
        std::vector<uint8_t> out;
        const int32_t n = test::compressRect(kType, image, {0, 0, c.width, c.height},
                                                {.entry = test::Entry::bitsTopDown,
                                                 .mirrored = c.mirrored,
                                                 .options = c.options,
                                                 .outputSize = c.outputSize},
                                                out);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.width << "x" << c.height << " in " << c.outputSize;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.width;
        EXPECT_EQ(out[c.outputSize], 0xEE) << "wrote past outputSize";
    }
}

// Bit 15 of the variant inverts through ZVCompressImage (it moves to the
// options there) and not through ZVCompressBitsImage; bit 15 of options
// inverts through both.
TEST(Method5, InversionBitOfVariantAndOptions) {
    const test::Image image = test::imageFromRows({0x00, 0x00, 0x00}, 24, 1, 1);
    const std::vector<uint8_t> plain = {0x0D}, inverted = {0xFE, 0x2F};
    struct Case {
        uint32_t variant, options;
        bool bitsEntry;
        const std::vector<uint8_t>& expected;
    };
    const Case cases[] = {
        {0x8001, 0, false, inverted}, {0x8001, 0, true, plain},   {0x0001, 0x8000, true, inverted},
        {0x0001, 0x8000, false, inverted}, {0x0002, 0x7FFF, true, plain},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const int32_t n = test::compressRect(
            ZV_COMPRESSION_TYPE(ZV_METHOD_PREDICTIVE, c.variant), image, {0, 0, 24, 1},
            {.entry = test::entryFor(c.bitsEntry, false), .options = c.options, .outputSize = 8}, out);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << std::hex << c.variant << " " << c.options;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
    }
}

// Rows built to stress the coder: runs of each predictor with lengths around
// the code boundaries (7/8, 126/127, 253/254/255), placed mid-row and at the
// row end, rows equal to the row above, and alternating bytes.
test::Image stressImage(std::mt19937& rng, uint32_t depth) {
    const uint32_t lengths[] = {1, 2, 3, 7, 8, 9, 126, 127, 128, 253, 254, 255, 300};
    const uint32_t width = (600 + rng() % 1200) * 8 / depth;
    test::Image image = test::makeImage(width, 2 + rng() % 6, depth);
    const uint32_t rowBytes = image.rowBytes();
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.row(y);
        const uint8_t* above = y > 0 ? image.row(y - 1) : nullptr;
        uint32_t i = 0;
        while (i < rowBytes) {
            const uint32_t n = std::min(rowBytes - i, lengths[rng() % 13]);
            const uint32_t kind = rng() % 5;
            const uint8_t a = static_cast<uint8_t>(rng() % 4 ? rng() % 3 : rng()), b = static_cast<uint8_t>(rng());
            for (uint32_t k = 0; k < n; ++k, ++i) {
                switch (kind) {
                    case 0: row[i] = above ? above[i] : a; break;                      // Above
                    case 1: row[i] = a; break;                                          // Left1
                    case 2: row[i] = k % 2 ? b : a; break;                              // Left2
                    case 3: row[i] = k % 3 == 0 ? a : k % 3 == 1 ? b : uint8_t(a + 1); break;  // Left3
                    default: row[i] = static_cast<uint8_t>(rng()); break;               // literals
                }
            }
        }
    }
    return image;
}

// Every mode scan this build and processor can run.
const std::vector<ModeScan>& availableScans() {
    static const std::vector<ModeScan> scans = [] {
        std::vector<ModeScan> v{ModeScan::portable};
        if (ZV_SIMD_SSE2) v.push_back(ModeScan::sse2);
        if (detectCpuFeatures().avx2) v.push_back(ModeScan::avx2);
        if (ZV_METHOD5_AVX512 && detectCpuFeatures().avx512) v.push_back(ModeScan::avx512);
        return v;
    }();
    return scans;
}

bool sameRecentBytes(const RecentBytes& a, const RecentBytes& b) {
    return a.literals == b.literals && std::equal(a.lastLiteral, a.lastLiteral + 256, b.lastLiteral);
}

// Every block scan gives the code words, token starts and unpredicted positions of the byte-at-a-time
// scan, at every position of rows that mix all modes, after every mode.
TEST(Method5, ModeScansMatchByteScan) {
    std::mt19937 rng(55);
    for (int trial = 0; trial < 60; ++trial) {
        const test::Image image = stressImage(rng, std::array<uint32_t, 3>{1, 4, 8}[trial % 3]);
        const uint32_t rowBytes = image.rowBytes();
        if (rowBytes < kLeftReach + kModeBlockBytes) continue;
        const uint8_t* above = image.row(0);
        const uint8_t* row = image.row(image.height - 1);
        for (uint32_t base = kLeftReach; base + kModeBlockBytes <= rowBytes; base += 1 + rng() % 7) {
            const uint32_t previous = rng() % 5;
            ModeBlock expected;
            scanModesBytes(row, above, base, kModeBlockBytes, 0, previous, expected);
            for (const ModeScan scan : availableScans()) {
                ModeBlock block;
                scanModes(scan, row, above, base, previous, block);
                ASSERT_EQ(block.tokens, expected.tokens) << "scan " << int(scan) << " base " << base;
                ASSERT_EQ(block.unpredicted, expected.unpredicted) << "scan " << int(scan) << " base " << base;
                ASSERT_TRUE(std::equal(block.codes, block.codes + kModeBlockBytes, expected.codes));
            }
        }
    }
}

// The fast row coder writes the same bits and leaves the same state as the
// exact one, whatever bits are pending before the row, with every scan.
TEST(Method5, FastRowMatchesExactRow) {
    std::mt19937 rng(51);
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t depth = std::array<uint32_t, 3>{1, 4, 8}[trial % 3];
        const test::Image image = trial % 2 ? stressImage(rng, depth)
                                               : test::makeRandomImage(rng, 24 + rng() % 2000, 2, depth);
        const uint32_t rowBytes = image.rowBytes();
        const uint8_t* above = image.row(0);
        const uint8_t* row = image.row(image.height - 1);
        const auto room = static_cast<uint32_t>(method5FastRowRoom(rowBytes));
        const unsigned pending = rng() % 8;
        test::TwinWriter exact(room, 0x55, pending), fast(room, 0x55, pending);
        RecentBytes recentExact, recentFast;
        recentExact.reset(ModeScan::portable);
        {
            // A recent table that has seen literals: a row of noise first.
            std::vector<uint8_t> noise(40), zeros(40, 0), scratch(method5FastRowRoom(40));
            for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
            BitWriter seed;
            seed.start(scratch.data(), static_cast<uint32_t>(scratch.size()));
            encodeMethod5RowExact(seed, noise.data(), zeros.data(), 40, recentExact);
        }
        recentFast = recentExact;
        recentFast.scan = availableScans()[trial % availableScans().size()];
        encodeMethod5RowExact(exact.writer, row, above, rowBytes, recentExact);
        encodeMethod5RowFast(fast.writer, row, above, rowBytes, recentFast);
        ASSERT_TRUE(test::sameBits(exact, fast)) << "trial " << trial;
        ASSERT_TRUE(sameRecentBytes(recentExact, recentFast));
    }
}

// One row, after `pending` bits, from fresh recent literals: the fast coder
// with every scan writes the exact coder's bits and leaves its state.
::testing::AssertionResult fastRowMatchesExactRow(const std::vector<uint8_t>& row, const std::vector<uint8_t>& above,
                                                  unsigned pending) {
    const auto rowBytes = static_cast<uint32_t>(row.size());
    for (const ModeScan scan : availableScans()) {
        const auto room = static_cast<uint32_t>(method5FastRowRoom(rowBytes));
        test::TwinWriter exact(room, 0x2B, pending), fast(room, 0x2B, pending);
        RecentBytes recentExact, recentFast;
        recentExact.reset(ModeScan::portable);
        recentFast.reset(scan);
        encodeMethod5RowExact(exact.writer, row.data(), above.data(), rowBytes, recentExact);
        encodeMethod5RowFast(fast.writer, row.data(), above.data(), rowBytes, recentFast);
        if (!test::sameBits(exact, fast)) return ::testing::AssertionFailure() << "bits differ, scan " << int(scan);
        if (!sameRecentBytes(recentExact, recentFast))
            return ::testing::AssertionFailure() << "recent literals differ, scan " << int(scan);
    }
    return ::testing::AssertionSuccess();
}

// Rows whose tokens stand at set distances, repeated along a row of 3 to
// 1000 bytes: the fast coder takes blocks of many tokens a whole block at a
// time and must put what the exact one puts, for runs that end inside the
// block and across it (1 to 7 tabled, 8 to 63 with one group, 64 and more
// carried into the next block), at every position of a block, for blocks of
// 7, 8 and 9 tokens, for rows of one byte and rows equal to the row above.
TEST(Method5, FastRowMatchesExactRowOnTokenPatterns) {
    // `ones` single-byte tokens, then the run lengths that follow.
    const auto singles = [](uint32_t ones, std::vector<uint32_t> then) {
        then.insert(then.begin(), ones, 1);
        return then;
    };
    const std::vector<std::vector<uint32_t>> patterns = {
        {1}, {2}, {1, 2}, {7}, {8}, {9}, {2, 62}, {3, 5, 7, 9, 11, 13, 16}, {8, 1}, {9, 1}, {1000},
        singles(3, {8}), singles(5, {57}), singles(6, {8, 40}), singles(7, {30}), singles(8, {31, 32}),
        singles(8, {62, 63}), singles(16, {63}), singles(8, {64}), singles(8, {65}), singles(12, {126}),
        singles(8, {127}), singles(8, {128}), singles(30, {2, 3, 4, 5, 6, 7, 8, 9}),
    };
    std::mt19937 rng(57);
    for (size_t p = 0; p < patterns.size(); ++p) {
        for (const uint32_t rowBytes : {3u, 66u, 67u, 130u, 131u, 200u, 1000u}) {
            for (int aboveKind = 0; aboveKind < 3; ++aboveKind) {
                // A new value at every distance of the pattern, the byte
                // before it repeated in between (a Left1 run), over a row
                // above of zeros, of the row itself (one Above run) or of
                // every other byte of the row (tokens at every position).
                std::vector<uint8_t> row(rowBytes), above(rowBytes, 0);
                uint32_t value = 1 + rng() % 200, step = 0, next = 0;
                for (uint32_t i = 0; i < rowBytes; ++i) {
                    if (i == next) {
                        value = 1 + (value + 37) % 250;
                        next += patterns[p][step++ % patterns[p].size()];
                    }
                    row[i] = static_cast<uint8_t>(value);
                    if (aboveKind == 1) above[i] = row[i];
                    if (aboveKind == 2) above[i] = i % 2 ? static_cast<uint8_t>(row[i] + 1) : row[i];
                }
                ASSERT_TRUE(fastRowMatchesExactRow(row, above, rng() % 8))
                    << "pattern " << p << " row " << rowBytes << " above " << aboveKind;
            }
        }
    }
}

// Blocks of recent literals only (1 2 3 4 repeated, none predicted over a
// row above of 0xEE), with one new literal at every position of the second
// block, which pushes out the oldest value (0); with the 0 coming next,
// which pushes out 1, which comes on in the rest of the row, or without it,
// so that the blocks after it hold no literal. The AVX-512 coder takes the
// kinds before a block's first literal from its table by value and walks
// the rest, with the next block's bytes in the same walk: it must agree
// with the walk of every position, where the block after the literal is
// whole, the row's partial last one, or followed by one more.
TEST(Method5, FastRowMatchesExactRowAfterRecentHits) {
    for (const uint32_t rowBytes : {2 * kModeBlockBytes + 1, 3 * kModeBlockBytes - 5, 3 * kModeBlockBytes,
                                    4 * kModeBlockBytes + 7}) {
        for (const bool evictNext : {true, false}) {
            for (uint32_t at = 0; at < kModeBlockBytes; ++at) {
                std::vector<uint8_t> row(rowBytes), above(row.size(), 0xEE);
                for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(1 + i % 4);
                row[kModeBlockBytes + at] = 0x80;
                if (evictNext && at + 1 < kModeBlockBytes) row[kModeBlockBytes + at + 1] = 0;
                ASSERT_TRUE(fastRowMatchesExactRow(row, above, at % 8))
                    << "row " << rowBytes << " literal at " << at << (evictNext ? ", then 0" : "");
            }
        }
    }
}

// Rows of runs of every predictor, 1 to 24 bytes long, in random order, with
// now and then a literal, and rows of long runs only: the vector coders must
// put runs that end and begin at any position, and groups of tokens whose
// codes are all long (a 4-bit mode code and a group each) wherever they
// fall in the stream.
TEST(Method5, FastRowMatchesExactRowOnRunMixes) {
    std::mt19937 rng(58);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t rowBytes = 3 + rng() % 700;
        std::vector<uint8_t> row(rowBytes), above(rowBytes);
        for (uint8_t& b : above) b = static_cast<uint8_t>(rng());
        // Every other row cycles Left3, Left2, Above runs of 8 or more:
        // four tokens of 13 to 15 bits each.
        const bool longCodes = trial % 2 == 0;
        for (uint32_t i = 0, segment = 0; i < rowBytes; ++segment) {
            // 0 Above, 1-3 Left k (2 and 3 twice as often), else a literal.
            const uint32_t mode = longCodes ? std::array<uint32_t, 3>{5, 3, 0}[segment % 3] : rng() % 9;
            const uint32_t left = mode <= 2 ? mode : mode <= 4 ? 2 : 3;
            const uint32_t n = mode >= 7 ? 1 : longCodes ? 8 + rng() % 17 : 1 + rng() % 24;
            for (uint32_t k = 0; k < n && i < rowBytes; ++k, ++i) {
                row[i] = mode == 0               ? above[i]
                         : mode < 7 && i >= left ? row[i - left]
                                                 : static_cast<uint8_t>(rng());
            }
        }
        ASSERT_TRUE(fastRowMatchesExactRow(row, above, rng() % 8)) << "trial " << trial;
    }
}

// Bursts of 1 to 80 tokens (new bytes and short Left1 runs) between Above
// runs of set lengths: the AVX-512 coder keeps up to 32 tokens pending from
// block to block and puts them 32 at a time, so the runs between bursts
// reach across blocks with tokens pending; those of 127 bytes and more
// (and those just short of it) put the pending tokens first.
TEST(Method5, FastRowMatchesExactRowOnTokenBursts) {
    std::mt19937 rng(59);
    const uint32_t gaps[] = {1, 2, 8, 63, 64, 65, 125, 126, 127, 128, 129, 200, 700};
    for (int trial = 0; trial < 150; ++trial) {
        const uint32_t rowBytes = 3 + rng() % 3000;
        std::vector<uint8_t> row(rowBytes), above(rowBytes);
        for (uint8_t& b : above) b = static_cast<uint8_t>(rng());
        const uint32_t burstMax = 1 + rng() % 80;
        for (uint32_t i = 0; i < rowBytes;) {
            for (uint32_t t = 1 + rng() % burstMax; t > 0 && i < rowBytes; --t) {
                const uint32_t n = rng() % 3 == 0 ? 2 + rng() % 3 : 1;
                const auto value = static_cast<uint8_t>(rng());
                for (uint32_t k = 0; k < n && i < rowBytes; ++k, ++i) {
                    row[i] = value;
                    if (above[i] == value) above[i] = static_cast<uint8_t>(value + 1);
                }
            }
            for (uint32_t n = gaps[rng() % std::size(gaps)]; n > 0 && i < rowBytes; --n, ++i) row[i] = above[i];
        }
        ASSERT_TRUE(fastRowMatchesExactRow(row, above, rng() % 8)) << "trial " << trial;
    }
}

// Rows like a noisy photograph: values in a narrow band around a slowly
// moving level, so that few bytes match a predictor and most are recent
// literals or new ones that evict the oldest, with now and then a short run.
test::Image noisyImage(std::mt19937& rng, uint32_t rowBytes, uint32_t height) {
    test::Image image = test::makeImage(rowBytes, height, 8);
    const uint32_t band = 4 + rng() % 30;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        uint32_t level = rng() % 256;
        for (uint32_t i = 0; i < rowBytes; ++i) {
            if (rng() % 64 == 0) level = rng() % 256;
            const uint32_t kind = rng() % 40;
            if (kind == 0 && i > 0) {
                row[i] = row[i - 1];
            } else if (kind == 1 && y > 0) {
                row[i] = image.row(y - 1)[i];
            } else {
                row[i] = static_cast<uint8_t>(level + rng() % band);
            }
        }
    }
    return image;
}

// The fast and the exact coder over every row of an image, each with its
// own writer and recent literals carried from row to row, and the two mixed
// at random, must agree after every row. Rows of 3 bytes and more: noisy
// rows, short rows (no whole block of modes), rows whose first bytes make
// the row fill wrap or skip values, and the stress rows.
TEST(Method5, FastRowsMatchExactRowsAcrossRows) {
    std::mt19937 rng(54);
    for (int trial = 0; trial < 200; ++trial) {
        test::Image image;
        switch (trial % 4) {
            case 0: image = noisyImage(rng, 3 + rng() % 3000, 2 + rng() % 6); break;
            case 1: image = test::makeRandomImage(rng, 3 + rng() % 30, 2 + rng() % 8, 8); break;
            case 2: image = stressImage(rng, std::array<uint32_t, 3>{1, 4, 8}[rng() % 3]); break;
            default: {
                image = noisyImage(rng, 3 + rng() % 40, 4);
                const uint8_t starts[][3] = {{0xFF, 0x00, 0x01}, {0xFE, 0xFF, 0x00}, {7, 8, 9}, {7, 7, 7}, {0, 0, 1}};
                for (uint32_t y = 0; y < image.height; ++y)
                    std::memcpy(image.row(y), starts[rng() % 5], 3);
                break;
            }
        }
        const uint32_t rowBytes = image.rowBytes();
        const auto room = static_cast<uint32_t>(method5FastRowRoom(rowBytes) * image.height);
        test::TwinWriter exact(room), fast(room), mixed(room);
        // `mixed` takes either coder for each row with one set of recent
        // literals, as a call does once room runs short: the fast coder's
        // codes kept from an earlier row must not outlive an exact row.
        RecentBytes recentExact, recentFast, recentMixed;
        recentExact.reset(ModeScan::portable);
        recentFast.reset(ModeScan::portable);
        recentMixed.reset(ModeScan::portable);
        recentFast.scan = availableScans()[trial % availableScans().size()];
        recentMixed.scan = availableScans().back();
        const std::vector<uint8_t> zeros(rowBytes, 0);
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint8_t* above = y > 0 ? image.row(y - 1) : zeros.data();
            encodeMethod5RowExact(exact.writer, image.row(y), above, rowBytes, recentExact);
            encodeMethod5RowFast(fast.writer, image.row(y), above, rowBytes, recentFast);
            if (rng() % 2) {
                encodeMethod5RowExact(mixed.writer, image.row(y), above, rowBytes, recentMixed);
            } else {
                encodeMethod5RowFast(mixed.writer, image.row(y), above, rowBytes, recentMixed);
            }
            ASSERT_TRUE(test::sameBits(exact, fast)) << "trial " << trial << " row " << y;
            ASSERT_TRUE(test::sameBits(exact, mixed)) << "trial " << trial << " row " << y;
            for (const auto* other : {&recentFast, &recentMixed})
                ASSERT_TRUE(sameRecentBytes(recentExact, *other)) << "trial " << trial << " row " << y;
        }
    }
}

// Random rectangles at 1, 4 and 8 bits per pixel, through both entry points,
// both row orders, mirrored and inverted, decoded back to the rows the
// encoder is meant to extract.
TEST(Method5, RoundTripsRandomRectangles) {
    std::mt19937 rng(52);
    for (int trial = 0; trial < 450; ++trial) {
        const uint32_t depth = std::array<uint32_t, 3>{1, 4, 8}[trial % 3];
        const uint32_t minWidth = 24 / depth + 8 / depth;  // leaves room for an offset x
        const uint32_t kind = rng() % 6;
        const test::Image image =
            kind == 0 ? stressImage(rng, depth)
            : kind == 1
                ? test::makeTestPage(depth, minWidth + rng() % 500, 1 + rng() % 30)
                : test::makeRandomImage(rng, minWidth + rng() % (kind == 2 ? 3000 : 300), 1 + rng() % 30, depth);
        const uint32_t x = rng() % (8 / (depth == 8 ? 8 : depth) + 1);  // every bit offset the depth allows
        const uint32_t w = 24 / depth + rng() % (image.width - x - 24 / depth + 1);
        const uint32_t y = rng() % image.height, h = 1 + rng() % (image.height - y);
        const bool bitsEntry = rng() % 2 == 0, bottomUp = rng() % 2 == 0;
        test::CallOptions path{.entry = test::entryFor(bitsEntry, bottomUp)};
        path.mirrored = bitsEntry && rng() % 2;
        const uint32_t variant = rng() % 4 == 0 ? 0x8000 | (rng() & 3) : rng() & 3;
        const uint32_t options = rng() % 4 == 0 ? 0x8000 : rng() % 2;
        const bool invertBit = (options & 0x8000) || (!bitsEntry && (variant & 0x8000));
        const std::vector<uint8_t> rows = test::extractedRows(image, x, y, w, h, path.mirrored,
                                                                 invertBit && !path.mirrored);
        std::vector<uint8_t> out;
        const auto capacity = static_cast<uint32_t>(rows.size() * 2 + 16);
        const int32_t n = test::compressRect(ZV_COMPRESSION_TYPE(ZV_METHOD_PREDICTIVE, variant), image, {x, y, w, h},
                                                test::withOutput(path, options, capacity), out);
        ASSERT_GT(n, 0) << "trial " << trial;
        const auto dec = decode::decodeMethod5(out.data(), static_cast<size_t>(n), w, h, depth);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error) << " trial " << trial;
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, rows) << "trial " << trial << " depth " << depth << " x " << x;
    }
}

// Every capacity: the call succeeds from the stream's length on, or from one
// byte more when the stream ends on a byte boundary, and returns the same
// bytes whenever it succeeds; the exact path near the end of the buffer
// writes what the fast path writes with ample room.
TEST(Method5, CapacitySweep) {
    std::mt19937 rng(53);
    for (int trial = 0; trial < 30; ++trial) {
        const uint32_t depth = std::array<uint32_t, 3>{1, 4, 8}[trial % 3];
        const test::Image image = test::makeRandomImage(rng, 24 / depth + rng() % 200, 1 + rng() % 5, depth);
        std::vector<uint8_t> full;
        const int32_t length =
            test::compressRect(kType, image, {0, 0, image.width, image.height},
                                  {.entry = test::Entry::bitsTopDown, .outputSize = 1 << 16}, full);
        ASSERT_GT(length, 0);
        int32_t threshold = -1;
        for (uint32_t size = 0; size <= static_cast<uint32_t>(length) + 2; ++size) {
            std::vector<uint8_t> out;
            const int32_t n = test::compressRect(kType, image, {0, 0, image.width, image.height},
                                                    {.entry = test::Entry::bitsTopDown, .outputSize = size}, out);
            if (n > 0) {
                if (threshold < 0) threshold = static_cast<int32_t>(size);
                EXPECT_EQ(n, length);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, full.begin()));
            } else {
                EXPECT_LT(threshold, 0) << "failed at " << size << " after succeeding at " << threshold;
            }
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
        }
        EXPECT_TRUE(threshold == length || threshold == length + 1) << threshold << " for " << length;
    }
}

// A run longer than 32767 bytes, mid-row and at the row end.
TEST(Method5, RunsLongerThanSixteenBits) {
    const uint32_t width = 70000;
    test::Image image = test::makeImage(width, 3, 8);
    std::fill(image.row(0), image.row(0) + 40000, 7);
    std::fill(image.row(0) + 40000, image.row(0) + width, 9);
    std::memcpy(image.row(1), image.row(0), width);
    for (uint32_t i = 0; i < width; ++i) image.row(2)[i] = static_cast<uint8_t>(i % 2 ? 3 : 200);
    std::vector<uint8_t> out;
    const int32_t n = test::compressRect(kType, image, {0, 0, width, 3},
                                            {.entry = test::Entry::bitsTopDown, .outputSize = 1 << 16}, out);
    ASSERT_GT(n, 0);
    const auto dec = decode::decodeMethod5(out.data(), static_cast<size_t>(n), width, 3, 8);
    ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
    EXPECT_EQ(dec.data, test::extractedRows(image, 0, 0, width, 3, false, false));
}

// Noise codes most bytes as literals: more than 2^16 of them, so the recent
// literals' times are moved back several times, in mid-row and between
// rows; the fast and the exact coder must still agree, and the stream
// decode to the rows.
TEST(Method5, ManyLiteralsRebaseRecentTimes) {
    std::mt19937 rng(56);
    struct Shape {
        uint32_t width, height;
    };
    for (const Shape shape : {Shape{200000, 1}, Shape{1500, 120}}) {
        test::Image image = test::makeImage(shape.width, shape.height, 8);
        for (uint32_t y = 0; y < shape.height; ++y)
            for (uint32_t i = 0; i < shape.width; ++i) image.row(y)[i] = static_cast<uint8_t>(rng());
        std::vector<uint8_t> out;
        const int32_t n = test::compressRect(kType, image, {0, 0, shape.width, shape.height},
                                             {.entry = test::Entry::bitsTopDown, .outputSize = 1 << 20}, out);
        ASSERT_GT(n, 200000) << shape.width;  // about 9.5 bits a byte
        const auto dec = decode::decodeMethod5(out.data(), static_cast<size_t>(n), shape.width, shape.height, 8);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
        EXPECT_EQ(dec.data, test::extractedRows(image, 0, 0, shape.width, shape.height, false, false));

        const auto room = static_cast<uint32_t>(method5FastRowRoom(shape.width) * shape.height);
        test::TwinWriter exact(room), fast(room);
        RecentBytes recentExact, recentFast;
        recentExact.reset(ModeScan::portable);
        recentFast.reset(availableScans().back());
        const std::vector<uint8_t> zeros(shape.width, 0);
        for (uint32_t y = 0; y < shape.height; ++y) {
            const uint8_t* above = y > 0 ? image.row(y - 1) : zeros.data();
            encodeMethod5RowExact(exact.writer, image.row(y), above, shape.width, recentExact);
            encodeMethod5RowFast(fast.writer, image.row(y), above, shape.width, recentFast);
        }
        ASSERT_TRUE(test::sameBits(exact, fast));
        ASSERT_TRUE(sameRecentBytes(recentExact, recentFast));
    }
}

TEST(Method5Decoder, ReportsTruncatedAndMalformedStreams) {
    struct Case {
        std::vector<uint8_t> stream;
        uint32_t width, height, depth;
        decode::DecodeError error;
    };
    const Case cases[] = {
        {{0x0D}, 24, 1, 1, decode::DecodeError::none},
        {{0x4A, 0x48, 0xA3}, 24, 1, 1, decode::DecodeError::truncated},
        {{0x03}, 24, 1, 1, decode::DecodeError::malformed},        // Left1 at the row's first byte
        {{0x16, 0x00}, 24, 1, 1, decode::DecodeError::malformed},  // literal 0x05, already a recent byte
        {{0x1D, 0x00}, 1040, 1, 1, decode::DecodeError::none},
        {{0x1D, 0x00}, 1000, 1, 1, decode::DecodeError::malformed},  // "rest of row" for a run of 125
        {{0xDD, 0x7F, 0x40, 0x00}, 1000, 1, 1, decode::DecodeError::malformed},  // run past the row end
        {{0x0D}, 16, 1, 1, decode::DecodeError::invalidArgument},
        {{0x0D}, 24, 1, 2, decode::DecodeError::invalidArgument},
    };
    for (const Case& c : cases) {
        const auto dec = decode::decodeMethod5(c.stream.data(), c.stream.size(), c.width, c.height, c.depth);
        EXPECT_EQ(dec.error, c.error) << decode::describe(dec.error) << " for width " << c.width;
    }
    // Every cut of a real stream is reported as truncated, and read only within the cut.
    std::mt19937 rng(54);
    const test::Image image = test::makeRandomImage(rng, 300, 6, 8);
    std::vector<uint8_t> out;
    const int32_t n = test::compressRect(kType, image, {0, 0, 300, 6},
                                            {.entry = test::Entry::bitsTopDown, .outputSize = 1 << 16}, out);
    ASSERT_GT(n, 1);
    for (int32_t cut = 0; cut < n; ++cut) {
        const std::vector<uint8_t> stream(out.begin(), out.begin() + cut);  // exactly the cut's bytes
        EXPECT_EQ(decode::decodeMethod5(stream.data(), stream.size(), 300, 6, 8).error, decode::DecodeError::truncated)
            << cut;
    }
}

}  // namespace
}  // namespace zv
