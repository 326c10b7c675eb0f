// Row coders of method 10, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "core/bit_writer.h"

namespace zv {

// Codes one row symbol by symbol with the exact capacity rule.
void encodeMethod10RowExact(BitWriter& writer, const uint8_t* row, uint32_t width);
// Same stream; requires room >= (width * 12 + 7) / 8 + 8.
void encodeMethod10RowFast(BitWriter& writer, const uint8_t* row, uint32_t width);

}  // namespace zv
