// A plain, slow reference encoder for the lossy block methods 11, 21 and 22,
// written independently of the library to check its output bit for bit.
//
// It works on the rectangle's samples as they lie in memory (top row first,
// each row from column x on, packed: 1, 3 or 4 bytes per pixel), reads them
// pixel by pixel in the order the method asks for, transforms each 4 x 4
// block by its two butterfly passes, and writes every code one bit at a time
// through its own bit writer with the same room rules as the library's.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::test::reference {

struct BlockCall {
    uint32_t method = 0;        // 11, 21 or 22
    uint32_t variant = 0;       // low 16 bits of the compression type
    uint32_t options = 0;       // 1 selects R, G, B byte order for 21 and 22
    uint32_t bitsPerPixel = 0;  // depth of `samples`
    bool mirrored = false;      // rows read from their last pixel (21 and 22 only)
    uint32_t width = 0, height = 0;
    uint32_t outputSize = 0;
};

struct BlockResult {
    int32_t returned = 0;        // what the compression call must return
    std::vector<uint8_t> bytes;  // every byte stored into the output buffer, in order
};

// `samples`: width x height pixels, bitsPerPixel / 8 bytes each, rows packed,
// the first processed (top) row first.
BlockResult encodeBlocks(const BlockCall& call, const std::vector<uint8_t>& samples);

// The single-block operation, for unit checks: transforms, quantises and
// codes `block` with the given shifts (rounding is half the divisor) through
// the method's code table, updating the predictors. Returns the symbols sent.
std::vector<uint8_t> encodeOneBlock(uint32_t method, int16_t block[16], const uint16_t shift[16],
                                    int16_t& previousDc, int16_t& previousCount);

}  // namespace zv::test::reference
