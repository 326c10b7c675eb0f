// The band records shared by methods 21 and 22.
//
// Stream: band records, top band first, back to back.
//
//   BandHeader (8 bytes, big-endian)      coded blocks of the band
//   +--------------+---------+--------+   +---------------------------+
//   | bandLength 4 | width 2 | rows 2 |   | LSB-first bits, 0-padded  |
//   +--------------+---------+--------+   +---------------------------+
//   bandLength  bytes of the whole record, these 8 included
//   width       the rectangle's width, low 16 bits
//   rows        rows in this band: the band size (4 or 8), or height mod
//               band size for the last, partial band
//
// Every band starts with a fresh bit writer and fresh predictors, so each
// record decodes on its own. A partial band reads its last row again in
// place of the missing rows.
//
// Capacity: every band needs more than 8 bytes of room before it starts, or
// the call fails without writing it. A band that fills the buffer still gets
// its header (bandLength counting the bytes stored) and the call fails at
// the next band or at the end, where room 0 also fails: a successful call
// always leaves at least one byte free.
#pragma once

#include <cstdint>

#include "api/work_area.h"
#include "block/block_batch.h"
#include "block/block_coder.h"
#include "huffman/bit_writer.h"

namespace zv {

inline constexpr uint32_t kBandHeaderBytes = 8;
inline constexpr unsigned kMaxBandRows = 8;

// One band as its coder sees it: the rows (each at its first pixel as
// displayed) and the rectangle's width.
struct ColourBand {
    const uint8_t* rows[kMaxBandRows];
    uint32_t width;
};

struct ColourQuant {
    const QuantTable& table;
    const BatchQuant& batch;
};

// Codes one band's blocks into the writer (no header, no flush).
using BandCoder = void (*)(BitWriter& writer, const ColourQuant& quant, const ColourBand& band);

// The two coders of one pixel layout: block by block with the exact capacity
// rule, and the vector path that needs `fastRoom(width)` bytes of room.
struct BandCoders {
    BandCoder exact;
    BandCoder fast;
};

struct ColourMethod {
    unsigned bandRows;          // 4 or 8
    unsigned blocksPerColumn;   // blocks coded per `bandRows` columns: 3 or 6
    BandCoders coders;
    ColourQuant quant;
};

// Bytes of room that let the fast coder run a whole band of `width`: the
// worst case of its blocks plus the 8 bytes a fast store touches.
uint64_t colourBandFastRoom(const ColourMethod& method, uint32_t width);

// Cuts the rectangle into bands and writes their records.
int32_t compressColourBands(const WorkAreaHeader& header, const ColourMethod& method);

}  // namespace zv
