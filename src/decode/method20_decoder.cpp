#include "decode/method20_decoder.h"

#include "decode/bit_reader.h"
#include "decode/prefix_decoder.h"
#include "huffman/code_table.h"
#include "huffman/method20.h"

namespace zv::decode {

namespace {

constexpr size_t kPixelBytes = kPlanesPerBand;

uint32_t getBigEndian(const uint8_t* at, unsigned bytes) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

// Decodes one coded record's data into the plane's bytes of `rows` rows of
// `out` (pixels kPixelBytes apart, rows `rowPitch` apart). The data must hold
// exactly the band's codes followed by zero padding bits; when it does not,
// `faultAt` receives the offset in the data where that shows.
bool decodeCodedPlane(const uint8_t* data, size_t size, uint8_t* out, size_t rowPitch, uint32_t width,
                      uint32_t rows, size_t& faultAt) {
    static const PrefixDecoder decoder(kMethod20Codes);
    BitReader reader(data, size);
    uint64_t bits = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* row = out + rowPitch * r;
        const uint8_t* up = r > 0 ? row - rowPitch : nullptr;
        unsigned left = 0;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t symbol = 0;
            faultAt = reader.byteOffset();
            if (!decoder.decode(reader, symbol)) return false;
            bits += kMethod20Codes.lengths[symbol];
            const unsigned predictor = up ? (left + up[x * kPixelBytes]) / 2 : left;
            left = static_cast<uint8_t>(predictor + symbol);
            row[x * kPixelBytes] = static_cast<uint8_t>(left);
        }
        if (reader.overrun()) return false;
    }
    faultAt = size - 1;
    if ((bits + 7) / 8 != size) return false;
    return bits % 8 == 0 || (data[size - 1] >> (bits % 8)) == 0;
}

}  // namespace

DecodeResult decodeMethod20(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            uint32_t options, const DecodeLimits& limits) {
    DecodeResult result;
    size_t pos = 0;
    auto fail = [&](DecodeError error, size_t at = 0) {
        result.error = error;
        result.errorOffset = at;
        result.data.clear();
        return result;
    };
    if (width == 0 || height == 0 || !withinLimits(uint64_t{width} * kPixelBytes, height, limits))
        return fail(DecodeError::invalidArgument);
    // Every sample takes at least two bits: refuse sizes the stream cannot
    // hold before allocating for them.
    if (uint64_t{width} * height * kPixelBytes > uint64_t{length} * 4) return fail(DecodeError::truncated);

    const PlaneOrder order = planeOrderFor(options);
    const size_t rowPitch = size_t{width} * kPixelBytes;
    result.data.resize(rowPitch * height);
    for (uint32_t top = 0; top < height; top += kBandRows) {
        const uint32_t rows = height - top < kBandRows ? height - top : kBandRows;
        const uint64_t rawRecordSize = uint64_t{rows} * width + kRecordHeaderBytes;
        uint8_t* band = result.data.data() + rowPitch * top;
        for (unsigned plane = 0; plane < kPlanesPerBand; ++plane) {
            if (length - pos < kRecordHeaderBytes) return fail(DecodeError::truncated);
            const uint8_t* header = stream + pos;
            const uint32_t recordLength = getBigEndian(header + offsetof(PlaneRecordHeader, recordLength), 4);
            const uint32_t recordWidth = getBigEndian(header + offsetof(PlaneRecordHeader, recordWidth), 2);
            const uint32_t recordRows = getBigEndian(header + offsetof(PlaneRecordHeader, recordRows), 2);
            const uint32_t planeTag = getBigEndian(header + offsetof(PlaneRecordHeader, planeTag), 2);
            const bool coded = planeTag == (order.number[plane] | kCodedPlaneTag);
            if (recordWidth != (width & 0xFFFFu) || recordRows != rows || (!coded && planeTag != order.number[plane]))
                return fail(DecodeError::malformed, pos);
            // A raw record has exactly the raw size; a coded one is never longer
            // (the encoder writes the raw form instead) and holds at least a byte.
            if (coded ? recordLength > rawRecordSize || recordLength <= kRecordHeaderBytes
                      : recordLength != rawRecordSize)
                return fail(DecodeError::malformed, pos);
            if (recordLength > length - pos) return fail(DecodeError::truncated);

            const uint8_t* data = header + kRecordHeaderBytes;
            const size_t dataSize = recordLength - kRecordHeaderBytes;
            if (coded) {
                size_t faultAt = 0;
                if (!decodeCodedPlane(data, dataSize, band + plane, rowPitch, width, rows, faultAt))
                    return fail(DecodeError::malformed, pos + kRecordHeaderBytes + faultAt);
            } else {
                for (uint32_t r = 0; r < rows; ++r) {
                    uint8_t* row = band + rowPitch * r + plane;
                    for (uint32_t x = 0; x < width; ++x) row[x * kPixelBytes] = *data++;
                }
            }
            pos += recordLength;
        }
    }
    result.consumed = pos;
    return result;
}

}  // namespace zv::decode
