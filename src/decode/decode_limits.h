// How much memory a decoder may take for an image, and the checks every
// decoder makes before it allocates.
//
// A decoder reads untrusted streams: the width and height its caller passes
// (or a stream describes) must not make it allocate what the stream cannot
// fill. Every decoder therefore refuses, before it allocates:
//   - an image larger than the caller's limit (invalidArgument), and
//   - an image larger than its format can code in `length` bytes, where the
//     format has such a bound (truncated);
// and the formats without one (method 4 repeats the row above with one byte,
// method 5 fills any row with one 13-bit code) grow their output row by row
// as the stream fills it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::decode {

// Default ceiling on decoded bytes: a page of 10,000 x 10,000 pixels at 24
// bits takes 300 MB, far below it.
inline constexpr uint64_t kDefaultMaxOutputBytes = uint64_t{1} << 30;

struct DecodeLimits {
    // Largest decoded image, in bytes of the decoder's result, that is
    // accepted. Never more than size_t can index.
    uint64_t maxOutputBytes = kDefaultMaxOutputBytes;
};

// Whether a result of `rows` rows of `rowBytes` bytes may be allocated under
// `limits` (and is addressable on this target); the product is never formed,
// so no size can wrap to a small one.
inline bool withinLimits(uint64_t rowBytes, uint64_t rows, const DecodeLimits& limits) {
    const uint64_t most = limits.maxOutputBytes < SIZE_MAX ? limits.maxOutputBytes : uint64_t{SIZE_MAX};
    return rows == 0 || rowBytes <= most / rows;
}

}  // namespace zv::decode
