// Decoder of the byte-run code of glyphs and method 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `height` rows of (width + 7) / 8 bytes (1 bit per pixel, rows top
// first, no padding) from `stream[0, length)`. The stream must hold exactly
// the image's bytes: a run that reaches past them is malformed.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeByteRuns(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            const DecodeLimits& limits = {});

}  // namespace zv::decode
