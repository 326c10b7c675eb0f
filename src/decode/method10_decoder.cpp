/*
 * Rebuilds 8-bit pixels from prefix codes, each symbol being the difference from the pixel to the
 * left, modulo 256. The left value restarts at 0 in each row, while the bits run on from row to
 * row without alignment. The decoder table is built once, on the first call that gets past the
 * size checks.
 */
#include "decode/method10_decoder.h"

#include "decode/bit_reader.h"
#include "decode/prefix_decoder.h"
#include "huffman/code_table.h"

namespace zv::decode {

DecodeResult decodeMethod10(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            const DecodeLimits& limits) {
    DecodeResult result;
    if (width == 0 || height == 0 || !withinLimits(width, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    // Each pixel takes at least two bits: refuse sizes the stream cannot hold
    // before allocating for them.
    if (uint64_t{width} * height > uint64_t{length} * 4) {
        result.error = DecodeError::truncated;
        return result;
    }
    static const PrefixDecoder decoder(kMethod10Codes);
    BitReader reader(stream, length);
    result.data.resize(size_t{width} * height);
    uint8_t* out = result.data.data();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t left = 0;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t symbol = 0;
            if (!decoder.decode(reader, symbol)) {
                result.error = DecodeError::malformed;
                result.errorOffset = reader.byteOffset();
                return result;
            }
            // The sum wraps: 250 + 10 = 260 is stored as 4.
            left = static_cast<uint8_t>(left + symbol);
            *out++ = left;
        }
        // The reader supplies zero bits past the end without touching memory there, so one check
        // per row is enough.
        if (reader.overrun()) {
            result.error = DecodeError::truncated;
            return result;
        }
    }
    result.consumed = reader.bytesConsumed();
    return result;
}

}  // namespace zv::decode
