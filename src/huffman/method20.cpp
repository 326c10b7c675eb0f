// Method 20: lossless 24- and 32-bit colour as band records, one per plane.
//
// Stream: bands of 4 rows from the top down (the last band may hold 1 to 3),
// each written as three records, for pixel bytes 0, 1 and 2 in that order,
// with nothing between them and nothing after the last:
//
//   byte  0   1   2   3   4   5   6   7   8   9   10 ...
//        +---------------+-------+-------+-------+-------------------------+
//        | recordLength  | width | rows  | tag   | data                    |
//        +---------------+-------+-------+-------+-------------------------+
//   recordLength  u32 BE  the whole record, these 10 bytes included
//   width         u16 BE  rectangle width, low 16 bits
//   rows          u16 BE  rows in this band
//   tag           u16 BE  plane number (0 1 2, or 2 1 0 for options == 1)
//                         + 0x20 when the data is coded
//
//   coded data  the band's bytes of the plane as prediction differences,
//               modulo 256, coded with kMethod20Codes, packed least
//               significant bit first, last byte padded with 0 bits:
//                 band row 0      predictor = left
//                 band rows 1..3  predictor = (left + up) / 2
//               left is 0 at the start of every row, up is the byte above
//               within the band; prediction restarts at every record
//   raw data    the band's bytes of the plane, rows x width, reading order
//
// Pixels are read first to last, or last to first when the row is mirrored;
// byte 3 of a 32-bit pixel is never read. A record is coded when its coded
// data takes no more bytes than the raw data (a tie stays coded); otherwise
// the raw record is written over the coded bytes in the output buffer.
//
// Capacity: a record starts only with more than 10 bytes of room, a raw
// record must fit whole, and the call fails when the room is used up at the
// end. Since every record is at least 11 bytes long, a call succeeds exactly
// when outputSize is larger than the total length of its records.
#include "huffman/method20.h"

#include <cstring>

#include "api/encoders.h"
#include "huffman/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

void codePlaneRowExact(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                       uint32_t width) {
    unsigned left = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * pixelStep;
        const unsigned value = row[at];
        const unsigned predictor = up ? (left + up[at]) / 2 : left;
        const auto symbol = static_cast<uint8_t>(value - predictor);
        writer.putBits(kMethod20Codes.codes[symbol], kMethod20Codes.lengths[symbol]);
        left = value;
    }
}

namespace {

// Four codes of at most 12 bits plus at most 7 pending bits fit 63 bits, so
// four symbols share one accumulator update and one 8-byte store. The pixel
// step is a constant so the strided loads fold into addressing, and the
// writer is copied to a local so that its fields stay in registers (stores
// through its byte cursor could otherwise alias them).
template <int Step, bool HasUp>
void codeRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, uint32_t width) {
    const uint32_t* fused = kMethod20Fused.data();
    BitWriter w = writer;
    unsigned left = 0;
    auto entry = [&](int i) {
        const unsigned value = row[i * Step];
        unsigned predictor = left;
        if constexpr (HasUp) predictor = (left + up[i * Step]) >> 1;
        left = value;
        return fused[(value - predictor) & 0xFFu];
    };
    auto advance = [&](int pixels) {
        row += pixels * Step;
        if constexpr (HasUp) up += pixels * Step;
    };
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint32_t e0 = entry(0);
        const uint32_t e1 = entry(1);
        const uint32_t e2 = entry(2);
        const uint32_t e3 = entry(3);
        advance(4);
        uint64_t bits = e0 & 0xFFFF;
        unsigned length = e0 >> 16;
        bits |= uint64_t{e1 & 0xFFFF} << length;
        length += e1 >> 16;
        bits |= uint64_t{e2 & 0xFFFF} << length;
        length += e2 >> 16;
        bits |= uint64_t{e3 & 0xFFFF} << length;
        length += e3 >> 16;
        w.putFast(bits, length);
        w.storeFast();
    }
    for (; x < width; ++x) {
        const uint32_t e = entry(0);
        advance(1);
        w.putFast(e & 0xFFFF, e >> 16);
        w.storeFast();
    }
    writer = w;
}

template <int Step>
void codeRowFastStep(BitWriter& writer, const uint8_t* row, const uint8_t* up, uint32_t width) {
    if (up) {
        codeRowFast<Step, true>(writer, row, up, width);
    } else {
        codeRowFast<Step, false>(writer, row, nullptr, width);
    }
}

}  // namespace

void codePlaneRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                      uint32_t width) {
    switch (pixelStep) {
        case 3: codeRowFastStep<3>(writer, row, up, width); break;
        case 4: codeRowFastStep<4>(writer, row, up, width); break;
        case -3: codeRowFastStep<-3>(writer, row, up, width); break;
        case -4: codeRowFastStep<-4>(writer, row, up, width); break;
        default: codePlaneRowExact(writer, row, up, pixelStep, width); break;
    }
}

namespace {

// Where a band's pixels are: `first` is byte 0 of its first pixel in reading
// order; rows follow `rowStep`, pixels `pixelStep`.
struct Band {
    const uint8_t* first;
    ptrdiff_t rowStep;
    ptrdiff_t pixelStep;
    uint32_t width;
    uint32_t rows;
};

void putBigEndian(uint8_t* at, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

void writeRecordHeader(uint8_t* at, uint32_t recordLength, const Band& band, uint16_t planeTag) {
    PlaneRecordHeader header;
    putBigEndian(header.recordLength, recordLength, 4);
    putBigEndian(header.recordWidth, band.width & 0xFFFFu, 2);
    putBigEndian(header.recordRows, band.rows, 2);
    putBigEndian(header.planeTag, planeTag, 2);
    std::memcpy(at, &header, sizeof header);
}

void copyRawPlane(uint8_t* out, const Band& band, unsigned plane) {
    for (uint32_t r = 0; r < band.rows; ++r) {
        const uint8_t* row = band.first + band.rowStep * static_cast<ptrdiff_t>(r) + plane;
        for (uint32_t x = 0; x < band.width; ++x) *out++ = row[static_cast<ptrdiff_t>(x) * band.pixelStep];
    }
}

// Writes the band's three records. Returns false when the output is too small.
bool encodeBand(BitWriter& writer, const Band& band, const PlaneOrder& order) {
    // 64-bit: rows x width may exceed 32 bits, and such a raw record never fits.
    const uint64_t samples = uint64_t{band.rows} * band.width;
    const uint64_t rawRecordSize = samples + kRecordHeaderBytes;
    const uint64_t fastRecordRoom = kRecordHeaderBytes + (samples * kMaxCodeLength + 7) / 8 + 8;
    for (unsigned plane = 0; plane < kPlanesPerBand; ++plane) {
        if (writer.room <= kRecordHeaderBytes) return false;
        uint8_t* const record = writer.cursor;
        const uint32_t roomBefore = writer.room;
        const bool fast = roomBefore >= fastRecordRoom;
        writer.start(record + kRecordHeaderBytes, roomBefore - kRecordHeaderBytes);

        const uint8_t* up = nullptr;
        for (uint32_t r = 0; r < band.rows; ++r) {
            const uint8_t* row = band.first + band.rowStep * static_cast<ptrdiff_t>(r) + plane;
            if (fast) {
                codePlaneRowFast(writer, row, up, band.pixelStep, band.width);
            } else {
                codePlaneRowExact(writer, row, up, band.pixelStep, band.width);
            }
            up = row;
            // Already longer than the raw record: the rest cannot make it coded.
            if (roomBefore - writer.room > rawRecordSize) break;
        }
        writer.flushBits();

        const uint32_t used = roomBefore - writer.room;
        if (used <= rawRecordSize) {
            writeRecordHeader(record, used, band, static_cast<uint16_t>(order.number[plane] | kCodedPlaneTag));
            continue;
        }
        if (roomBefore < rawRecordSize) return false;
        writeRecordHeader(record, static_cast<uint32_t>(rawRecordSize), band, order.number[plane]);
        copyRawPlane(record + kRecordHeaderBytes, band, plane);
        writer.start(record + rawRecordSize, roomBefore - static_cast<uint32_t>(rawRecordSize));
    }
    return true;
}

}  // namespace

int32_t compressMethod20(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    ptrdiff_t pixelBytes = 0;
    if (h.bitsPerPixel == 24) {
        pixelBytes = 3;
    } else if (h.bitsPerPixel == 32) {
        pixelBytes = 4;
    } else {
        return 0;
    }
    const bool mirrored = h.mirrored == 1;
    const ptrdiff_t firstPixel = mirrored ? (static_cast<ptrdiff_t>(h.width) - 1) * pixelBytes : 0;
    const PlaneOrder order = planeOrderFor(h.options);

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    uint32_t top = 0;
    while (top < h.height) {
        const uint32_t rows = h.height - top < kBandRows ? h.height - top : kBandRows;
        const Band band{rowAddress(h, top) + firstPixel, h.rowStep, mirrored ? -pixelBytes : pixelBytes, h.width,
                        rows};
        if (!encodeBand(writer, band, order)) return 0;
        top += rows;  // ends exactly at height, so no wrap-around
    }
    if (writer.room == 0) return 0;
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
