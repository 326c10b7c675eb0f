// Block-row coders of method 11, exposed so tests can hold the fast path
// against the exact one.
#pragma once

#include <cstdint>

#include "block/block_batch.h"
#include "block/block_coder.h"

namespace zv {

// The four rows of one block row; an edge block row repeats its last row.
using BlockRowPointers = const uint8_t* [4];

// Codes one block row block by block through encodeBlock (exact capacity rule).
void encodeMethod11BlockRowExact(BlockCoder& coder, const BlockRowPointers& rows, uint32_t width);
// Same stream, eight blocks at a time in `batch`. Requires room >=
// method11FastRowRoom(width).
void encodeMethod11BlockRowFast(BlockCoder& coder, const BatchQuant& quant, const BlockRowPointers& rows,
                                uint32_t width, BlockBatch& batch);

// Room that guarantees the fast pair never runs out: the worst case of the
// row's blocks plus the 8 bytes a fast store touches.
uint64_t method11FastRowRoom(uint32_t width);

}  // namespace zv
