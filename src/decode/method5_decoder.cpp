#include "decode/method5_decoder.h"

#include <algorithm>

#include "decode/bit_reader.h"
#include "decode/decode_limits.h"

namespace zv::decode {
namespace {

enum Mode { kAbove = 0, kLeft1 = 1, kLeft2 = 2, kLeft3 = 3 };

// No row takes fewer bits than the shortest code: a run of the row above
// (2 bits) of length 1 (1 bit).
constexpr uint64_t kMinimumRowBits = 3;

// Reads a run length; 0 means "the rest of the row". False for a code the
// format does not produce (a group sum below 8).
bool readRunLength(BitReader& reader, uint64_t& n) {
    // 0 -> 1   10 -> 2   1100 -> 3   1101 -> 4   1110 groups   11110 -> 5   111110 -> 6   111111 -> 7
    if (reader.read(1) == 0) {
        n = 1;
    } else if (reader.read(1) == 0) {
        n = 2;
    } else if (reader.read(1) == 0) {
        n = reader.read(1) == 0 ? 3 : 4;
    } else if (reader.read(1) == 0) {
        uint32_t group = reader.read(7);
        n = group;
        if (group == 0) return true;
        while (group == 127 && !reader.overrun()) {  // the caller reports an overrun
            group = reader.read(7);
            n += group;
        }
        return n >= 8 || reader.overrun();
    } else if (reader.read(1) == 0) {
        n = 5;
    } else {
        n = reader.read(1) == 0 ? 6 : 7;
    }
    return true;
}

}  // namespace

DecodeResult decodeMethod5(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                           uint32_t bitsPerPixel, const DecodeLimits& limits) {
    DecodeResult result;
    const uint64_t rowBytes = (uint64_t{width} * bitsPerPixel + 7) / 8;
    if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || rowBytes <= 2 || height == 0) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    if (!withinLimits(rowBytes, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    // Refuse heights the stream cannot hold. One code fills a row of any
    // width, so the result grows only as the codes read cover it.
    if (height > uint64_t{length} * 8 / kMinimumRowBits) {
        result.error = DecodeError::truncated;
        return result;
    }
    uint8_t recent[16];
    for (uint8_t i = 0; i < 16; ++i) recent[i] = i;
    unsigned recentNext = 0;

    BitReader reader(stream, length);
    size_t codeAt = 0;  // the byte holding the first bit of the code being decoded
    auto fail = [&](DecodeError error) {
        result.error = reader.overrun() ? DecodeError::truncated : error;
        if (result.error == DecodeError::malformed) result.errorOffset = codeAt;
        result.data.clear();
        return result;
    };
    for (uint32_t y = 0; y < height; ++y) {
        if (reader.bitsLeft() < kMinimumRowBits) return fail(DecodeError::truncated);
        // The current row up to byte `end`, grown zero-filled (zeros are
        // also what the first row predicts from above).
        const size_t rowStart = static_cast<size_t>(y * rowBytes);
        const auto rowUpTo = [&](uint64_t end) {
            result.data.resize(rowStart + static_cast<size_t>(end));
            return result.data.data() + rowStart;
        };
        uint64_t j = 0;
        while (j < rowBytes) {
            if (reader.overrun()) return fail(DecodeError::truncated);
            codeAt = reader.byteOffset();
            if (reader.read(1) == 0) {
                uint8_t b;
                if (reader.read(1) == 0) {
                    b = recent[reader.read(4)];
                } else {
                    b = static_cast<uint8_t>(reader.read(8));
                    // A literal is never one of the recent literals.
                    if (std::find(recent, recent + 16, b) != recent + 16) return fail(DecodeError::malformed);
                    recent[recentNext] = b;
                    recentNext = (recentNext + 1) & 15;
                }
                rowUpTo(j + 1)[j] = b;
                ++j;
                continue;
            }
            Mode mode = kAbove;
            if (reader.read(1) == 1) {
                mode = kLeft1;
                if (reader.read(1) == 1) mode = reader.read(1) == 0 ? kLeft2 : kLeft3;
            }
            // No left predictor exists before the row's own bytes.
            if (j < static_cast<unsigned>(mode)) return fail(DecodeError::malformed);
            uint64_t n = 0;
            if (!readRunLength(reader, n)) return fail(DecodeError::malformed);
            if (reader.overrun()) return fail(DecodeError::truncated);
            if (n == 0) {  // the rest of the row, used only for runs longer than 126
                n = rowBytes - j;
                if (n <= 126) return fail(DecodeError::malformed);
            }
            if (n > rowBytes - j) return fail(DecodeError::malformed);
            uint8_t* const row = rowUpTo(j + n);
            if (mode == kAbove && y == 0) {
                j += n;  // already zero
                continue;
            }
            const uint8_t* const above = row - rowBytes;
            for (const uint64_t end = j + n; j < end; ++j) row[j] = mode == kAbove ? above[j] : row[j - mode];
        }
    }
    if (reader.overrun()) return fail(DecodeError::truncated);
    result.consumed = reader.bytesConsumed();
    return result;
}

}  // namespace zv::decode
