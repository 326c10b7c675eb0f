// The one place the program reaches the decoders (the public interface of
// zvrpak_decode.h): one band's stream in, the rows the encoder read out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvtool {

struct StreamShape {
    uint16_t method = 0;
    uint16_t variant = 0;
    uint32_t options = 0;  // as given to the compressor
    bool mirrored = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

// Decodes `stream[0, size)` into `height` rows of `output`, `pitch` bytes
// apart, at the page's depth: packed pixels, or 3 or 4 bytes of colour (the
// fourth 0), in the order the encoder read them (a mirrored stream comes
// back mirrored; inverted rows come back as they were). Returns an empty
// string, or what is wrong with the stream ("truncated stream", "malformed
// stream at byte 1234", "3 bytes after the end of the stream").
std::string decodeStream(const StreamShape& shape, const uint8_t* stream, size_t size, uint8_t* output, size_t pitch);

}  // namespace zvtool
