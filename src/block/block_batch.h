// Eight blocks at a time: the fast path of the block coder.
//
// A BlockBatch holds eight blocks element-major (samples[e][lane] is
// element e = 4r + c of block `lane`), so the butterflies, the quantisation
// and the search for the last non-zero coefficient run on all eight blocks
// with plain vector additions. transformBatch produces what encodeBlock
// would send for each block before prediction: the quantised DC, the
// clamped coefficients and the count. putBlockFast then codes one lane
// against its component's predictors through the writer's fast pair.
//
// Domain: every sample lies in -2..1020 (the planes of methods 21 and 22,
// and the bytes of method 11). There no butterfly stage exceeds 16 bits
// (|coefficient| <= 16 * 1020 = 16320), the DC quantises to 0..255 with the
// DC shifts in use (4 or 6), and 16-bit lanes give exactly the result of
// transformBlock. Tests hold the two against each other.
#pragma once

#include <cstdint>

#include "block/block_coder.h"
#include "huffman/bit_writer.h"

namespace zv {

struct BlockBatch {
    alignas(16) int16_t samples[16][8];
};

struct CodedBatch {
    // [0][lane]: quantised DC (0..255); [k][lane], k = 1..15: the coefficient
    // at scan position k, clamped to -128..127, as a byte.
    alignas(16) uint8_t symbols[16][8];
    alignas(16) uint8_t counts[8];  // 1..16
};

// The quantisation in the form the vector code uses: per scan position the
// rounding term and the multiplier 2^(16 - shift) whose high product half is
// the arithmetic shift.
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

// Transforms and quantises the eight blocks of `in`.
void transformBatch(const BlockBatch& in, const BatchQuant& quant, CodedBatch& out);

// Worst case of one block: 17 symbols of at most 12 bits.
inline constexpr uint32_t kMaxBlockBits = 17 * kMaxCodeLength;

// Codes block `lane` of `coded` exactly as encodeBlock would. Precondition:
// the writer has at least 8 bytes of room beyond what this block completes
// (the owner checks a worst-case bound once per band).
inline void putBlockFast(BitWriter& writer, const uint32_t* fused, const CodedBatch& coded, unsigned lane,
                         BlockPredictor& predictor) {
    const unsigned count = coded.counts[lane];
    const uint8_t dc = coded.symbols[0][lane];
    const uint32_t countCode = fused[static_cast<uint8_t>(count - static_cast<unsigned>(predictor.previousCount))];
    const uint32_t dcCode = fused[static_cast<uint8_t>(dc - predictor.previousDc)];
    predictor.previousCount = static_cast<int16_t>(count);
    predictor.previousDc = dc;
    writer.putFast(countCode & 0xFFFF, countCode >> 16);
    writer.putFast(dcCode & 0xFFFF, dcCode >> 16);
    // At most 7 pending bits plus four 12-bit codes stay within 63 bits.
    for (unsigned k = 1; k < count; ++k) {
        const uint32_t code = fused[coded.symbols[k][lane]];
        writer.putFast(code & 0xFFFF, code >> 16);
        if ((k & 3) == 2) writer.storeFast();
    }
    writer.storeFast();
}

}  // namespace zv
