// The byte-run code: worked glyph streams, the exact-fit capacity rule, the
// word-at-a-time feeder against the byte-at-a-time one, and round trips
// through the decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/byte_run_encoder.h"
#include "core/cpu_features.h"
#include "core/simd.h"
#include "decode/byte_run_decoder.h"
#include "guard_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

std::vector<uint8_t> repeated(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

TEST(Glyph, WorkedStreams) {
    struct Case {
        uint32_t width, height;
        std::vector<uint8_t> bits;
        uint32_t outputSize;
        std::vector<uint8_t> expected;  // empty: the call returns 0
    };
    const Case cases[] = {
        {8, 3, {1, 2, 3}, 3, {0x01, 0x02, 0x03}},
        {8, 3, {1, 2, 3}, 2, {}},
        {16, 2, {5, 5, 5, 6}, 4, {0x05, 0x05, 0x01, 0x06}},
        {8, 2, {4, 4}, 3, {0x04, 0x04, 0x00}},
        {8, 2, {4, 4}, 2, {}},  // the count byte does not fit
        {1, 4, {0xFE, 0xFE, 0xFE, 0xFE}, 3, {0xFE, 0xFE, 0x02}},
        {8, 257, repeated(257, 7), 3, {0x07, 0x07, 0xFF}},
        {8, 258, repeated(258, 7), 4, {0x07, 0x07, 0xFF, 0x07}},
        {8, 258, repeated(258, 7), 3, {}},
        {8, 259, repeated(259, 7), 6, {0x07, 0x07, 0xFF, 0x07, 0x07, 0x00}},
        {8, 514, repeated(514, 7), 6, {0x07, 0x07, 0xFF, 0x07, 0x07, 0xFF}},
        {8, 515, repeated(515, 7), 7, {0x07, 0x07, 0xFF, 0x07, 0x07, 0xFF, 0x07}},
        {9, 1, {0x80, 0x80}, 3, {0x80, 0x80, 0x00}},  // 9 pixels: two bytes per row
        {7, 2, {0x80, 0x80}, 3, {0x80, 0x80, 0x00}},  // 7 pixels: one byte per row
        {8, 0, {1}, 8, {}},
        {0, 8, {1}, 8, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.outputSize + 8, 0xEE);
        const int32_t n = ZVCompressGlyph(c.width, c.height, c.bits.data(), out.data(), c.outputSize);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.width << "x" << c.height << " in " << c.outputSize;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
        EXPECT_EQ(out[c.outputSize], 0xEE) << "wrote past outputSize";
    }
}

TEST(Glyph, RefusesNullBuffers) {
    const uint8_t bits[2] = {1, 2};
    uint8_t out[8];
    EXPECT_EQ(ZVCompressGlyph(8, 2, nullptr, out, 8), 0);
    EXPECT_EQ(ZVCompressGlyph(8, 2, bits, nullptr, 8), 0);
}

// Random sequences rich in runs around the 257-byte limit.
std::vector<uint8_t> randomRuns(std::mt19937& rng, size_t length) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < length) {
        const uint32_t kind = rng() % 4;
        const size_t run = kind == 0 ? 255 + rng() % 6 : kind == 1 ? 1 + rng() % 600 : 1 + rng() % 4;
        const auto b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
        bytes.insert(bytes.end(), std::min(run, length - bytes.size()), b);
    }
    return bytes;
}

// Short runs of a few values, as a page of text gives them, with runs
// around the length the dense blocks take (175) and the 257-byte cut
// among them.
std::vector<uint8_t> denseRuns(std::mt19937& rng, size_t length) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < length) {
        const uint32_t kind = rng() % 16;
        const size_t run = kind == 0 ? 170 + rng() % 12 : kind == 1 ? 230 + rng() % 40 : 1 + rng() % (1 + rng() % 5);
        const auto b = static_cast<uint8_t>(rng() % 8 == 0 ? rng() : rng() % 3);
        bytes.insert(bytes.end(), std::min(run, length - bytes.size()), b);
    }
    return bytes;
}

// putBytes on random pieces, on each vector path the processor has (none,
// the dense blocks, the compressed blocks), writes what put writes byte by
// byte, and fails at the same capacity.
TEST(ByteRunEncoder, WordFeederMatchesByteFeeder) {
    std::mt19937 rng(3);
    const CpuFeatures detected = detectCpuFeatures();
    CpuFeatures paths[3];
    paths[1].avx2 = true;
    paths[2].avx512 = true;
    const bool available[3] = {true, detected.avx2, detected.avx512};
    for (int trial = 0; trial < 600; ++trial) {
        const size_t length = 1 + rng() % 3000;
        const std::vector<uint8_t> bytes = trial % 2 ? denseRuns(rng, length) : randomRuns(rng, length);
        std::vector<uint8_t> a(bytes.size() * 2 + 8), b(a.size());
        const auto capacity = static_cast<uint32_t>(trial % 3 == 0 ? rng() % a.size() : a.size());
        ByteRunEncoder plain;
        plain.start(a.data(), capacity);
        bool plainOk = true;
        for (uint8_t v : bytes) plainOk = plainOk && plain.put(v);
        plainOk = plainOk && plain.finish();
        for (int path = 0; path < 3; ++path) {
            if (!available[path]) continue;
            ByteRunEncoder fast;
            fast.start(b.data(), capacity, paths[path]);
            bool fastOk = true;
            for (size_t i = 0; i < bytes.size() && fastOk;) {
                const size_t piece = std::min<size_t>(bytes.size() - i, 1 + rng() % 700);
                fastOk = fast.putBytes(bytes.data() + i, static_cast<uint32_t>(piece));
                i += piece;
            }
            fastOk = fastOk && fast.finish();
            ASSERT_EQ(plainOk, fastOk) << "trial " << trial << " path " << path;
            ASSERT_EQ(plain.room, fast.room) << "trial " << trial << " path " << path;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + (capacity - plain.room), b.begin()))
                << "trial " << trial << " path " << path;
        }
    }
}

// Each vector path reads only the bytes it is given: pieces of every length
// around the block sizes, held against an inaccessible page on either side,
// after a run left open by the piece before, code as put codes them.
TEST(ByteRunEncoder, VectorPathsReadOnlyTheirBytes) {
    const CpuFeatures detected = detectCpuFeatures();
    std::mt19937 rng(7);
    for (const uint32_t size : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        for (const auto side : {test::GuardedBuffer::Side::before, test::GuardedBuffer::Side::after}) {
            test::GuardedBuffer guarded(size, side);
            const std::vector<uint8_t> bytes = denseRuns(rng, size);
            std::copy(bytes.begin(), bytes.end(), guarded.data());
            const uint8_t lead[2] = {bytes[0], bytes[0]};  // an open run of two that the piece goes on with
            std::vector<uint8_t> a(size * 2 + 256), b(a.size());
            ByteRunEncoder plain;
            plain.start(a.data(), static_cast<uint32_t>(a.size()));
            for (uint8_t v : lead) plain.put(v);
            for (uint8_t v : bytes) plain.put(v);
            plain.finish();
            for (const CpuFeatures cpu : {CpuFeatures{}, detected}) {
                ByteRunEncoder fast;
                fast.start(b.data(), static_cast<uint32_t>(b.size()), cpu);
                ASSERT_TRUE(fast.putBytes(lead, 2) && fast.putBytes(guarded.data(), size) && fast.finish());
                ASSERT_EQ(plain.room, fast.room) << size;
                ASSERT_TRUE(std::equal(a.begin(), a.end() - plain.room, b.begin())) << size;
            }
        }
    }
}

// Every run-start scan gives the byte-by-byte answer on runs of every length.
TEST(ByteRunEncoder, RunStartScansMatchBytes) {
    std::mt19937 rng(6);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<uint8_t> bytes = randomRuns(rng, kRunStartBlock + 1 + rng() % 200);
        for (uint32_t at = 1; at + kRunStartBlock <= bytes.size(); at += 1 + rng() % 13) {
            uint64_t expected = 0;
            for (uint32_t k = 0; k < kRunStartBlock; ++k) expected |= uint64_t{bytes[at + k] != bytes[at + k - 1]} << k;
            ASSERT_EQ(runStartsPortable(bytes.data() + at), expected);
#if ZV_SIMD_SSE2
            ASSERT_EQ(runStartsSse2(bytes.data() + at), expected);
#endif
#if ZV_SIMD_X86_DISPATCH
            if (detectCpuFeatures().avx2) {
                ASSERT_EQ(runStartsAvx2(bytes.data() + at), expected);
            }
#endif
        }
    }
}

// Glyphs of random sizes decode to their bytes; every capacity below the
// stream's length fails and the stream's own length succeeds; and from bytes
// that end against an inaccessible page (or start after one) the word and
// vector steps read nothing beyond them.
TEST(Glyph, RoundTripsAndExactFit) {
    std::mt19937 rng(4);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t width = 1 + rng() % 200, height = 1 + rng() % 40;
        const size_t size = (width + 7) / 8 * size_t{height};
        const std::vector<uint8_t> bits = randomRuns(rng, size);
        std::vector<uint8_t> out(size * 2 + 8);
        const int32_t n = ZVCompressGlyph(width, height, bits.data(), out.data(), static_cast<uint32_t>(out.size()));
        ASSERT_GT(n, 0);
        const auto dec = decode::decodeByteRuns(out.data(), static_cast<size_t>(n), width, height);
        ASSERT_TRUE(dec.ok()) << decode::describe(dec.error);
        EXPECT_EQ(dec.consumed, static_cast<size_t>(n));
        ASSERT_EQ(dec.data, bits) << "trial " << trial;
        std::vector<uint8_t> small(static_cast<size_t>(n) + 8);
        EXPECT_EQ(ZVCompressGlyph(width, height, bits.data(), small.data(), static_cast<uint32_t>(n)), n);
        EXPECT_EQ(ZVCompressGlyph(width, height, bits.data(), small.data(), static_cast<uint32_t>(n - 1)), 0);
        test::GuardedBuffer guarded(size, trial % 2 ? test::GuardedBuffer::Side::after
                                                       : test::GuardedBuffer::Side::before);
        std::copy(bits.begin(), bits.end(), guarded.data());
        std::vector<uint8_t> again(out.size());
        ASSERT_EQ(ZVCompressGlyph(width, height, guarded.data(), again.data(), static_cast<uint32_t>(again.size())), n);
        ASSERT_TRUE(std::equal(again.begin(), again.begin() + n, out.begin()));
    }
}

TEST(ByteRunDecoder, ReportsTruncatedAndMalformedStreams) {
    struct Case {
        std::vector<uint8_t> stream;
        uint32_t width, height;
        decode::DecodeError error;
    };
    const Case cases[] = {
        {{0x01, 0x02}, 8, 3, decode::DecodeError::truncated},
        {{0x04, 0x04}, 8, 2, decode::DecodeError::truncated},        // the pair's count is missing
        {{0x04, 0x04, 0x01}, 8, 2, decode::DecodeError::malformed},  // one copy too many
        {{0x07, 0x07, 0xFF}, 8, 256, decode::DecodeError::malformed},
        {{}, 8, 1, decode::DecodeError::truncated},
        {{0x01}, 0, 1, decode::DecodeError::invalidArgument},
        {{0x07, 0x07, 0xFF, 0x07}, 8, 258, decode::DecodeError::none},
        {{0x07, 0x07, 0xFF, 0x07, 0x07, 0x00}, 8, 259, decode::DecodeError::none},
    };
    for (const Case& c : cases) {
        const auto dec = decode::decodeByteRuns(c.stream.data(), c.stream.size(), c.width, c.height);
        EXPECT_EQ(dec.error, c.error) << decode::describe(dec.error) << " for " << c.stream.size() << " bytes";
    }
    // Every cut of a real stream, held in a buffer of exactly its length.
    std::mt19937 rng(5);
    const std::vector<uint8_t> bits = randomRuns(rng, 40 * 30);
    std::vector<uint8_t> out(bits.size() * 2);
    const int32_t n = ZVCompressGlyph(320, 30, bits.data(), out.data(), static_cast<uint32_t>(out.size()));
    ASSERT_GT(n, 1);
    for (int32_t cut = 0; cut < n; ++cut) {
        const std::vector<uint8_t> stream(out.begin(), out.begin() + cut);
        EXPECT_EQ(decode::decodeByteRuns(stream.data(), stream.size(), 320, 30).error, decode::DecodeError::truncated)
            << cut;
    }
}

}  // namespace
}  // namespace zv
