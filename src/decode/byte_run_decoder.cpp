/*
 * Expands a byte-run stream into packed 1-bit rows, treating the image as one byte sequence, so a
 * run may cross from one row into the next. Two equal literals in succession are followed by a
 * count of further copies: 41 41 03 gives five bytes of 41. Decoding stops once the image is full,
 * and `consumed` tells how far it read.
 */
#include "decode/byte_run_decoder.h"

namespace zv::decode {

DecodeResult decodeByteRuns(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            const DecodeLimits& limits) {
    DecodeResult result;
    const uint64_t total = (uint64_t{width} + 7) / 8 * height;
    if (total == 0 || !withinLimits((uint64_t{width} + 7) / 8, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    // Three stream bytes give at most 257 image bytes: refuse sizes the
    // stream cannot hold before allocating for them.
    if (total > uint64_t{length} * 86) {
        result.error = DecodeError::truncated;
        return result;
    }
    std::vector<uint8_t>& out = result.data;
    out.reserve(static_cast<size_t>(total));
    size_t pos = 0;
    bool canPair = false;  // the last literal may open a run with the next one
    uint8_t last = 0;
    while (out.size() < total) {
        if (pos >= length) {
            result.error = DecodeError::truncated;
            return result;
        }
        const uint8_t b = stream[pos++];
        out.push_back(b);
        if (canPair && b == last) {
            if (pos >= length) {
                result.error = DecodeError::truncated;
                return result;
            }
            const uint8_t count = stream[pos++];
            // A pair that completes the image still carries its count byte, which must then be 0.
            if (out.size() + count > total) {
                result.error = DecodeError::malformed;
                result.errorOffset = pos - 1;
                return result;
            }
            out.insert(out.end(), count, b);
            // The next literal starts afresh: a byte equal to the run's is not taken as its pair.
            canPair = false;
        } else {
            canPair = true;
            last = b;
        }
    }
    result.consumed = pos;
    return result;
}

}  // namespace zv::decode
