// The 64-pixel blocks behind method 240's run search, in every form the
// target builds, against the per-pixel definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "method240/pixel_scan.h"

namespace zv {
namespace {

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

}  // namespace
}  // namespace zv
