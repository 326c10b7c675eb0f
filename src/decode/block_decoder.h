// Decoding of one coded 4 x 4 block (the inverse of encodeBlock): read the
// count and DC symbols against the component's predictors, read the
// coefficients, dequantise each to the centre of its step, and apply the
// inverse Walsh-Hadamard transform.
#pragma once

#include <cstdint>

#include "block/block_coder.h"
#include "decode/bit_reader.h"
#include "decode/prefix_decoder.h"

namespace zv::decode {

// Rebuilds the block's 16 samples, row-major, rounded but not clamped.
// Returns false for a count outside 1..16 (a malformed stream); running
// past the end shows in reader.overrun().
bool decodeBlock(BitReader& reader, const PrefixDecoder& decoder, const QuantTable& quant,
                 BlockPredictor& predictor, int32_t (&samples)[16]);

}  // namespace zv::decode
