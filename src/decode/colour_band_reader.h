// Walks the band records of methods 21 and 22: checks each 8-byte
// big-endian header (length, width, rows) against the image and hands the
// band's bit stream, bounded to its record, to a band decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/decode_result.h"

namespace zv::decode {

// Whether `length` bytes can hold the bands of a width x height image at all:
// each band needs its 8-byte header and two codes of at least 2 bits per
// block. Lets a decoder refuse impossible sizes before allocating.
inline bool colourBandsCanFit(size_t length, uint32_t width, uint32_t height, uint32_t bandSize,
                              uint32_t blocksPerColumn) {
    const uint64_t blocksPerBand = (uint64_t{width} + bandSize - 1) / bandSize * blocksPerColumn;
    return (uint64_t{height} + bandSize - 1) / bandSize * (8 + (blocksPerBand * 4 + 7) / 8) <= length;
}

// Calls decodeBand(reader, top, rows) for each band, top band first; it
// returns false for a malformed band. The band's bits must end in the last
// byte of its record. `consumed` receives the bytes of all records; on a
// malformed band, `faultAt` the offset where the fault was found.
template <class DecodeBand>
DecodeError readColourBands(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            uint32_t bandSize, DecodeBand&& decodeBand, size_t& consumed, size_t& faultAt) {
    size_t position = 0;
    for (uint32_t top = 0; top < height; top += bandSize) {
        const uint32_t rows = height - top < bandSize ? height - top : bandSize;
        if (length - position < 8) return DecodeError::truncated;
        const uint8_t* h = stream + position;
        const uint32_t bandLength = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
        const uint32_t bandWidth = uint32_t{h[4]} << 8 | h[5];
        const uint32_t bandRows = uint32_t{h[6]} << 8 | h[7];
        faultAt = position;
        if (bandLength < 8 || bandWidth != (width & 0xFFFF) || bandRows != rows) return DecodeError::malformed;
        if (bandLength > length - position) return DecodeError::truncated;
        BitReader reader(h + 8, bandLength - 8);
        const bool decoded = decodeBand(reader, top, rows);
        // A band whose bits run past its record has a wrong length field.
        faultAt = reader.overrun() ? position
                                   : position + 8 + (decoded ? reader.bytesConsumed() : reader.byteOffset());
        if (!decoded || reader.overrun() || reader.bytesConsumed() != bandLength - 8) return DecodeError::malformed;
        position += bandLength;
    }
    consumed = position;
    return DecodeError::none;
}

// Rebuilds a pixel's three bytes, in the encoder's byte order (blue first,
// or red first when `swapped`), from its three plane samples.
inline void writeColourPixel(int32_t redDifference, int32_t blueDifference, int32_t luma, bool swapped,
                             uint8_t* out) {
    // luma = r + 2g + b = 4g + (r - g) + (b - g), the differences doubled
    // and offset by 508.
    const double rg = (redDifference - 508) / 2.0, bg = (blueDifference - 508) / 2.0;
    const double green = (luma - rg - bg) / 4.0;
    const auto byte = [](double v) {
        const long rounded = static_cast<long>(v < 0 ? v - 0.5 : v + 0.5);
        return static_cast<uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
    };
    const uint8_t red = byte(green + rg), blue = byte(green + bg);
    out[0] = swapped ? red : blue;
    out[1] = byte(green);
    out[2] = swapped ? blue : red;
}

}  // namespace zv::decode
