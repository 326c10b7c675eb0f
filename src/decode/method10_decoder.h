// Decoder of method 10 streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `width` x `height` 8-bit pixels (rows top first, no padding) from
// `stream[0, length)`.
DecodeResult decodeMethod10(const uint8_t* stream, size_t length, uint32_t width, uint32_t height);

}  // namespace zv::decode
