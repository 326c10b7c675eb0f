// Row coders of method 10, exposed so tests can hold the fast path against
// a symbol-by-symbol coder.
#pragma once

#include <cstdint>

#include "core/bit_writer.h"
#include "core/cpu_features.h"
#include "huffman/code_table.h"

namespace zv {

// Room the fast row coder needs: a row of `width` pixels appends at most
// width codes of kMaxCodeLength bits.
constexpr uint64_t method10FastRowRoom(uint64_t width) { return fastCodingRoom(width * kMaxCodeLength); }

// Codes one row with the exact capacity rule: bytes that find no room are
// dropped (BitWriter::putBits).
void encodeMethod10RowExact(BitWriter& writer, const uint8_t* row, uint32_t width);
// Same stream; requires writer.room >= method10FastRowRoom(width).
void encodeMethod10RowFast(BitWriter& writer, const uint8_t* row, uint32_t width);

#if ZV_SIMD_X86_DISPATCH
// The fast coder built for AVX2 and BMI2; only where detectCpuFeatures().avx2.
// Same stream, same precondition.
void encodeMethod10RowFastAvx2(BitWriter& writer, const uint8_t* row, uint32_t width);
#endif

#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
// The coder of 64 pixels per step built for AVX-512 (byte permutes look the
// codes up); only where detectCpuFeatures().avx512. Same stream, same
// precondition. 64-bit builds only: the 32-bit ones have too few vector
// registers for its tables.
void encodeMethod10RowFastAvx512(BitWriter& writer, const uint8_t* row, uint32_t width);
#endif

}  // namespace zv
