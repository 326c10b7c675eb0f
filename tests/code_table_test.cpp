// The fixed code tables and the bit writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {
namespace {

// The code of `symbol` as the bits appear on the wire, first bit first.
std::string wireBits(const CodeTable& table, uint8_t symbol) {
    std::string bits;
    // Bit 0 of a stored code goes out first, so the loop climbs from it: code 1 with length 3
    // reads "100".
    for (unsigned i = 0; i < table.lengths[symbol]; ++i) bits += ((table.codes[symbol] >> i) & 1) ? '1' : '0';
    return bits;
}

TEST(CodeTable, CanonicalCodesOnTheWire) {
    struct Case { int symbol; const char* method10; const char* method20; };
    const Case cases[] = {
        {0, "00", "00"},           {1, "01", "010"},       {-1, "100", "011"},
        {2, "1010", "1000"},       {-2, "10110", "1001"},  {3, "10111", "10100"},
        {-3, "11000", "10101"},    {4, "110010", "10110"}, {127, "111111111101", "111111111101"},
        {-127, "111111111110", "111111111110"},            {-128, "111111111111", "111111111111"},
    };
    for (const Case& c : cases) {
        // Tables are indexed by the byte value, so -1 looks up entry 255 and -128 entry 128.
        const auto s = static_cast<uint8_t>(c.symbol);
        EXPECT_EQ(wireBits(kMethod10Codes, s), c.method10) << c.symbol;
        EXPECT_EQ(wireBits(kMethod20Codes, s), c.method20) << c.symbol;
    }
    // The stored integers are pinned too, since they hold the wire order reversed: "01" is stored
    // as 2, and "011" as 6.
    EXPECT_EQ(kMethod10Codes.codes[0], 0);
    EXPECT_EQ(kMethod10Codes.codes[1], 2);
    EXPECT_EQ(kMethod10Codes.codes[255], 1);
    EXPECT_EQ(kMethod10Codes.lengths[255], 3);
    EXPECT_EQ(kMethod10Codes.codes[128], 0xFFF);
    EXPECT_EQ(kMethod20Codes.codes[1], 2);
    EXPECT_EQ(kMethod20Codes.codes[255], 6);
}

TEST(CodeTable, CategoryCodesOnTheWire) {
    struct Case { int value; const char* bits; };
    // After the prefix, the value bits go out lowest first, and a negative value has 2^n - 1 added
    // for n bits. So 4 is "1100" then "001", while -4 becomes 3 and ends in "110".
    const Case cases[] = {{0, "00"},         {1, "011"},      {-1, "010"},   {2, "1001"},
                          {-2, "1010"},      {3, "1011"},     {-3, "1000"},  {4, "1100001"},
                          {-4, "1100110"},   {127, "111101111111"},          {-127, "111100000000"},
                          {-128, "11111"}};
    for (const Case& c : cases) EXPECT_EQ(wireBits(kCategoryTable, static_cast<uint8_t>(c.value)), c.bits) << c.value;
    EXPECT_EQ(kCategoryTable.codes[1], 6);
    EXPECT_EQ(kCategoryTable.codes[255], 2);
    EXPECT_EQ(kCategoryTable.codes[128], 31);
    EXPECT_EQ(kCategoryTable.codes[127], 4079);
}

// Every table is a complete prefix code with no bits above each length.
TEST(CodeTable, TablesArePrefixFree) {
    for (const CodeTable* table : {&kMethod10Codes, &kMethod20Codes, &kCategoryTable}) {
        uint64_t kraft = 0;  // in units of 2^-12
        for (unsigned a = 0; a < 256; ++a) {
            ASSERT_GE(table->lengths[a], 2);
            ASSERT_LE(table->lengths[a], 12);
            ASSERT_EQ(table->codes[a] >> table->lengths[a], 0u);
            // A code of length 2 adds 1024 units. The length check above keeps this shift from
            // going negative, and a total of 4096 means no bit sequence is left without a code.
            kraft += uint64_t{1} << (12 - table->lengths[a]);
            for (unsigned b = 0; b < 256; ++b) {
                // A shorter b is skipped here because that pair is tested when the two swap roles.
                if (a == b || table->lengths[b] < table->lengths[a]) continue;
                // The first wire bits are the low bits, so a prefix is compared by masking from
                // the bottom.
                const uint32_t mask = (1u << table->lengths[a]) - 1;
                ASSERT_NE(table->codes[b] & mask, table->codes[a]) << a << " prefixes " << b;
            }
        }
        EXPECT_EQ(kraft, 4096u);
    }
}

TEST(BitWriter, PacksLeastSignificantBitFirst) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    BitWriter w;
    w.start(out, 4);
    w.putBits(5, 3);
    w.putBits(1, 6);
    // 5 fills bits 0 to 2 and the 1 lands on bit 3, giving 8 + 5 = 0x0D. Nine bits were put, so
    // one zero bit stays pending until the flush pads it to a byte.
    EXPECT_EQ(out[0], 0x0D);
    EXPECT_EQ(w.bitCount, 1u);
    EXPECT_EQ(w.room, 3u);
    w.flushBits();
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(w.room, 2u);
    w.flushBits();  // nothing pending: stores nothing
    EXPECT_EQ(w.room, 2u);
    EXPECT_EQ(out[2], 0xAA);
}

TEST(BitWriter, DropsBytesOnceRoomIsUsedUp) {
    uint8_t out[2] = {0, 0x55};
    BitWriter w;
    w.start(out, 1);
    w.putBits(0xBEEF, 16);
    // Only the low byte 0xEF fits. 0xBE is dropped, and room stays at 0 instead of wrapping.
    EXPECT_EQ(out[0], 0xEF);
    EXPECT_EQ(out[1], 0x55);
    EXPECT_EQ(w.room, 0u);
    w.putBits(1, 1);
    w.flushBits();
    EXPECT_EQ(out[1], 0x55);
    EXPECT_EQ(w.cursor, out + 1);
}

// The fast pair produces the same bytes as putBits for any code sequence.
TEST(BitWriter, FastPathMatchesExactPath) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        // At most 1500 codes of 12 bits make 2250 bytes, so neither writer runs out of room and
        // dropped bytes cannot affect the comparison.
        std::vector<uint8_t> exact(4096), fast(4096 + 8);
        BitWriter a, b;
        a.start(exact.data(), 4096);
        b.start(fast.data(), 4096 + 8);
        for (int i = 0; i < 1500; ++i) {
            const unsigned length = 1 + rng() % 12;
            const uint64_t code = rng() & ((1u << length) - 1);
            a.putBits(code, length);
            b.putFast(code, length);
            // Random stores vary how many bits are pending. Above 40 a store is forced, so a
            // 12-bit code is never added to more than 40.
            if (rng() % 3 == 0 || b.bitCount > 40) b.storeFast();
        }
        b.storeFast();
        a.flushBits();
        b.flushBits();
        const size_t n = 4096 - a.room;
        // The writers started with different room, so each length is taken from its own starting
        // value.
        ASSERT_EQ(4096 + 8 - b.room, n);
        ASSERT_TRUE(std::equal(exact.begin(), exact.begin() + n, fast.begin()));
    }
}

}  // namespace
}  // namespace zv
