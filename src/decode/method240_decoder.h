// Decoder of method 240 streams: BI_RLE8 / BI_RLE4 items, top line first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes `height` rows of (width x bitsPerPixel + 7) / 8 bytes (4 or 8 bits
// per pixel, rows top first, no padding; the spare low nibble of an odd
// 4-bit row is 0) from `stream[0, length)`. Only what the encoder writes is
// accepted: every line covers exactly `width` pixels and ends with end of
// line, the last with end of bitmap; deltas, non-zero pad bytes and a
// non-zero spare nibble in odd-length 4-bit absolute runs are malformed.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod240(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                             uint32_t bitsPerPixel, const DecodeLimits& limits = {});

}  // namespace zv::decode
