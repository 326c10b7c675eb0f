// Method 20 record layout, shared with its decoder, and the plane-row coders,
// exposed so tests can hold the fast path against the exact one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

// The 10 bytes in front of every record; every field is big-endian.
struct PlaneRecordHeader {
    uint8_t recordLength[4];  // whole record in bytes, these 10 included
    uint8_t recordWidth[2];   // rectangle width, low 16 bits
    uint8_t recordRows[2];    // rows in the band: 4, or 1 to 3 for the last band
    uint8_t planeTag[2];      // plane number 0..2, plus kCodedPlaneTag when coded
};
static_assert(sizeof(PlaneRecordHeader) == 10, "record header is 10 packed bytes");
static_assert(alignof(PlaneRecordHeader) == 1, "record header can sit at any output offset");

inline constexpr uint32_t kRecordHeaderBytes = sizeof(PlaneRecordHeader);
inline constexpr uint32_t kBandRows = 4;
inline constexpr uint16_t kCodedPlaneTag = 0x0020;  // 0000 0000 0010 0000: data is a bit stream
inline constexpr unsigned kPlanesPerBand = 3;        // pixel bytes 0, 1, 2; byte 3 of 32 bpp is not sent

// Plane numbers written for pixel bytes 0, 1, 2: options 1 reverses them.
struct PlaneOrder {
    uint8_t number[kPlanesPerBand];
};
constexpr PlaneOrder planeOrderFor(uint32_t options) {
    return options == 1 ? PlaneOrder{{2, 1, 0}} : PlaneOrder{{0, 1, 2}};
}

// Codes one row of one plane with the exact capacity rule (bytes that find
// no room are dropped). `row` points at byte 0 of the row's first
// pixel in reading order and `pixelStep` (+-3 or +-4) leads to the next
// pixel; the plane is pixel byte `plane`. `up` is the band's row above in
// the same form, or nullptr for the band's first row: that row is predicted
// from the left only, the others from (left + up) / 2, left being 0 at the
// start of each row.
void codePlaneRowExact(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                       unsigned plane, uint32_t width);
// Same stream; requires room >= fastPlaneRowRoom(width).
void codePlaneRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                      unsigned plane, uint32_t width);

// Room the fast row coder needs: a row appends at most width codes of
// kMaxCodeLength bits.
constexpr uint64_t fastPlaneRowRoom(uint64_t width) { return fastCodingRoom(width * kMaxCodeLength); }

}  // namespace zv
