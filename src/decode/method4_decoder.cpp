#include "decode/method4_decoder.h"

#include <algorithm>

#include "decode/decode_limits.h"

namespace zv::decode {
namespace {

// The most row bytes one stream byte codes: a repeat run of 63 + 255 k - 1
// bytes takes k + 2 stream bytes, a literal group 8 bytes in 9.
constexpr uint64_t kMostBytesPerStreamByte = 255;

}  // namespace

DecodeResult decodeMethod4(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                           const DecodeLimits& limits) {
    DecodeResult result;
    const uint64_t rowBytes64 = (uint64_t{width} + 7) / 8;
    if (rowBytes64 == 0 || height == 0 || !withinLimits(rowBytes64, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    const size_t rowBytes = static_cast<size_t>(rowBytes64);
    // Every row ends with its own end-of-row byte, and the first row, having
    // none above it to copy, is coded in full. Later rows may copy the row
    // above with one byte, so rows are allocated as the stream reaches them.
    if (height > length || rowBytes64 > uint64_t{length} * kMostBytesPerStreamByte) {
        result.error = DecodeError::truncated;
        return result;
    }
    size_t pos = 0;
    size_t commandAt = 0;  // where the command being decoded starts
    auto fail = [&](DecodeError error) {
        result.error = error;
        if (error == DecodeError::malformed) result.errorOffset = commandAt;
        result.data.clear();
        return result;
    };
    // Reads the length of a run whose 6-bit field is `field`, with its
    // extension when the field is 63; false when the stream ends first.
    auto runLength = [&](uint32_t field, uint64_t& n) {
        n = field;
        if (field < 63) return true;
        for (;;) {
            if (pos >= length) return false;
            const uint8_t e = stream[pos++];
            n += e;
            if (e != 0xFF || n > rowBytes) return true;
        }
    };

    for (uint32_t y = 0; y < height; ++y) {
        if (pos >= length) return fail(DecodeError::truncated);
        result.data.resize((size_t{y} + 1) * rowBytes);
        uint8_t* row = result.data.data() + size_t{y} * rowBytes;
        const uint8_t* above = y == 0 ? nullptr : row - rowBytes;
        size_t j = 0;
        for (;;) {
            if (pos >= length) return fail(DecodeError::truncated);
            commandAt = pos;
            const uint8_t command = stream[pos++];
            if (command == 0x80) break;
            if (j >= rowBytes) return fail(DecodeError::malformed);  // a command after the row is complete
            if (command < 0x80) {  // literal group
                if (pos >= length) return fail(DecodeError::truncated);
                row[j++] = stream[pos++];
                for (unsigned bit = 0; bit < 7; ++bit) {
                    if (j == rowBytes) {
                        if ((command >> bit) != 0) return fail(DecodeError::malformed);
                        break;
                    }
                    if (command & (1u << bit)) {
                        if (pos >= length) return fail(DecodeError::truncated);
                        row[j] = stream[pos++];
                    } else {
                        if (above == nullptr) return fail(DecodeError::malformed);
                        row[j] = above[j];
                    }
                    ++j;
                }
                continue;
            }
            uint64_t n = 0;
            if (!runLength(command & 0x3F, n)) return fail(DecodeError::truncated);
            if (n > rowBytes - j) return fail(DecodeError::malformed);
            if (command < 0xC0) {  // copy run
                if (above == nullptr) return fail(DecodeError::malformed);
                std::copy(above + j, above + j + n, row + j);
            } else {  // repeat run
                if (n < 2) return fail(DecodeError::malformed);
                if (pos >= length) return fail(DecodeError::truncated);
                std::fill(row + j, row + j + n, stream[pos++]);
            }
            j += static_cast<size_t>(n);
        }
        // End of row: the positions not covered equal the bytes above.
        if (j < rowBytes) {
            commandAt = pos - 1;
            if (above == nullptr) return fail(DecodeError::malformed);
            std::copy(above + j, above + rowBytes, row + j);
        }
    }
    result.consumed = pos;
    return result;
}

}  // namespace zv::decode
