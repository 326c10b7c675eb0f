// Result of every decoder in the decode library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::decode {

enum class DecodeError {
    none,
    invalidArgument,  // sizes the format cannot describe (e.g. zero width)
    truncated,        // the stream ends before the image is complete
    malformed,        // a code, header or command the format does not allow
};

const char* describe(DecodeError error);

struct DecodeResult {
    DecodeError error = DecodeError::none;
    size_t consumed = 0;         // stream bytes used (the whole last byte counts)
    size_t errorOffset = 0;      // malformed: where the fault was found (the start
                                 // of the command, record or band header, or the
                                 // byte holding the offending code's first bit)
    std::vector<uint8_t> data;   // decoded pixels or rows, top row first
    bool ok() const { return error == DecodeError::none; }
};

}  // namespace zv::decode
