// Decoder of method 20 streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_limits.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Decodes a `width` x `height` rectangle from `stream[0, length)`. `options`
// is the value the stream was compressed with (1 numbers the planes 2, 1, 0).
// The result holds pixel bytes 0, 1, 2 of every pixel (3 bytes per pixel,
// also for 32-bit sources, whose byte 3 is not sent), rows top first, pixels
// in the order they were read. Every record header is checked against the
// width, the band's rows and the plane expected next.
// Images beyond `limits` are refused (invalidArgument) before anything is
// allocated.
DecodeResult decodeMethod20(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            uint32_t options, const DecodeLimits& limits = {});

}  // namespace zv::decode
