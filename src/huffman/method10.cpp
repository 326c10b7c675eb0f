// Method 10: lossless 8-bit pixels as Huffman-coded horizontal differences.
//
// Stream (no header, rows not aligned or marked):
//
//   row 0: code(p0 - 0) code(p1 - p0) code(p2 - p1) ... code(pw-1 - pw-2)
//   row 1: code(p0 - 0) ...
//   ...    last byte padded with 0 bits
//
// Each difference is taken modulo 256 and coded with kMethod10Codes, packed
// least significant bit first. The decoder gets width and height elsewhere.
//
// Capacity: room is tested at the end of every row and the call fails when
// it is 0 there, even if the bytes fit exactly, so a stream that ends on a
// byte boundary needs one spare byte.
#include <cstdint>

#include "api/encoders.h"
#include "huffman/bit_writer.h"
#include "huffman/code_table.h"
#include "huffman/method10.h"

namespace zv {

void encodeMethod10RowExact(BitWriter& writer, const uint8_t* row, uint32_t width) {
    uint8_t left = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t symbol = static_cast<uint8_t>(row[i] - left);
        writer.putBits(kMethod10Codes.codes[symbol], kMethod10Codes.lengths[symbol]);
        left = row[i];
    }
}

// Four codes of at most 12 bits plus at most 7 pending bits fit 63 bits, so
// four symbols share one accumulator update and one 8-byte store.
// Precondition: room covers the row's worst case plus 8 bytes.
void encodeMethod10RowFast(BitWriter& writer, const uint8_t* row, uint32_t width) {
    const uint32_t* fused = kMethod10Fused.data();
    uint8_t left = 0;
    uint32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const uint32_t e0 = fused[static_cast<uint8_t>(row[i] - left)];
        const uint32_t e1 = fused[static_cast<uint8_t>(row[i + 1] - row[i])];
        const uint32_t e2 = fused[static_cast<uint8_t>(row[i + 2] - row[i + 1])];
        const uint32_t e3 = fused[static_cast<uint8_t>(row[i + 3] - row[i + 2])];
        left = row[i + 3];
        uint64_t bits = e0 & 0xFFFF;
        unsigned length = e0 >> 16;
        bits |= uint64_t{e1 & 0xFFFF} << length;
        length += e1 >> 16;
        bits |= uint64_t{e2 & 0xFFFF} << length;
        length += e2 >> 16;
        bits |= uint64_t{e3 & 0xFFFF} << length;
        length += e3 >> 16;
        writer.putFast(bits, length);
        writer.storeFast();
    }
    for (; i < width; ++i) {
        const uint32_t e = fused[static_cast<uint8_t>(row[i] - left)];
        left = row[i];
        writer.putFast(e & 0xFFFF, e >> 16);
        writer.storeFast();
    }
}

int32_t compressMethod10(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 8) return 0;

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    // Bytes one row can complete at most, plus the 8 a fast store touches.
    const uint64_t fastRowRoom = (uint64_t{h.width} * kMaxCodeLength + 7) / 8 + 8;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = rowAddress(h, y);
        if (writer.room >= fastRowRoom) {
            encodeMethod10RowFast(writer, row, h.width);
        } else {
            encodeMethod10RowExact(writer, row, h.width);
        }
        if (writer.room == 0) return 0;
    }
    writer.flushBits();
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
