// The one place the program reaches the decoders: one band's stream in,
// the rows the encoder read out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtool {

struct StreamShape {
    uint16_t method = 0;
    uint16_t variant = 0;
    uint32_t options = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

// Bytes per decoded row: packed pixels at the page's depth for 1, 4 and 8
// bits, three colour bytes per pixel (in the order the encoder read them)
// for 24 and 32 bits.
size_t decodedRowBytes(const StreamShape& shape);

// Decodes `stream[0, size)` into `rows` (decodedRowBytes x height, top row
// first). Returns an empty string, or what is wrong with the stream
// ("truncated stream", "malformed stream at byte 1234", ...).
std::string decodeStream(const StreamShape& shape, const uint8_t* stream, size_t size, std::vector<uint8_t>& rows);

}  // namespace zvtool
