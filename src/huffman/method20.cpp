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

#include <array>
#include <bit>
#include <cstring>

#include "core/encoders.h"
#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

void codePlaneRowExact(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                       unsigned plane, uint32_t width) {
    unsigned left = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * pixelStep + plane;
        const unsigned value = row[at];
        const unsigned predictor = up ? (left + up[at]) / 2 : left;
        const auto symbol = static_cast<uint8_t>(value - predictor);
        writer.putBits(kMethod20Codes.codes[symbol], kMethod20Codes.lengths[symbol]);
        left = value;
    }
}

namespace {

uint64_t load64(const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
}

// Byte 3 of each 32-bit pixel is not part of the image: masked out of
// comparisons of pixel words.
constexpr uint64_t kColourMask =
    std::bit_cast<uint64_t>(std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00});

// True when the 9 pixels from `lo` on are alike in their colour bytes and,
// for a row below another, the same as the 9 pixels from `upLo` on. On a
// printed page most of the area is such flat stretches.
template <int PixelBytes, bool HasUp>
bool flatStretch(const uint8_t* lo, const uint8_t* upLo) {
    if constexpr (PixelBytes == 3) {
        // Byte k equals byte k + 3 for k < 24: all 27 bytes repeat one pixel.
        const uint64_t a0 = load64(lo), a1 = load64(lo + 8), a2 = load64(lo + 16);
        const uint64_t b2 = load64(lo + 19);
        uint64_t diff = (a0 ^ load64(lo + 3)) | (a1 ^ load64(lo + 11)) | (a2 ^ b2);
        if constexpr (HasUp)
            diff |= (a0 ^ load64(upLo)) | (a1 ^ load64(upLo + 8)) | (a2 ^ load64(upLo + 16)) |
                    (b2 ^ load64(upLo + 19));
        return diff == 0;
    } else {
        // Byte k equals byte k + 4 for k < 32, byte 3 of each pixel aside.
        const uint64_t a0 = load64(lo), a1 = load64(lo + 8), a2 = load64(lo + 16), a3 = load64(lo + 24);
        const uint64_t b3 = load64(lo + 28);
        uint64_t diff = (a0 ^ load64(lo + 4)) | (a1 ^ load64(lo + 12)) | (a2 ^ load64(lo + 20)) | (a3 ^ b3);
        if constexpr (HasUp)
            diff |= (a0 ^ load64(upLo)) | (a1 ^ load64(upLo + 8)) | (a2 ^ load64(upLo + 16)) |
                    (a3 ^ load64(upLo + 24)) | (b3 ^ load64(upLo + 28));
        return (diff & kColourMask) == 0;
    }
}

// The fused code entry of the next pixel's symbol; `byte` is its offset.
template <bool HasUp>
inline uint32_t fusedEntry(const uint8_t* row, const uint8_t* up, ptrdiff_t byte, unsigned& left) {
    const unsigned value = row[byte];
    unsigned predictor = left;
    if constexpr (HasUp) predictor = (left + up[byte]) >> 1;
    left = value;
    return kMethod20Fused[(value - predictor) & 0xFFu];
}

// Appends `count` 0 bits on the fast path, 56 at a time.
inline void putZerosFast(BitWriter& w, uint64_t count) {
    for (; count > 56; count -= 56) {
        w.putFast(0, 56);
        w.storeFast();
    }
    w.putFast(0, static_cast<unsigned>(count));
    w.storeFast();
}

// Four codes of at most 12 bits plus at most 7 pending bits fit 63 bits, so
// four symbols share one accumulator update and one 8-byte store. The pixel
// step is a constant so the strided loads fold into addressing, and the
// writer is copied to a local so that its fields stay in registers (stores
// through its byte cursor could otherwise alias them).
//
// Flat stretches are skipped 8 pixels at a time: when pixels x - 1 to x + 7
// are alike (and equal to those above), the 8 symbols are all 0, whose code
// is 00, so 16 zero bits go out without any lookup. After a stretch ends, or
// a look finds none, at least 8 pixels are coded before the next look.
template <int Step, bool HasUp>
void codeRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, unsigned plane, uint32_t width) {
    constexpr int kPixelBytes = Step < 0 ? -Step : Step;
    // Offset from pixel x to the lowest address of pixels x - 1 .. x + 7.
    constexpr int kStretchLow = Step > 0 ? -Step : 7 * Step;
    static_assert(kMethod20Codes.codes[0] == 0 && kMethod20Codes.lengths[0] == 2, "symbol 0 is coded 00");
    BitWriter w = writer;
    const uint8_t* const rowPlane = row + plane;
    const uint8_t* upPlane = nullptr;
    if constexpr (HasUp) upPlane = up + plane;
    unsigned left = 0;
    ptrdiff_t at = 0;  // offset of pixel x from the row's first pixel
    uint32_t x = 0;
    uint32_t nextLook = 1;  // a stretch needs pixel x - 1
    while (x + 4 <= width) {
        if (x >= nextLook && x + 8 <= width) {
            uint64_t zeroBits = 0;
            for (;;) {
                const uint8_t* upLow = nullptr;
                if constexpr (HasUp) upLow = up + at + kStretchLow;
                if (!flatStretch<kPixelBytes, HasUp>(row + at + kStretchLow, upLow)) break;
                x += 8;  // left stays the value of pixel x - 1
                at += 8 * Step;
                zeroBits += 16;
                if (x + 8 > width) break;
            }
            putZerosFast(w, zeroBits);
            nextLook = x + 8;
            continue;
        }
        const uint32_t e0 = fusedEntry<HasUp>(rowPlane, upPlane, at, left);
        const uint32_t e1 = fusedEntry<HasUp>(rowPlane, upPlane, at + Step, left);
        const uint32_t e2 = fusedEntry<HasUp>(rowPlane, upPlane, at + 2 * Step, left);
        const uint32_t e3 = fusedEntry<HasUp>(rowPlane, upPlane, at + 3 * Step, left);
        x += 4;
        at += 4 * Step;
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
    for (; x < width; ++x, at += Step) {
        const uint32_t e = fusedEntry<HasUp>(rowPlane, upPlane, at, left);
        w.putFast(e & 0xFFFF, e >> 16);
        w.storeFast();
    }
    writer = w;
}

template <int Step>
void codeRowFastStep(BitWriter& writer, const uint8_t* row, const uint8_t* up, unsigned plane, uint32_t width) {
    if (up) {
        codeRowFast<Step, true>(writer, row, up, plane, width);
    } else {
        codeRowFast<Step, false>(writer, row, nullptr, plane, width);
    }
}

}  // namespace

void codePlaneRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                      unsigned plane, uint32_t width) {
    switch (pixelStep) {
        case 3: codeRowFastStep<3>(writer, row, up, plane, width); break;
        case 4: codeRowFastStep<4>(writer, row, up, plane, width); break;
        case -3: codeRowFastStep<-3>(writer, row, up, plane, width); break;
        case -4: codeRowFastStep<-4>(writer, row, up, plane, width); break;
        default: codePlaneRowExact(writer, row, up, pixelStep, plane, width); break;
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
            const uint8_t* row = band.first + band.rowStep * static_cast<ptrdiff_t>(r);
            if (fast) {
                codePlaneRowFast(writer, row, up, band.pixelStep, plane, band.width);
            } else {
                codePlaneRowExact(writer, row, up, band.pixelStep, plane, band.width);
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
