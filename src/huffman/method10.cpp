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
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/encoders.h"
#include "core/little_endian.h"
#include "core/bit_writer.h"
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

// Byte-wise a - b of eight bytes at once.
static inline uint64_t subtractBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Eight differences come from one 8-byte load; each pair of symbols is one
// lookup in kMethod10Pairs. Four symbols take at most 48 bits, which with at
// most 7 pending bits fit one accumulator update and one 8-byte store; when
// all eight fit 56 bits they share one.
// Precondition: room covers the row's worst case plus 8 bytes.
void encodeMethod10RowFast(BitWriter& out, const uint8_t* row, uint32_t width) {
    // A local copy keeps the writer in registers: its stores through a byte
    // pointer could otherwise alias the caller's writer.
    BitWriter writer = out;
    const uint32_t* pairs = kMethod10Pairs.data();
    uint64_t left = 0;
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const uint64_t pixels = loadLittle64(row + i);
        const uint64_t diff = subtractBytes(pixels, (pixels << 8) | left);
        left = pixels >> 56;
        const uint32_t e0 = pairs[diff & 0xFFFF];
        const uint32_t e1 = pairs[(diff >> 16) & 0xFFFF];
        const uint32_t e2 = pairs[(diff >> 32) & 0xFFFF];
        const uint32_t e3 = pairs[diff >> 48];
        const unsigned length0 = e0 >> 24, length2 = e2 >> 24;
        const uint64_t low = (e0 & 0xFFFFFF) | uint64_t{e1 & 0xFFFFFF} << length0;
        const uint64_t high = (e2 & 0xFFFFFF) | uint64_t{e3 & 0xFFFFFF} << length2;
        const unsigned lowLength = length0 + (e1 >> 24), highLength = length2 + (e3 >> 24);
        if (lowLength + highLength <= 56) {
            // Flat and smooth content: all eight codes in one store.
            writer.putFast(low | high << lowLength, lowLength + highLength);
            writer.storeFast();
        } else {
            writer.putFast(low, lowLength);
            writer.storeFast();
            writer.putFast(high, highLength);
            writer.storeFast();
        }
    }
    uint8_t previous = static_cast<uint8_t>(left);
    for (; i < width; ++i) {
        const uint32_t e = kMethod10Fused[static_cast<uint8_t>(row[i] - previous)];
        previous = row[i];
        writer.putFast(e & 0xFFFF, e >> 16);
        writer.storeFast();
    }
    out = writer;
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
