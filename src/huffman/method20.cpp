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
//
// One row coder serves both capacity regimes (codeRow<..., Checked>):
// checked, it stores through putBits, which drops the bytes that find no
// room; unchecked, through putFast/storeFast, legal while the record's worst
// case fits. The stream is the same by construction; the test holds both
// against a symbol-by-symbol coder.
#include "huffman/method20.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "core/bit_writer.h"
#include "core/encoders.h"
#include "core/little_endian.h"
#include "core/simd.h"
#include "huffman/code_table.h"
#include "huffman/pair_codes.h"

namespace zv {
namespace {

constexpr PairCodes kMethod20Pairs = pairCodes(kMethod20Codes);

static_assert(kMethod20Codes.codes[0] == 0 && kMethod20Codes.lengths[0] == 2,
              "an exactly predicted byte is coded 00, so 16 of them are 32 zero bits");

// Pixels coded per step of the row coder.
constexpr uint32_t kChunkPixels = 16;

// The symbols of every byte of the 16 pixels whose lowest-addressed one is
// at `low` (all three planes at once, and byte 3 of 32-bit pixels, which is
// not used), into `out` in memory order: symbol = byte - predictor, where the
// predictor is left, or (left + up) / 2 rounded down with a row above. Left
// is the same byte of the previous pixel in reading order: PixelBytes lower
// in memory, or higher when the row is read backwards (Mirrored). Reads
// [low - PixelBytes, low + 17 * PixelBytes) of the row, or up to
// low + 16 * PixelBytes for a forward row, and the same span of `upLow`.
// Returns true when every colour byte's symbol is 0.
template <int PixelBytes, bool Mirrored, bool HasUp>
inline bool chunkSymbols(const uint8_t* low, const uint8_t* upLow, uint8_t* out) {
    constexpr int kBytes = static_cast<int>(kChunkPixels) * PixelBytes;
    constexpr int kLeft = Mirrored ? PixelBytes : -PixelBytes;
    // Byte 3 of each 32-bit pixel is not part of the image.
    constexpr uint64_t kColourBytes = PixelBytes == 4 ? 0x00FFFFFF00FFFFFFu : ~uint64_t{0};
#if ZV_SIMD_SSE2
    const __m128i ones = _mm_set1_epi8(1);
    __m128i any = _mm_setzero_si128();
    for (int v = 0; v < kBytes; v += 16) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + v));
        __m128i predictor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + v + kLeft));
        if constexpr (HasUp) {
            // (left + up) / 2 rounded down: avg rounds up when the sum is odd.
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upLow + v));
            predictor = _mm_sub_epi8(_mm_avg_epu8(predictor, up), _mm_and_si128(_mm_xor_si128(predictor, up), ones));
        }
        const __m128i symbols = _mm_sub_epi8(value, predictor);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), symbols);
        any = _mm_or_si128(any, symbols);
    }
    const __m128i colour = _mm_set1_epi64x(static_cast<long long>(kColourBytes));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, colour), _mm_setzero_si128())) == 0xFFFF;
#else
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu, kHigh = ~kLow7;
    uint64_t any = 0;
    for (int v = 0; v < kBytes; v += 8) {
        const uint64_t value = loadLittle64(low + v);
        uint64_t predictor = loadLittle64(low + v + kLeft);
        if constexpr (HasUp) {
            const uint64_t up = loadLittle64(upLow + v);
            predictor = (predictor & up) + (((predictor ^ up) >> 1) & kLow7);  // exact per byte
        }
        // Byte-wise value - predictor without borrows between bytes.
        const uint64_t symbols = ((value | kHigh) - (predictor & kLow7)) ^ ((value ^ ~predictor) & kHigh);
        storeLittle64(out + v, symbols);
        any |= symbols;
    }
    return (any & kColourBytes) == 0;
#endif
}

// Codes the 16 symbols of one plane of a chunk (`symbols` points at the
// plane's byte of the chunk's lowest-addressed pixel) in reading order, two
// per pair lookup.
template <int PixelBytes, bool Mirrored, bool Checked>
inline void codeChunk(BitWriter& w, const uint8_t* symbols) {
    // Symbol j in reading order.
    const auto at = [symbols](unsigned j) -> uint32_t {
        return symbols[PixelBytes * (Mirrored ? kChunkPixels - 1 - j : j)];
    };
    const auto pair = [&](unsigned j) { return at(j) | at(j + 1) << 8; };
    putPairs<Checked>(w, kMethod20Pairs, pair(0), pair(2), pair(4), pair(6));
    putPairs<Checked>(w, kMethod20Pairs, pair(8), pair(10), pair(12), pair(14));
}

// Codes one row of one plane; `row` and `up` point at byte 0 of the first
// pixel in reading order, which runs to lower addresses when Mirrored. The
// first pixel is coded on its own (left is 0 there), then 16 pixels at a
// time: their symbols come from one vector pass over all their bytes, and
// a chunk whose symbols are all 0 (flat colour, and for rows below the
// first the same as above: most of a printed page) is 32 zero bits without
// a lookup. The last pixels of the row are coded one by one.
template <int PixelBytes, bool Mirrored, bool HasUp, bool Checked>
void codeRow(BitWriter& out, const uint8_t* row, const uint8_t* up, unsigned plane, uint32_t width) {
    constexpr ptrdiff_t kStep = Mirrored ? -PixelBytes : PixelBytes;
    if (width == 0) return;
    // A local copy keeps the writer in registers: its stores through a byte
    // pointer could otherwise alias the caller's writer.
    BitWriter w = out;
    const uint32_t first = kMethod20Fused[static_cast<uint8_t>(row[plane] - (HasUp ? up[plane] / 2 : 0))];
    putCodes<Checked>(w, first & 0xFFFF, first >> 16);
    uint32_t x = 1;
    uint8_t symbols[kChunkPixels * PixelBytes];
    for (; x + kChunkPixels <= width; x += kChunkPixels) {
        const ptrdiff_t low = (Mirrored ? static_cast<ptrdiff_t>(x + kChunkPixels - 1) : static_cast<ptrdiff_t>(x)) * kStep;
        if (chunkSymbols<PixelBytes, Mirrored, HasUp>(row + low, HasUp ? up + low : nullptr, symbols)) {
            putCodes<Checked>(w, 0, 2 * kChunkPixels);
        } else {
            codeChunk<PixelBytes, Mirrored, Checked>(w, symbols + plane);
        }
    }
    for (; x < width; ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * kStep + plane;
        const unsigned left = row[at - kStep];
        const unsigned predictor = HasUp ? (left + up[at]) / 2 : left;
        const uint32_t e = kMethod20Fused[static_cast<uint8_t>(row[at] - predictor)];
        putCodes<Checked>(w, e & 0xFFFF, e >> 16);
    }
    out = w;
}

template <bool Checked>
void codePlaneRow(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep, unsigned plane,
                  uint32_t width) {
    assert(pixelStep == 3 || pixelStep == -3 || pixelStep == 4 || pixelStep == -4);
    assert(plane < kPlanesPerBand);
    const bool hasUp = up != nullptr;
    switch (pixelStep * (hasUp ? 2 : 1)) {
        case 3: codeRow<3, false, false, Checked>(writer, row, up, plane, width); break;
        case 6: codeRow<3, false, true, Checked>(writer, row, up, plane, width); break;
        case -3: codeRow<3, true, false, Checked>(writer, row, up, plane, width); break;
        case -6: codeRow<3, true, true, Checked>(writer, row, up, plane, width); break;
        case 4: codeRow<4, false, false, Checked>(writer, row, up, plane, width); break;
        case 8: codeRow<4, false, true, Checked>(writer, row, up, plane, width); break;
        case -4: codeRow<4, true, false, Checked>(writer, row, up, plane, width); break;
        default: codeRow<4, true, true, Checked>(writer, row, up, plane, width); break;
    }
}

}  // namespace

void codePlaneRowExact(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                       unsigned plane, uint32_t width) {
    codePlaneRow<true>(writer, row, up, pixelStep, plane, width);
}

void codePlaneRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* up, ptrdiff_t pixelStep,
                      unsigned plane, uint32_t width) {
    assert(writer.room >= fastPlaneRowRoom(width));
    codePlaneRow<false>(writer, row, up, pixelStep, plane, width);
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
    const uint64_t fastRecordRoom = kRecordHeaderBytes + fastCodingRoom(samples * kMaxCodeLength);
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
    assert(h.width >= 1 && h.height >= 1 && h.outputSize <= INT32_MAX);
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
