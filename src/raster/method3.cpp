// Method 3: the rows of a 1-bit image through the byte-run code.
//
// Stream: the byte-run code (see core/byte_run_encoder.h) of the extracted
// rows, top row first, taken as one continuous byte sequence: no header, no
// row separators, and a run that reaches the end of a row goes on into the
// next. The decoder cuts the bytes into rows of (width + 7) / 8 from the
// width it knows. Bits after the rectangle in a row's last byte are 0.
//
// Capacity: exact fit, as for glyphs: the call fails at the first byte that
// finds no room.
//
// Work area after the header: one row buffer of rowBytes + 2 (rows that
// start and end on byte boundaries are read in place instead).
#include <algorithm>
#include <cstdint>

#include "core/byte_run_encoder.h"
#include "core/encoders.h"
#include "raster/row_extraction.h"

namespace zv {
namespace {

// The size query gives ((width + 7) >> 3) + 64 bytes: the header, and
// 16 bytes beyond the row for the copier's slack.
constexpr uint32_t kWorkAreaFixedBytes = 64;
static_assert(kWorkAreaFixedBytes - kWorkAreaHeaderBytes >= kRowBufferSlack);

}  // namespace

int32_t compressMethod3(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 1) return 0;
    const RowGeometry geometry = setRowGeometry(h);
    if (uint64_t{geometry.rowBytes} + kRowBufferSlack > call.stateBytes) return 0;
    uint8_t* row = call.state;

    ByteRunEncoder encoder;
    encoder.start(h.output, h.outputSize);
    DeferredCpuCheck check = deferredCpuCheck(h, geometry);
    const bool inPlace = copiesUnchanged(geometry);
    for (uint32_t y = 0; y < h.height; ++y) {
        if (check.due(uint64_t{y} * geometry.rowBytes, h.outputSize - encoder.room)) {
            encoder.useProcessor(detectCpuFeatures());
        }
        const uint8_t* bytes = rowAddress(h, y);
        if (!inPlace) {
            if (y + 1 < h.height) prefetchSourceRow(rowAddress(h, y + 1), geometry, false);
            copyRow(bytes, row, geometry);
            bytes = row;
        }
        if (!encoder.putBytes(bytes, geometry.rowBytes)) return 0;
    }
    if (!encoder.finish()) return 0;
    return static_cast<int32_t>(h.outputSize - encoder.room);
}

}  // namespace zv
