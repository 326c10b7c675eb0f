/*
 * Expands run-length items into rows of packed 4-bit or 8-bit pixels, writing through putPixel.
 * The outer loop takes one line at a time, and the inner loop reads items until an end marker
 * closes that line. The column count is checked before each run is written, so no run can leave
 * its row, and a failure discards all pixels decoded so far.
 */
#include "decode/method240_decoder.h"

namespace zv::decode {
namespace {

// Item bytes:  n v          encoded run of n (1..255) pixels
//              00 00        end of line
//              00 01        end of bitmap
//              00 02 dx dy  delta (never written by the encoder)
//              00 k data    absolute run of k (3..255) pixels, padded to an even length
constexpr uint8_t kEscape = 0x00;
constexpr uint8_t kEndOfLine = 0x00;
constexpr uint8_t kEndOfBitmap = 0x01;
constexpr uint8_t kDelta = 0x02;

// In 4-bit rows the even column must be written before its odd neighbour: it sets the whole byte
// and clears the low nibble, which the odd column then ORs in.
void putPixel(uint8_t* row, uint64_t column, uint8_t value, bool fourBit) {
    if (!fourBit) {
        row[column] = value;
    } else if (column % 2 == 0) {
        row[column / 2] = static_cast<uint8_t>(value << 4);
    } else {
        row[column / 2] = static_cast<uint8_t>(row[column / 2] | value);
    }
}

}  // namespace

DecodeResult decodeMethod240(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                             uint32_t bitsPerPixel, const DecodeLimits& limits) {
    DecodeResult result;
    const uint64_t rowBytes64 = (uint64_t{width} * bitsPerPixel + 7) / 8;
    if ((bitsPerPixel != 4 && bitsPerPixel != 8) || width == 0 || height == 0 ||
        !withinLimits(rowBytes64, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    // Every line ends with a 2-byte item and holds at least one more per 255
    // pixels: refuse sizes the stream cannot hold before allocating for them.
    const uint64_t minimumLine = 2 + (uint64_t{width} + 254) / 255 * 2;
    // A width of 300 needs two runs and an end marker, 2 + 2 * 2 = 6 bytes, so 100 such lines need
    // at least 600.
    if (uint64_t{height} * minimumLine > length) {
        result.error = DecodeError::truncated;
        return result;
    }
    const bool fourBit = bitsPerPixel == 4;
    const size_t rowBytes = static_cast<size_t>(rowBytes64);
    result.data.assign(rowBytes * height, 0);
    auto fail = [&](DecodeError error, size_t at) {
        result.error = error;
        result.errorOffset = at;
        result.data.clear();
        return result;
    };

    size_t pos = 0;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = result.data.data() + size_t{y} * rowBytes;
        uint64_t column = 0;
        for (;;) {
            // Remembers the item's first byte for error offsets, because pos moves on before the
            // item is checked.
            const size_t itemAt = pos;
            if (length - pos < 2) return fail(DecodeError::truncated, 0);
            const uint8_t first = stream[pos], second = stream[pos + 1];
            pos += 2;
            if (first != kEscape) {  // encoded run
                if (column + first > width) return fail(DecodeError::malformed, itemAt);
                for (unsigned i = 0; i < first; ++i, ++column) {
                    // The nibbles alternate from the start of the run, not by column parity: value
                    // 0xAB starting at column 3 puts A in column 3 and B in column 4.
                    const uint8_t value = !fourBit ? second : i % 2 == 0 ? second >> 4 : second & 0x0F;
                    putPixel(row, column, value, fourBit);
                }
                continue;
            }
            if (second == kEndOfLine || second == kEndOfBitmap) {
                const bool lastLine = y + 1 == height;
                // The line must be exactly full, and end of bitmap must appear on the last line
                // and nowhere earlier.
                if (column != width || lastLine != (second == kEndOfBitmap))
                    return fail(DecodeError::malformed, itemAt);
                break;
            }
            // Markers 0 and 1 are handled above and 2 is refused here, so the code below sees
            // counts of 3 to 255.
            if (second == kDelta || column + second > width) return fail(DecodeError::malformed, itemAt);
            const size_t dataBytes = fourBit ? (second + 1u) / 2 : second;
            // Rounds up to an even length: five 4-bit pixels take 3 data bytes and so occupy 4.
            const size_t itemBytes = (dataBytes + 1) & ~size_t{1};
            if (length - pos < itemBytes) return fail(DecodeError::truncated, 0);
            const uint8_t* data = stream + pos;
            if (itemBytes != dataBytes && data[dataBytes] != 0) return fail(DecodeError::malformed, itemAt);
            if (fourBit && second % 2 == 1 && (data[dataBytes - 1] & 0x0F) != 0)
                return fail(DecodeError::malformed, itemAt);
            for (unsigned i = 0; i < second; ++i, ++column) {
                const uint8_t value = !fourBit ? data[i] : i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0F;
                putPixel(row, column, value, fourBit);
            }
            pos += itemBytes;
        }
    }
    // Bytes after the end of bitmap are not examined; the caller can tell from this count where
    // the stream stopped.
    result.consumed = pos;
    return result;
}

}  // namespace zv::decode
