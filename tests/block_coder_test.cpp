// The block coder on worked blocks. A code table that sends every symbol as
// its own 8-bit value makes the output bytes the symbol sequence itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "block/block_batch.h"
#include "block/block_coder.h"
#include "block/quant_tables.h"
#include "huffman/code_table.h"
#include "twin_writer.h"

namespace zv {
namespace {

constexpr CodeTable makeIdentityCodes() {
    CodeTable table{};
    for (unsigned s = 0; s < 256; ++s) {
        table.codes[s] = static_cast<uint16_t>(s);
        table.lengths[s] = 8;
    }
    return table;
}
constexpr CodeTable kIdentityCodes = makeIdentityCodes();

using Block = int16_t[16];

// Codes one block and returns the symbols written.
std::vector<int8_t> symbolsOf(const Block& input, BlockPredictor& predictor,
                              const QuantTable& quant = kMethod11Quant[0]) {
    uint8_t out[64] = {};
    BitWriter writer;
    writer.start(out, sizeof out);
    BlockCoder coder{kIdentityCodes, writer, quant};
    Block block;
    std::copy(std::begin(input), std::end(input), block);
    encodeBlock(block, predictor, coder);
    return std::vector<int8_t>(out, out + (sizeof out - writer.room));
}

TEST(BlockCoder, WorkedBlocks) {
    struct Case {
        const char* name;
        Block block;
        BlockPredictor before, after;
        std::vector<int8_t> symbols;
    };
    const Case cases[] = {
        {"flat 200", {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {0, 0}, {200, 1}, {1, -56}},
        {"flat 200, DC difference sent modulo 256",
         {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200},
         {-100, 5}, {200, 1}, {-4, 44}},
        {"ramp", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
         {0, 0}, {85, 8}, {8, 85, -40, -10, 0, 0, 0, -10, -2}},
        {"columns 0 255", {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255},
         {0, 0}, {128, 8}, {8, -128, 0, 0, 0, 0, 0, 0, -64}},
        {"count change after a count of 8", {20, 20, 10, 10, 20, 20, 10, 10, 20, 20, 10, 10, 20, 20, 10, 10},
         {0, 8}, {15, 3}, {-5, 15, 0, 5}},
    };
    for (const Case& c : cases) {
        BlockPredictor predictor = c.before;
        EXPECT_EQ(symbolsOf(c.block, predictor), c.symbols) << c.name;
        EXPECT_EQ(predictor.previousDc, c.after.previousDc) << c.name;
        EXPECT_EQ(predictor.previousCount, c.after.previousCount) << c.name;
    }
}

// A pure (3,3) checkerboard of amplitude a has the single coefficient 16a at
// scan position 15, beyond 16 bits for a = 2400: the last butterfly stage
// does not wrap, and the clamp sends 300 as 127 and -200 as -128.
TEST(BlockCoder, ClampsAndCodesTheLastPosition) {
    for (const auto& [amplitude, sent] : {std::pair{2400, int8_t{127}}, std::pair{-1600, int8_t{-128}}}) {
        Block block;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                block[4 * r + c] = static_cast<int16_t>(((r + c) % 2 ? -1 : 1) * amplitude);
        BlockPredictor predictor;
        std::vector<int8_t> expected(17, 0);
        expected[0] = 16;
        expected[16] = sent;
        EXPECT_EQ(symbolsOf(block, predictor), expected) << amplitude;
        EXPECT_EQ(predictor.previousCount, 16);
    }
}

// The butterflies compute the Walsh-Hadamard sums of their definition, with
// each coefficient at its scan position, for the full sample range of the
// methods, under every quantisation table.
TEST(BlockCoder, TransformMatchesItsDefinition) {
    constexpr int kBasis[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    const QuantTable* tables[] = {&kMethod11Quant[0], &kMethod11Quant[1], &kMethod21Quant,
                                  &kMethod22Quant[1], &kMethod22Quant[2]};
    std::mt19937 rng(31);
    for (int trial = 0; trial < 2000; ++trial) {
        const QuantTable& quant = *tables[trial % 5];
        Block block, input;
        for (int16_t& x : input) x = static_cast<int16_t>(trial % 3 == 0 ? (rng() % 2 ? 1020 : -2) : rng() % 1023 - 2);
        std::copy(std::begin(input), std::end(input), block);
        transformBlock(block, quant);
        for (unsigned v = 0; v < 4; ++v)
            for (unsigned h = 0; h < 4; ++h) {
                int sum = 0;
                for (unsigned r = 0; r < 4; ++r)
                    for (unsigned c = 0; c < 4; ++c) sum += kBasis[v][r] * kBasis[h][c] * input[4 * r + c];
                const unsigned k = kScanPosition[v][h];
                const int divisor = 1 << quant.shift[k];
                const int floorDiv = (sum + divisor / 2) >= 0 ? (sum + divisor / 2) / divisor
                                                              : -((-(sum + divisor / 2) + divisor - 1) / divisor);
                ASSERT_EQ(block[k], floorDiv) << "(" << v << "," << h << ") trial " << trial;
            }
    }
}

// Rounding is the floor of (value + half): with shift 4, -8 gives 0 and -9 gives -1.
TEST(BlockCoder, RoundsHalvesUp) {
    // A block whose DC sum is s: one sample s, the rest 0. Position 0 has shift 4.
    for (const auto& [sum, q] : {std::pair{-8, 0}, std::pair{-9, -1}, std::pair{8, 1}, std::pair{7, 0}}) {
        Block block{};
        block[0] = static_cast<int16_t>(sum);
        transformBlock(block, kMethod11Quant[0]);
        EXPECT_EQ(block[0], q) << sum;
    }
}

// Eight blocks through the batch path (transformBatch, then putBlockFast
// lane by lane, or for the category codes also the pair form and
// putCategoryBlockFast) write the bits that encodeBlock writes for the same blocks,
// over the whole sample range of the methods (extremes included), every
// quantisation and both code tables, from random predictors. Held against
// encodeBlock, so the portable batch of a build without SIMD is checked as
// strictly as the vector one.
TEST(BlockCoder, BatchCodingMatchesEncodeBlock) {
    struct Setting {
        const QuantTable& quant;
        const BatchQuant& batch;
        const CodeTable& table;
        const BatchCodes& codes;
        int low, high;
    };
    const Setting settings[] = {
        {kMethod11Quant[0], kMethod11BatchQuant[0], kMethod10Codes, kMethod10BatchCodes, 0, 255},
        {kMethod11Quant[1], kMethod11BatchQuant[1], kMethod10Codes, kMethod10BatchCodes, 0, 255},
        {kMethod21Quant, kMethod21BatchQuant, kCategoryTable, kCategoryBatchCodes, -2, 1020},
        {kMethod22Quant[1], kMethod22BatchQuant[1], kCategoryTable, kCategoryBatchCodes, -2, 1020},
        {kMethod22Quant[2], kMethod22BatchQuant[2], kCategoryTable, kCategoryBatchCodes, -2, 1020},
    };
    std::mt19937 rng(32);
    for (int trial = 0; trial < 3000; ++trial) {
        const Setting& s = settings[trial % 5];
        Block blocks[8];
        BlockBatch batch;
        const int kind = trial % 4;  // extremes, random, flat with noise, smooth ramps
        for (unsigned lane = 0; lane < 8; ++lane) {
            const int base = s.low + static_cast<int>(rng() % (s.high - s.low + 1));
            for (unsigned e = 0; e < 16; ++e) {
                int x = kind == 0   ? (rng() % 2 ? s.high : s.low)
                        : kind == 1 ? s.low + static_cast<int>(rng() % (s.high - s.low + 1))
                        : kind == 2 ? base + static_cast<int>(rng() % 5) - 2
                                    : base + static_cast<int>(e) * static_cast<int>(rng() % 9) - 16;
                x = std::clamp(x, s.low, s.high);
                blocks[lane][e] = static_cast<int16_t>(x);
                batch.values[e][lane] = static_cast<int16_t>(x);
            }
        }
        const BlockPredictor start{static_cast<int16_t>(rng() % 256), static_cast<int16_t>(rng() % 17)};
        const unsigned pending = rng() % 8;
        constexpr uint32_t kRoom = 8 * 32 + 16;
        test::TwinWriter exact(kRoom, 0x2A, pending);
        BlockPredictor exactPredictor = start;
        BlockCoder coder{s.table, exact.writer, s.quant};
        for (Block& block : blocks) encodeBlock(block, exactPredictor, coder);
        BlockBatch pairBatch = batch;
        transformBatch(batch, s.batch);

        // Both cuts of the fixed code sequence.
        for (const bool short7 : {false, true}) {
            test::TwinWriter fast(kRoom, 0x2A, pending);
            BlockPredictor fastPredictor = start;
            for (unsigned lane = 0; lane < 8; ++lane) {
                if (short7) {
                    putBlockFast<BlockReach::kUpTo7>(fast.writer, s.codes, batch, lane, fastPredictor);
                } else {
                    putBlockFast(fast.writer, s.codes, batch, lane, fastPredictor);
                }
            }
            fast.writer.storeFast();
            ASSERT_TRUE(test::sameBits(exact, fast)) << "trial " << trial << (short7 ? " up to 7" : "");
            ASSERT_EQ(fastPredictor.previousDc, exactPredictor.previousDc);
            ASSERT_EQ(fastPredictor.previousCount, exactPredictor.previousCount);
        }
        // The category codes' pair form, with both of its cuts.
        if (&s.table != &kCategoryTable) continue;
        transformBatch<BatchForm::kPairs>(pairBatch, s.batch);
        for (unsigned form = 0; form < 4; ++form) {  // both cuts, both tails
            test::TwinWriter fast(kRoom, 0x2A, pending);
            BlockPredictor fastPredictor = start;
            constexpr auto kJoined = BlockTail::kOneRunWhenShort;
            for (unsigned lane = 0; lane < 8; ++lane) {
                // Any block may follow a count of 0 here (the predictor's start).
                constexpr auto kSplit = BlockTail::kTwoRuns;
                switch (form) {
                    case 0:
                        putCategoryBlockFast<BlockReach::kWholeBlock, kSplit, true>(fast.writer, pairBatch, lane,
                                                                                    fastPredictor);
                        break;
                    case 1:
                        putCategoryBlockFast<BlockReach::kUpTo7, kSplit, true>(fast.writer, pairBatch, lane,
                                                                               fastPredictor);
                        break;
                    case 2:
                        putCategoryBlockFast<BlockReach::kWholeBlock, kJoined, true>(fast.writer, pairBatch, lane,
                                                                                     fastPredictor);
                        break;
                    default:
                        putCategoryBlockFast<BlockReach::kUpTo7, kJoined, true>(fast.writer, pairBatch, lane,
                                                                                fastPredictor);
                        break;
                }
            }
            fast.writer.storeFast();
            ASSERT_TRUE(test::sameBits(exact, fast)) << "trial " << trial << " pairs, form " << form;
            ASSERT_EQ(fastPredictor.previousDc, exactPredictor.previousDc);
            ASSERT_EQ(fastPredictor.previousCount, exactPredictor.previousCount);
        }
    }
}

TEST(BlockCoder, FullWriterDropsBytesButKeepsPredicting) {
    Block block = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    BitWriter writer;
    writer.start(out, 0);
    BlockCoder coder{kIdentityCodes, writer, kMethod11Quant[0]};
    BlockPredictor predictor;
    encodeBlock(block, predictor, coder);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(writer.cursor, out);
    EXPECT_EQ(predictor.previousDc, 85);
    EXPECT_EQ(predictor.previousCount, 8);
}

}  // namespace
}  // namespace zv
