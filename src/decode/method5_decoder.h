// Decoder of method 5 streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `height` extracted rows of (width x bitsPerPixel + 7) / 8 bytes
// (rows top first, no padding) from `stream[0, length)`. The rows are the
// ones the encoder coded: already mirrored or inverted if it was asked to.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod5(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                           uint32_t bitsPerPixel, const DecodeLimits& limits = {});

}  // namespace zv::decode
