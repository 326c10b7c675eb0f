// Decoder of method 4 streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `height` extracted 1-bit rows of (width + 7) / 8 bytes (rows top
// first, no padding) from `stream[0, length)`. A first row that refers to
// the row above, or a command that reaches past its row's end, is malformed.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod4(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                           const DecodeLimits& limits = {});

}  // namespace zv::decode
