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

#include <cstddef>
#include <cstdint>

#include "core/work_area.h"
#include "block/block_batch.h"
#include "block/block_coder.h"
#include "core/bit_writer.h"
#include "core/cpu_features.h"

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

// How a band is coded: block by block with the exact writer, or by the
// vector coder (SSE2, or with AVX2 steps where the processor has them),
// which needs room >= colourBandFastRoom for the whole band. The encoders
// choose the vector form once per call; every form writes the same bits.
enum class BandPath : uint8_t { kExact, kVector, kVectorAvx2 };

// The vector form for a call's rectangle: AVX2 steps only where the
// rectangle repays the processor check (cpuFeaturesForWork).
inline BandPath vectorBandPath(const WorkAreaHeader& h) {
    const uint64_t sourceBytes = uint64_t{h.width} * h.height * (h.bitsPerPixel / 8u);
    return cpuFeaturesForWork(sourceBytes).avx2 ? BandPath::kVectorAvx2 : BandPath::kVector;
}

struct BandShape {
    unsigned rows;             // band size: 4 or 8
    unsigned blocksPerColumn;  // blocks coded per `rows` columns: 3 or 6
};

// Bytes of room that let the fast coder run a whole band of `width`: the
// worst case of its blocks plus the 8 bytes a fast store touches.
constexpr uint64_t colourBandFastRoom(BandShape shape, uint32_t width) {
    const uint64_t columns = (uint64_t{width} + shape.rows - 1) / shape.rows;
    return fastBlocksRoom(columns * shape.blocksPerColumn);
}

// Cuts the rectangle into bands and writes their records;
// codeBand(writer, band, fast) codes one band's blocks (no header, no
// flush), through the fast path when `fast` is set.
template <class CodeBand>
int32_t compressColourBands(const WorkAreaHeader& h, BandShape shape, CodeBand&& codeBand) {
    const uint32_t bytesPerPixel = h.bitsPerPixel / 8u;
    // A mirrored row is read from its last pixel towards firstRow.
    const uint8_t* const rowStart =
        h.mirrored ? h.firstRow + static_cast<ptrdiff_t>(h.width - 1) * bytesPerPixel : h.firstRow;
    const uint64_t fastRoom = colourBandFastRoom(shape, h.width);

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    for (uint32_t top = 0; top < h.height; top += shape.rows) {
        const uint32_t rows = h.height - top < shape.rows ? h.height - top : shape.rows;
        if (writer.room <= kBandHeaderBytes) return 0;
        ColourBand band{};
        band.width = h.width;
        for (unsigned k = 0; k < shape.rows; ++k)
            band.rows[k] = rowStart + h.rowStep * static_cast<ptrdiff_t>(top + (k < rows ? k : rows - 1));

        uint8_t* const record = writer.cursor;
        const uint32_t startRoom = writer.room;
        writer.start(record + kBandHeaderBytes, startRoom - kBandHeaderBytes);
        codeBand(writer, band, writer.room >= fastRoom);
        writer.flushBits();

        const uint32_t bandLength = startRoom - writer.room;
        const uint8_t header[kBandHeaderBytes] = {
            static_cast<uint8_t>(bandLength >> 24), static_cast<uint8_t>(bandLength >> 16),
            static_cast<uint8_t>(bandLength >> 8),  static_cast<uint8_t>(bandLength),
            static_cast<uint8_t>(h.width >> 8),     static_cast<uint8_t>(h.width),
            static_cast<uint8_t>(rows >> 8),        static_cast<uint8_t>(rows)};
        for (unsigned i = 0; i < kBandHeaderBytes; ++i) record[i] = header[i];
    }
    if (writer.room == 0) return 0;
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
