// The 4 x 4 block coder shared by the lossy methods 11, 21 and 22.
//
// A block is 16 samples, row-major (element 4r + c = row r, column c). It is
// transformed by a 4 x 4 Walsh-Hadamard transform (two butterfly passes),
// each coefficient is quantised by a rounding right shift chosen by its scan
// position, the DC value is predicted from the previous block of the same
// component, and the block goes out as count + 1 symbols:
//
//   symbol 0        (count - previousCount) mod 256    count = n + 1, 1..16
//   symbol 1        (q0 - previousDc) mod 256          q0 = quantised DC
//   symbols 2..n+1  q1 .. qn clamped to -128..127      n = last non-zero
//                                                      position 1..15, or 0
//
// There is no end-of-block code: the count tells the decoder where the block
// ends. Each symbol is written with the method's CodeTable through the
// call's BitWriter.
//
// Scan positions: coefficient (v, h) of vertical and horizontal sequency v, h
// goes to position kScanPosition[v][h], ordered by total sequency v + h.
//
//   pos    0     1     2     3     4     5     6     7
//   (v,h) (0,0) (1,0) (0,1) (2,0) (0,2) (1,1) (3,0) (0,3)
//   pos    8     9     10    11    12    13    14    15
//   (v,h) (1,2) (2,1) (3,1) (1,3) (2,2) (3,2) (2,3) (3,3)
#pragma once

#include <cstdint>

#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

inline constexpr uint8_t kScanPosition[4][4] = {
    {0, 2, 4, 7},
    {1, 5, 8, 11},
    {3, 9, 12, 14},
    {6, 10, 13, 15},
};

// Rounding right shift per scan position: value = (coefficient + round) >> shift,
// with round = half the divisor, so exact halves go up.
struct QuantTable {
    uint8_t shift[16];
    int16_t round[16];
};

constexpr QuantTable makeQuantTable(const uint8_t (&shift)[16]) {
    QuantTable table{};
    for (unsigned k = 0; k < 16; ++k) {
        table.shift[k] = shift[k];
        table.round[k] = static_cast<int16_t>(1 << (shift[k] - 1));
    }
    return table;
}

// The running predictors of one component; both start at 0.
struct BlockPredictor {
    int16_t previousDc = 0;     // quantised DC of the previous block
    int16_t previousCount = 0;  // count (1..16) of the previous block
};

// What encodeBlock codes with: the method's codes, the call's writer and the
// method's quantisation.
struct BlockCoder {
    const CodeTable& table;
    BitWriter& writer;
    const QuantTable& quant;
};

// Transforms and quantises `block` in place: afterwards element k holds the
// quantised coefficient of scan position k (16-bit wrap exactly as the
// butterflies define it, for any input).
void transformBlock(int16_t (&block)[16], const QuantTable& quant);

// Codes one block (transform, quantisation, prediction, clamping, symbols)
// with the exact byte-level capacity rule of BitWriter::putBits. Afterwards
// the block holds the values coded: the DC difference, the clamped
// coefficients 1..n, zeros. Never fails; a full writer drops bytes.
void encodeBlock(int16_t (&block)[16], BlockPredictor& predictor, BlockCoder& coder);

}  // namespace zv
