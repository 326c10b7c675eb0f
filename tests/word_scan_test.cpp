// The shared word helpers: fixed-order loads and stores, the byte swap, the
// zero-byte test and the prefix scans, checked against byte-at-a-time forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/byte_scan.h"
#include "core/little_endian.h"

namespace {

TEST(WordLoads, LanesFollowMemoryOrder) {
    const uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(zv::loadLittle64(bytes), 0xEFCDAB8967452301ULL);
    EXPECT_EQ(zv::loadBig64(bytes), 0x0123456789ABCDEFULL);
    EXPECT_EQ(zv::loadLittle32(bytes + 1), 0x89674523u);
    EXPECT_EQ(zv::byteSwap64(0x0123456789ABCDEFULL), 0xEFCDAB8967452301ULL);
    EXPECT_EQ(zv::byteSwap32(0x01234567u), 0x67452301u);

    uint8_t out[9] = {};
    zv::storeLittle64(out + 1, 0xEFCDAB8967452301ULL);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 9), std::vector<uint8_t>(bytes, bytes + 8));
    zv::storeBig64(out, 0x0123456789ABCDEFULL);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(bytes, bytes + 8));
    zv::storeLittle32(out, 0x67452301u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes, bytes + 4));
}

// Every byte value in every lane, beside neighbours that would borrow or
// carry into it if the test were not exact.
TEST(ZeroByteFlags, FlagsExactlyTheZeroLanes) {
    for (uint32_t lane = 0; lane < 8; ++lane) {
        for (uint32_t v = 0; v < 256; ++v) {
            for (const uint64_t background : {0x0000000000000000ULL, 0x0101010101010101ULL, 0x8080808080808080ULL,
                                              0xFFFFFFFFFFFFFFFFULL}) {
                const uint64_t word = (background & ~(0xFFULL << 8 * lane)) | uint64_t{v} << 8 * lane;
                uint64_t expected = 0;
                for (uint32_t k = 0; k < 8; ++k)
                    if ((word >> 8 * k & 0xFF) == 0) expected |= 0x80ULL << 8 * k;
                ASSERT_EQ(zv::zeroByteFlags(word), expected) << std::hex << word;
            }
        }
    }
    EXPECT_EQ(zv::firstNonzeroByte(0x0000000000FF0000ULL), 2u);
    EXPECT_EQ(zv::firstNonzeroByte(0x8000000000000000ULL), 7u);
}

// The scans at every length and every stopping point, through all their
// steps (the first word, four words at once, single words, single bytes).
TEST(PrefixScans, StopAtTheFirstDifference) {
    for (uint32_t n = 0; n <= 80; ++n) {
        for (uint32_t stop = 0; stop <= n; ++stop) {
            std::vector<uint8_t> a(n + 1, 0x5A), b(n + 1, 0x5A);
            if (stop < n) b[stop] = 0x5B;
            ASSERT_EQ(zv::matchingPrefix(a.data(), b.data(), n), stop) << n;
            ASSERT_EQ(zv::runPrefix(b.data(), n, 0x5A), stop) << n;
        }
    }
}

}  // namespace
