// Decoder of method 22 streams: rebuilds the lossy colour pixels, the
// halved colour-difference planes repeated over each 2 x 2 pixel square.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `width` x `height` pixels of three bytes each (rows top first, no
// padding; blue, green, red, or red, green, blue when `swapped`) coded with
// `variant` (0..2) from `stream[0, length)`.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod22(const uint8_t* stream, size_t length, uint32_t width, uint32_t height, bool swapped,
                            uint32_t variant, const DecodeLimits& limits = {});

}  // namespace zv::decode
