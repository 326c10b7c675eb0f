// Decoder of method 11 streams: rebuilds the lossy 8-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `width` x `height` 8-bit pixels (rows top first, no padding) coded
// with `variant` from `stream[0, length)`.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod11(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            uint32_t variant, const DecodeLimits& limits = {});

}  // namespace zv::decode
