// Eight blocks at a time: the fast path of the block coder.
//
// A BlockBatch holds eight blocks element-major (values[e][lane] is
// element e = 4r + c of block `lane`), so the butterflies, the quantisation
// and the search for the last non-zero coefficient run on all eight blocks
// with plain vector additions. transformBatch produces what encodeBlock
// would send for each block before prediction: the quantised DC, the
// clamped coefficients and the count, with the positions past each block's
// last coefficient marked by kNoSymbol, whose code has length 0.
// putBlockFast then codes one lane against its component's predictors
// through the writer's fast pair, running a fixed sequence of codes so that
// (almost) no branch depends on the count. For the category codes of
// methods 21 and 22 the transform can leave pairs of positions instead
// (BatchForm::kPairs), which putCategoryBlockFast codes with one lookup per
// two symbols (kCategoryPairs). A block whose samples are all
// equal needs no transform at all: putFlatBlockFast codes it from its
// sample, and putRepeatedFlatBlocksFast the flat blocks that repeat their
// predecessor (two zero-bit codes each).
//
// Domain: every sample lies in kBatchSampleMin..kBatchSampleMax (the planes
// of methods 21 and 22, and the bytes of method 11). There no butterfly
// stage exceeds 16 bits (|coefficient| <= 16 * 1020 = 16320), the DC
// quantises to 0..255 with the DC shifts in use (4 or 6), and 16-bit lanes
// give exactly the result of transformBlock. transformBatch asserts it.
//
// Why the exact coder (encodeBlock, block_coder.cpp) and this one are twins
// rather than one templated body: they differ in more than the writer's
// checks. This one works on eight blocks in element-major vector lanes and
// codes a block as a fixed sequence with length-0 codes past its count; the
// exact one codes one row-major block of any samples (the 16-bit wrap of
// the butterflies included) symbol by symbol with the byte-level capacity
// rule, and serves writers without spare room (and method 11's edge
// blocks). A body shared on the exact coder's terms would put a branch per coefficient and
// the scalar transform back into the hot loop; on this one's, the exact
// coder would need a batch and the bound below for every block. The tests
// hold the two equal (block_coder_test, method11_test, method21_22_test).
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "block/block_coder.h"
#include "core/bit_writer.h"
#include "core/little_endian.h"
#include "core/cpu_features.h"
#include "core/work_area.h"
#include "huffman/code_table.h"
#include "huffman/pair_codes.h"

namespace zv {

// Eight blocks element-major, transformed in place. Before transformBatch,
// values[e][lane] is sample e = 4r + c of block `lane`; afterwards it is the
// block's symbol at scan position e: [0] the quantised DC (0..255), [k] for
// k = 1..15 the coefficient clamped to -128..127 as a byte (0..255), or
// kNoSymbol for k >= count (in the pair form, rows 1..8 hold pairs of them:
// BatchForm). In place, eight batches fit the work areas and
// a small stack where a copy for the result would not.
struct BlockBatch {
    alignas(16) int16_t values[16][8];
    alignas(16) uint8_t counts[16];  // after transformBatch: lanes 0..7, 1..16
};
static_assert(sizeof(BlockBatch) == 272, "a batch is 16 rows of eight lanes and its counts");

// Symbol index of a position that is not sent: its code has length 0.
inline constexpr uint16_t kNoSymbol = 256;

// The samples for which 16-bit lanes are exact (see the domain above).
inline constexpr int16_t kBatchSampleMin = -2, kBatchSampleMax = 1020;

inline bool batchSamplesInDomain(const BlockBatch& batch) {
    for (const auto& element : batch.values)
        for (const int16_t sample : element)
            if (sample < kBatchSampleMin || sample > kBatchSampleMax) return false;
    return true;
}

// The batches of a fast coder live in the method state of the caller's work
// area, whose size the size queries fix and which the library's constant
// tables leave free; what does not fit stays on the stack. `Scratch` is a
// plain struct of batches, placed at the first 16-byte boundary of the state.
template <class Scratch>
Scratch& workAreaScratch(const EncoderCall& call) {
    static_assert(std::is_trivially_default_constructible_v<Scratch> && std::is_trivially_destructible_v<Scratch>);
    const size_t skip = (16 - reinterpret_cast<uintptr_t>(call.state) % 16) % 16;
    assert(skip + sizeof(Scratch) <= call.stateBytes && "the work area holds the batches");
    return *new (call.state + skip) Scratch;
}

// A method's codes for the batch coder, plus kNoSymbol of length 0: codes
// and lengths in separate arrays, so a symbol's code and length are two
// loads with no unpacking (a put is then load, load, shift, or, add).
struct BatchCodes {
    uint32_t code[kNoSymbol + 1];
    uint8_t length[kNoSymbol + 1];
};

constexpr BatchCodes makeBatchCodes(const CodeTable& table) {
    BatchCodes batch{};
    for (unsigned s = 0; s < 256; ++s) {
        batch.code[s] = table.codes[s];
        batch.length[s] = table.lengths[s];
    }
    return batch;
}

inline constexpr BatchCodes kMethod10BatchCodes = makeBatchCodes(kMethod10Codes);
inline constexpr BatchCodes kCategoryBatchCodes = makeBatchCodes(kCategoryTable);

// The quantisation in the form the vector code uses: per scan position the
// rounding term and the multiplier 2^(16 - shift) (shifts are 4..9) whose
// high product half is the arithmetic shift.
struct BatchQuant {
    QuantTable table;
    alignas(16) int16_t round[16][8];
    alignas(16) int16_t multiplier[16][8];
};

constexpr BatchQuant makeBatchQuant(const QuantTable& quant) {
    BatchQuant batch{};
    batch.table = quant;
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned lane = 0; lane < 8; ++lane) {
            batch.round[k][lane] = quant.round[k];
            batch.multiplier[k][lane] = static_cast<int16_t>(1 << (16 - quant.shift[k]));
        }
    return batch;
}

// What transformBatch leaves in rows 1..15 of a batch.
//
// kSymbols: row k is the symbol of scan position k, or kNoSymbol past the
// block's count (BatchCodes, putBlockFast).
//
// kPairs: row 1 + j (j = 0..7) is the pair index (pair_codes.h) of the
// clamped bytes of positions kPairPositions[j], a byte 0 standing in for
// kNoPosition; rows 9..15 are left as they are. Positions past the count
// are zero coefficients, whose code is all zero bits, so a run of pairs
// codes the block's positions in it and, past the count, only zero bits:
// the coder puts the run with those zero codes' bits taken off its length
// (kCategoryPaddingBits, putCategoryBlockFast). One lookup per two
// positions. Position 3 is paired with no position so that the count
// change, the DC difference and positions 1..3 (at most 8 + 12 + 3 * 12 =
// 56 bits) go out as one run, and positions 4..15 as three runs of four.
enum class BatchForm : uint8_t { kSymbols, kPairs };

inline constexpr unsigned kSymbolPairs = 8;
inline constexpr uint8_t kNoPosition = 16;
inline constexpr uint8_t kPairPositions[kSymbolPairs][2] = {{1, 2},  {3, kNoPosition}, {4, 5},   {6, 7},
                                                             {8, 9}, {10, 11},          {12, 13}, {14, 15}};

// Transforms and quantises the eight blocks of `batch` in place.
template <BatchForm Form = BatchForm::kSymbols>
void transformBatch(BlockBatch& batch, const BatchQuant& quant);

#if ZV_SIMD_X86_DISPATCH
// The same on two batches at once, with AVX2: only where
// detectCpuFeatures().avx2 holds.
template <BatchForm Form = BatchForm::kSymbols>
ZV_TARGET_AVX2 void transformBatchPair(BlockBatch& a, BlockBatch& b, const BatchQuant& quant);
#endif

// The category codes (methods 21 and 22) two symbols at a time.
extern const PairCodes kCategoryPairs;

// Worst case of one block: 17 symbols of at most 12 bits.
inline constexpr uint32_t kMaxBlockBits = 17 * kMaxCodeLength;

// Room that lets the fast functions code `blocks` blocks from a writer with
// fewer than 8 bits pending (the bit writer's fastCodingRoom of their worst
// case). The owners test it once per block row or band.
constexpr uint64_t fastBlocksRoom(uint64_t blocks) { return fastCodingRoom(blocks * kMaxBlockBits); }

// A run of fast puts and stores on a writer's bytes that keeps no room
// count: the owner has checked the room of the whole run beforehand, and the
// room left is the starting room less what the cursor has passed. Each store
// is then the bit writer's storeFast less one subtraction on its critical
// path (storePendingBits, as BitWriter::storeFastUncounted). The same bits
// as BitWriter's fast pair.
struct FastRunWriter {
    uint8_t* cursor;
    uint64_t accumulator;
    uint32_t bitCount;
    uint8_t* runStart;
    uint32_t runRoom;

    explicit FastRunWriter(const BitWriter& writer)
        : cursor(writer.cursor),
          accumulator(writer.accumulator),
          bitCount(writer.bitCount),
          runStart(writer.cursor),
          runRoom(writer.room) {}

    void putFast(uint64_t code, unsigned length) {
        assert(bitCount + length <= 63);
        accumulator |= code << bitCount;
        bitCount += length;
    }

    void storeFast() {
        assert(roomLeft(*this) >= kFastStoreBytes);
        storePendingBits(cursor, accumulator, bitCount);
    }

    // The writer's state after the run, for the exact writer to go on from.
    void finish(BitWriter& writer) const {
        writer.cursor = cursor;
        writer.room = roomLeft(*this);
        writer.accumulator = accumulator;
        writer.bitCount = bitCount;
    }

    friend uint32_t roomLeft(const FastRunWriter& w) { return w.runRoom - static_cast<uint32_t>(w.cursor - w.runStart); }
};

inline uint32_t roomLeft(const BitWriter& writer) { return writer.room; }

// The same precondition for the next block alone, from the writer's state
// in the middle of a run (up to 55 bits pending): room for every byte the
// block may complete plus a fast store.
template <class Writer>
inline bool roomForFastBlock(const Writer& writer, uint32_t maxBits = kMaxBlockBits) {
    return roomLeft(writer) >= (writer.bitCount + maxBits) / 8 + kFastStoreBytes;
}

// A block's first two symbols, the count change and the DC difference
// (count 1..16, DC 0..255), as one put after a store, and the predictors'
// update. Pending bits afterwards: < 8 + 24.
template <class Writer>
[[gnu::always_inline]] inline void putCountAndDcFast(Writer& writer, const BatchCodes& codes, unsigned count, int16_t dc,
                              BlockPredictor& predictor) {
    const uint8_t countSymbol = static_cast<uint8_t>(count - static_cast<unsigned>(predictor.previousCount));
    const uint8_t dcSymbol = static_cast<uint8_t>(dc - predictor.previousDc);
    predictor.previousCount = static_cast<int16_t>(count);
    predictor.previousDc = dc;
    writer.storeFast();
    const unsigned countLength = codes.length[countSymbol];
    writer.putFast(codes.code[countSymbol] | uint64_t{codes.code[dcSymbol]} << countLength,
                   countLength + codes.length[dcSymbol]);
}

// Codes block `lane` of `coded` exactly as encodeBlock would. Precondition:
// the writer has at least 8 bytes of room beyond what this block completes
// (the owner checks a worst-case bound once per band). The fast functions
// here store first and leave at most 55 bits pending; the owner ends its run
// with storeFast before the exact writer takes over. Keep `writer` a local
// copy so it stays in registers (and the function inlined, which a large
// band loop does not get by itself: the writer would go through memory).
//
// `Reach` is how the fixed sequence of codes is cut, by what the blocks of a
// component usually hold: kWholeBlock always puts positions 1..15 once a
// block has any coefficient (blocks that run long: colour luma); kUpTo7
// puts positions 1..7 and the rest only for a block that reaches past them
// (method 11's bytes and the colour differences, whose blocks mostly end
// there), so those blocks skip eight codes of length 0.
enum class BlockReach : uint8_t { kWholeBlock, kUpTo7 };

// The codes of positions first..last (at most four) of block `lane`
// joined in sending order, and their total length.
[[gnu::always_inline]] inline uint64_t joinedCodes(const BatchCodes& codes, const BlockBatch& coded, unsigned lane,
                                                   unsigned first, unsigned last, unsigned& length) {
    assert(last - first < 4);
    uint64_t bits = 0;
    unsigned n = 0;
#pragma GCC unroll 4
    for (unsigned k = first; k <= last; ++k) {
        const auto symbol = static_cast<uint16_t>(coded.values[k][lane]);
        bits |= uint64_t{codes.code[symbol]} << n;
        n += codes.length[symbol];
    }
    length = n;
    return bits;
}

template <BlockReach Reach = BlockReach::kWholeBlock, class Writer>
[[gnu::always_inline]] inline void putBlockFast(Writer& writer, const BatchCodes& codes, const BlockBatch& coded, unsigned lane,
                         BlockPredictor& predictor) {
    assert(roomForFastBlock(writer) && lane < 8);
    assert(predictor.previousCount >= 0 && predictor.previousCount <= 16);
    const unsigned count = coded.counts[lane];
    assert(count >= 1 && count <= 16);
    putCountAndDcFast(writer, codes, count, coded.values[0][lane], predictor);
    if (count <= 1) return;
    // The positions in runs of up to four, each run's codes joined on its
    // own (the runs do not wait for one another), then put one by one after
    // a store: pending bits < 32 after the count and DC, < 8 after a store,
    // a run <= 48.
    const auto put = [&](unsigned first, unsigned last) __attribute__((always_inline)) {
        unsigned length;
        const uint64_t bits = joinedCodes(codes, coded, lane, first, last, length);
        writer.storeFast();
        writer.putFast(bits, length);
    };
    put(1, 4), put(5, 7);
    if (Reach == BlockReach::kUpTo7 && count <= 8) return;
    put(8, 11), put(12, 15);
}

// The pair form's coder for the category codes: the same bits as
// putBlockFast with kCategoryBatchCodes, from a batch that
// transformBatch<BatchForm::kPairs> left. A block of count 1 puts its count
// change and DC difference (one pair); a longer one puts them with pairs 0
// and 1 (positions 1..3) as its first run, then pairs 2-3, 4-5 and 6-7
// (positions 4..7, 8..11, 12..15), each run with the bits of the zero codes
// past the count (and of kNoPosition) taken off. kUpTo7 stops after
// position 7 for a block that ends there.
//
// Bits taken off run r, by count 1..16: the zero codes of its positions at
// or past the count, and of kNoPosition.
template <unsigned ZeroCodeLength>
constexpr std::array<std::array<uint8_t, 17>, 4> pairPaddingBits() {
    std::array<std::array<uint8_t, 17>, 4> bits{};
    for (unsigned run = 0; run < 4; ++run)
        for (unsigned count = 1; count <= 16; ++count) {
            unsigned unsent = 0;
            for (unsigned j = 2 * run; j < 2 * run + 2; ++j)
                for (const uint8_t k : kPairPositions[j]) unsent += k >= count;
            bits[run][count] = static_cast<uint8_t>(unsent * ZeroCodeLength);
        }
    return bits;
}
inline constexpr auto kCategoryPaddingBits = pairPaddingBits<kCategoryTable.lengths[0]>();

// How putCategoryBlockFast puts positions 8..15: as two runs, or, where
// they mostly hold small values and zeros (method 22's blocks), as one put
// when their codes fit 56 bits (measured 2-3% faster on method 22's
// photograph and 1-3% slower on method 21's).
enum class BlockTail : uint8_t { kTwoRuns, kOneRunWhenShort };

// `MayStart`: the block may be its component's first in the band, whose
// count change from 0 may be 16 (see below); the owners pass it for their
// first batch only.
template <BlockReach Reach = BlockReach::kWholeBlock, BlockTail Tail = BlockTail::kTwoRuns, bool MayStart = false,
          class Writer>
[[gnu::always_inline]] inline void putCategoryBlockFast(Writer& writer, const BlockBatch& coded, unsigned lane,
                                                        BlockPredictor& predictor) {
    assert(roomForFastBlock(writer) && lane < 8);
    assert(predictor.previousCount >= (MayStart ? 0 : 1) && predictor.previousCount <= 16);
    const PairCodes& pairs = kCategoryPairs;
    const unsigned count = coded.counts[lane];
    assert(count >= 1 && count <= 16);
    const int16_t dc = coded.values[0][lane];
    const uint32_t head = static_cast<uint8_t>(count - static_cast<unsigned>(predictor.previousCount)) |
                          uint32_t{static_cast<uint8_t>(dc - predictor.previousDc)} << 8;
    predictor.previousCount = static_cast<int16_t>(count);
    predictor.previousDc = dc;
    const unsigned headLength = pairs.lengths[head];
    writer.storeFast();
    if (count <= 1) return writer.putFast(pairs.codes[head], headLength);
    // Pending bits < 8 after a store; a run <= 56 (8 + 12 + 36, then 48),
    // but for a first run whose count change is 16 (from a component's
    // first count of 0), whose longer code may take it past 56: that run
    // goes out as two puts.
    const auto pair = [&](unsigned j, unsigned& length) __attribute__((always_inline)) {
        const auto index = static_cast<uint16_t>(coded.values[1 + j][lane]);
        length = pairs.lengths[index];
        return uint64_t{pairs.codes[index]};
    };
    unsigned length0, length1;
    const uint64_t pair0 = pair(0, length0), pair1 = pair(1, length1);
    const unsigned firstLength = headLength + length0 + length1 - kCategoryPaddingBits[0][count];
    if (MayStart && firstLength > 56) {
        writer.putFast(pairs.codes[head], headLength);
        writer.storeFast();
        writer.putFast(pair0 | pair1 << length0, firstLength - headLength);
    } else {
        writer.putFast(pairs.codes[head] | pair0 << headLength | pair1 << (headLength + length0), firstLength);
    }
    const auto put = [&](unsigned run) __attribute__((always_inline)) {
        // The shift reads `first` only after the call that sets it: the
        // operands of | are not ordered, so each call has its own statement.
        unsigned first, second;
        const uint64_t low = pair(2 * run, first);
        const uint64_t bits = low | pair(2 * run + 1, second) << first;
        writer.storeFast();
        writer.putFast(bits, first + second - kCategoryPaddingBits[run][count]);
    };
    put(1);
    if (Reach == BlockReach::kUpTo7 && count <= 8) return;
    if constexpr (Tail == BlockTail::kTwoRuns) {
        put(2), put(3);
        return;
    }
    unsigned length2, length3, length4, length5;
    const uint64_t low2 = pair(4, length2), low3 = pair(6, length4);
    const uint64_t run2 = low2 | pair(5, length3) << length2;
    const uint64_t run3 = low3 | pair(7, length5) << length4;
    const unsigned first = length2 + length3 - kCategoryPaddingBits[2][count];
    const unsigned second = length4 + length5 - kCategoryPaddingBits[3][count];
    writer.storeFast();
    if (first + second <= 56) [[likely]] {
        writer.putFast(run2 | run3 << first, first + second);
    } else {
        writer.putFast(run2, first);
        writer.storeFast();
        writer.putFast(run3, second);
    }
}

// The longest code of a count change between blocks (-15..15); a
// component's first block changes it by up to 16, from 0, and its first run
// is checked for length (putCategoryBlockFast).
constexpr unsigned longestCountChangeCode(const CodeTable& table) {
    unsigned longest = 0;
    for (int change = -15; change <= 15; ++change) {
        const unsigned length = table.lengths[static_cast<uint8_t>(change)];
        longest = length > longest ? length : longest;
    }
    return longest;
}
static_assert(longestCountChangeCode(kCategoryTable) + 4 * kMaxCodeLength <= 56,
              "a count change, a DC difference and three positions make one put");

// A block whose 16 samples all equal `sample`: every AC coefficient is 0,
// the DC coefficient 16 * sample, the count 1. Codes it as encodeBlock
// would, under putBlockFast's precondition.
template <class Writer>
inline void putFlatBlockFast(Writer& writer, const BatchCodes& codes, const QuantTable& quant, int16_t sample,
                             BlockPredictor& predictor) {
    assert(roomForFastBlock(writer, 2 * kMaxCodeLength));
    assert(sample >= kBatchSampleMin && sample <= kBatchSampleMax);
    const auto dc = static_cast<int16_t>((16 * sample + quant.round[0]) >> quant.shift[0]);
    putCountAndDcFast(writer, codes, 1, dc, predictor);
}

// `blocks` blocks that repeat the previous flat block of their component:
// count change 0 and DC difference 0, whose codes are all zero bits.
template <class Writer>
inline void putRepeatedFlatBlocksFast(Writer& writer, const BatchCodes& codes, unsigned blocks) {
    assert(roomForFastBlock(writer, blocks * 2 * codes.length[0]));
    unsigned bits = blocks * 2 * codes.length[0];
    while (bits > 0) {
        const unsigned chunk = bits < 48 ? bits : 48;
        writer.storeFast();
        writer.putFast(0, chunk);
        bits -= chunk;
    }
}

static_assert(kMethod10BatchCodes.code[0] == 0 && kCategoryBatchCodes.code[0] == 0,
              "symbol 0 is sent as zero bits");

}  // namespace zv
