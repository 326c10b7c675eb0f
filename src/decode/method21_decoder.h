// Decoder of method 21 streams: rebuilds the lossy colour pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `width` x `height` pixels of three bytes each (rows top first, no
// padding; blue, green, red, or red, green, blue when `swapped`, as the
// encoder read them) from `stream[0, length)`.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod21(const uint8_t* stream, size_t length, uint32_t width, uint32_t height, bool swapped,
                            const DecodeLimits& limits = {});

}  // namespace zv::decode
