// The machinery behind method 240's rows, in every form the target builds:
// the 64-pixel blocks against their per-pixel definition, the stretch walk
// against a plain scan, and each depth's fast row encoder against its
// checked twin on rows read from flush against an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guard_page.h"
#include "method240/method240_rows.h"
#include "method240/pixel_scan.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;

// One unchecked form of a row against its checked bytes: the same bytes,
// and no more. `encode` writes into `room` bytes and returns its end.
template <class Encode>
void expectForm(const Bytes& checked, uint64_t room, const char* form, const std::string& where, Encode encode) {
    Bytes fast(room, 0xA5);
    const uint8_t* end = encode(fast.data());
    ASSERT_EQ(static_cast<size_t>(end - fast.data()), checked.size()) << form << ", " << where;
    ASSERT_TRUE(std::equal(checked.begin(), checked.end(), fast.begin())) << form << ", " << where;
}

// The row's bytes from its checked form, `encode(out)`, given its room.
template <class Encode>
Bytes checkedRow(uint64_t room, Encode encode) {
    Bytes checked(room, 0xA5);
    RleItemWriter out(checked.data(), static_cast<uint32_t>(room));
    EXPECT_TRUE(encode(out));
    checked.resize(static_cast<size_t>(out.cursor() - checked.data()));
    return checked;
}

#if ZV_METHOD240_AVX512
const bool kAvx512 = detectCpuFeatures().avx512;
#endif

// The 4-bit row through each unchecked form this build and processor have
// against the checked row.
void expectFastRows4(const uint8_t* row, uint64_t first, uint64_t last, const std::string& where) {
    const uint64_t width = last + 1 - first, room = rle4WorstRowBytes(width);
    const Bytes checked =
        checkedRow(room, [&](RleItemWriter& out) { return encodeRle4RowChecked(out, row, first, last); });
    expectForm(checked, room, "fast", where, [&](uint8_t* cursor) { return encodeRle4RowFast(cursor, row, first, last); });
#if ZV_METHOD240_AVX512
    if (kAvx512 && width >= kAvx512MinRowPixels)
        expectForm(checked, room, "AVX-512", where,
                   [&](uint8_t* cursor) { return encodeRle4RowFastAvx512(cursor, row, first, last); });
#endif
}

// The same for an 8-bit row.
void expectFastRows8(const uint8_t* row, uint64_t width, const std::string& where) {
    const uint64_t room = rle8WorstRowBytes(width);
    const Bytes checked = checkedRow(room, [&](RleItemWriter& out) { return encodeRle8RowChecked(out, row, width); });
    expectForm(checked, room, "fast", where, [&](uint8_t* cursor) { return encodeRle8RowFast(cursor, row, width); });
#if ZV_METHOD240_AVX512
    if (kAvx512 && width >= kAvx512MinRowPixels)
        expectForm(checked, room, "AVX-512", where,
                   [&](uint8_t* cursor) { return encodeRle8RowFastAvx512(cursor, row, width); });
#endif
}

// expectFastRows4 on 4-bit pixels from pixel `first` (0 or 1) of a row whose
// bytes end flush against an inaccessible page.
void expectFastRowsOf(const std::vector<uint8_t>& pixels, uint64_t first, const std::string& where) {
    const uint64_t last = first + pixels.size() - 1;
    const size_t rowBytes = (last >> 1) + 1;
    test::GuardedBuffer row(rowBytes, test::GuardedBuffer::Side::after);
    std::memset(row.data(), 0, rowBytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint64_t j = first + i;
        row.data()[j >> 1] |= static_cast<uint8_t>(j & 1 ? pixels[i] : pixels[i] << 4);
    }
    expectFastRows4(row.data(), first, last,
                    where + ", width " + std::to_string(pixels.size()) + ", first " + std::to_string(first));
}

TEST(Method240Scan, BlocksMatchTheirDefinition) {
    std::mt19937 rng(247);
    std::vector<uint8_t> bytes(65);
    for (int trial = 0; trial < 2000; ++trial) {
        // Few distinct values, so that equal bytes and nibbles are common.
        const unsigned values = 1 + rng() % 4;
        for (uint8_t& b : bytes) b = static_cast<uint8_t>((rng() % values) * 0x37 + (rng() % 2 ? 0x10 : 0));
        uint64_t neighbours = 0, pairs = 0;
        for (unsigned k = 0; k < 64; ++k) neighbours |= uint64_t{bytes[k] == bytes[k + 1]} << k;
        for (unsigned j = 0; j < 64; ++j)  // pixel j + 2 against pixel j
            pairs |= uint64_t{nibbleAt(bytes.data(), j) == nibbleAt(bytes.data(), j + 2)} << j;
        ASSERT_EQ(equalNeighbours64Words(bytes.data()), neighbours);
        ASSERT_EQ(equalNibblePairs64Words(bytes.data()), pairs);
        ASSERT_EQ(equalNeighbours64(bytes.data()), neighbours);
        ASSERT_EQ(equalNibblePairs64(bytes.data()), pairs);
    }
}

TEST(Method240Scan, StretchesMatchAPlainScan) {
    std::mt19937 rng(248);
    for (int trial = 0; trial < 3000; ++trial) {
        const uint64_t end = 1 + rng() % 300;
        std::vector<uint64_t> words((end + 63) / 64);
        const unsigned density = rng() % 4;  // from sparse to all set
        for (uint64_t i = 0; i < end; ++i)
            if (density == 3 || rng() % 4 < density + (i % 64 > 60 ? 1 : 0)) words[i / 64] |= uint64_t{1} << (i % 64);
        std::vector<std::pair<uint64_t, uint64_t>> expected, seen;
        for (uint64_t i = 0; i < end;) {
            if ((words[i / 64] >> (i % 64) & 1) == 0) {
                ++i;
                continue;
            }
            const uint64_t u = i;
            while (i < end && (words[i / 64] >> (i % 64) & 1) != 0) ++i;
            expected.emplace_back(u, i);
        }
        forEachStretch([&](uint64_t b) { return words[b]; }, end,
                       [&](uint64_t u, uint64_t w) { seen.emplace_back(u, w); });
        ASSERT_EQ(seen, expected) << "trial " << trial;
    }
}

// Rows made of stretches that sit on the thresholds of the item choices and
// of the 64-pixel blocks: runs, alternating pairs (4 bits), literals, noise
// over two or three values, of 1 to 8 pixels and around 64, 255 and 510.
std::vector<uint8_t> makePixels(std::mt19937& rng, uint32_t width, uint32_t levels) {
    static constexpr uint32_t kLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 62, 63, 64, 65, 254, 255, 256, 257, 510, 511};
    std::vector<uint8_t> pixels;
    while (pixels.size() < width) {
        const uint32_t length = rng() % 3 == 0 ? 1 + rng() % 12 : kLengths[rng() % std::size(kLengths)];
        const auto a = static_cast<uint8_t>(rng() % levels), b = static_cast<uint8_t>(rng() % levels);
        const unsigned kind = rng() % 4;
        for (uint32_t i = 0; i < length && pixels.size() < width; ++i) {
            if (kind == 0) pixels.push_back(a);
            else if (kind == 1) pixels.push_back(i % 2 ? b : a);
            else if (kind == 2) pixels.push_back(static_cast<uint8_t>(rng() % levels));
            else pixels.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? b : a));
        }
    }
    return pixels;
}

TEST(Method240Scan, FastRowsMatchCheckedRows) {
    std::mt19937 rng(249);
    for (int trial = 0; trial < 1500; ++trial) {
        const bool fourBit = trial % 2 != 0;
        const auto width = static_cast<uint32_t>(1 + rng() % (trial % 5 == 0 ? 1500 : 150));
        const std::vector<uint8_t> pixels = makePixels(rng, width, fourBit ? 16 : 256);
        const uint64_t first = fourBit ? rng() % 2 : 0, last = first + width - 1;
        // The row's bytes end flush against an inaccessible page.
        const size_t rowBytes = fourBit ? (last >> 1) + 1 : width;
        test::GuardedBuffer row(rowBytes, test::GuardedBuffer::Side::after);
        std::memset(row.data(), 0, rowBytes);
        for (uint32_t i = 0; i < width; ++i) {
            if (!fourBit) {
                row.data()[i] = pixels[i];
            } else {
                const uint64_t j = first + i;
                row.data()[j >> 1] |= static_cast<uint8_t>(j & 1 ? pixels[i] : pixels[i] << 4);
            }
        }
        const std::string where = "trial " + std::to_string(trial) + ", width " + std::to_string(width) +
                                  ", first " + std::to_string(first);
        if (fourBit) {
            ASSERT_NO_FATAL_FAILURE(expectFastRows4(row.data(), first, last, where));
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(expectFastRows8(row.data(), width, "8 bits, " + where));
    }
}

// 8 bits: rows of runs and literals whose lengths sit on the thresholds of
// the fast forms: up to 32 runs in a 64-pixel block, literals of 0 to 9
// pixels (the vector lanes take up to 4) and of 63 to 65 and 255 to 257, runs
// of 2 to 6, around 64 and longer than 255, so that runs and literals cross
// blocks, more than 16 runs end in one block, and a block leaves every kind
// of stretch open at its end.
TEST(Method240Scan, DenseRows8MatchCheckedRows) {
    static constexpr uint32_t kLiterals[] = {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 9, 63, 64, 65, 255, 256, 257};
    static constexpr uint32_t kRuns[] = {2, 2, 2, 3, 4, 6, 62, 63, 64, 65, 255, 256, 257, 600};
    std::mt19937 rng(252);
    for (int trial = 0; trial < 800; ++trial) {
        const auto width = static_cast<uint32_t>(1 + rng() % (trial % 4 == 0 ? 3000 : 400));
        // Short items only (literals up to 9, runs up to 6), or every third
        // trial the long ones too.
        const bool all = trial % 3 == 0;
        std::vector<uint8_t> pixels;
        uint8_t value = static_cast<uint8_t>(rng());
        while (pixels.size() < width) {
            const uint32_t literal = kLiterals[rng() % (all ? std::size(kLiterals) : 11)];
            const uint32_t run = kRuns[rng() % (all ? std::size(kRuns) : 6)];
            for (uint32_t i = 0; i < literal; ++i) pixels.push_back(++value);
            ++value;
            pixels.insert(pixels.end(), run, value);
            ++value;
        }
        pixels.resize(width);
        test::GuardedBuffer row(width, test::GuardedBuffer::Side::after);
        std::memcpy(row.data(), pixels.data(), width);
        ASSERT_NO_FATAL_FAILURE(expectFastRows8(row.data(), width, "trial " + std::to_string(trial)));
    }
}

// 4 bits: a run of A, then A at every other pixel with different pixels
// between (A b A c A ..): its repeats are lone bits two apart, of which every
// other one makes a run. Chains of every length from every phase against
// the 64-pixel blocks, on both sides of a block's end, from both first
// pixels, and with a second chain or the row's end straight after; every
// fifth trial also chains that run through whole blocks and across the
// 512-pixel groups of the AVX-512 form.
TEST(Method240Scan, LoneRepeatChainsMatchCheckedRows) {
    std::mt19937 rng(250);
    for (int trial = 0; trial < 4000; ++trial) {
        const bool across = trial % 5 == 0;
        std::vector<uint8_t> pixels;
        for (int chain = 0; chain < 1 + trial % 3; ++chain) {
            const auto a = static_cast<uint8_t>(rng() % 16);
            pixels.insert(pixels.end(), across ? 1 + rng() % 520 : rng() % 2 ? 2 + rng() % 4 : 60 + rng() % 70, a);
            const uint32_t lone = across ? rng() % 400 : rng() % 40;
            uint8_t other = static_cast<uint8_t>((a + 1) % 16);
            for (uint32_t i = 0; i < lone; ++i) {
                pixels.push_back(other);
                pixels.push_back(a);
                other = static_cast<uint8_t>((other + 1 + rng() % 2) % 16);
                if (other == a) other = static_cast<uint8_t>((a + 1) % 16);
            }
            if (rng() % 2) pixels.push_back(static_cast<uint8_t>((a + 5) % 16));
        }
        ASSERT_NO_FATAL_FAILURE(expectFastRowsOf(pixels, rng() % 2, "trial " + std::to_string(trial)));
    }
}

// 4 bits: rows as a halftoning driver makes them, two colours through a
// 4-pixel ordered dither at levels that change every few dozen pixels
// (a b a b, a a a b, a b b b ..: up to 16 runs in a 64-pixel block, most
// of them 3 pixels after a 1-pixel literal), between flat stretches and
// noise, so that blocks hold every count of runs and every kind of stretch
// left open at their end.
TEST(Method240Scan, DitheredRowsMatchCheckedRows) {
    static constexpr unsigned kDither[4] = {0, 8, 2, 10};
    std::mt19937 rng(251);
    for (int trial = 0; trial < 600; ++trial) {
        const auto width = static_cast<uint32_t>(1 + rng() % 2000);
        std::vector<uint8_t> pixels;
        while (pixels.size() < width) {
            const auto a = static_cast<uint8_t>(rng() % 16), b = static_cast<uint8_t>(rng() % 16);
            const unsigned level = rng() % 13, length = 8 + rng() % (rng() % 4 == 0 ? 400 : 60);
            const unsigned kind = rng() % 8;
            for (unsigned i = 0; i < length; ++i) {
                const auto x = static_cast<unsigned>(pixels.size());
                if (kind == 0) pixels.push_back(a);
                else if (kind == 1) pixels.push_back(static_cast<uint8_t>(rng() % 16));
                else pixels.push_back(kDither[x % 4] < level ? b : a);
            }
        }
        pixels.resize(width);
        ASSERT_NO_FATAL_FAILURE(expectFastRowsOf(pixels, rng() % 2, "trial " + std::to_string(trial)));
    }
}

}  // namespace
}  // namespace zv
