/*
 * Codes a rectangle as consecutive band records and returns the bytes used, or 0 when room runs
 * out. One writer carries the output position and remaining room from band to band. Each band's
 * blocks are coded first, behind a gap that its header then fills.
 */
#include "block/colour_bands.h"

namespace zv {

uint64_t colourBandFastRoom(const ColourMethod& method, uint32_t width) {
    // Rounds up in 64 bits, so a width near the 32-bit limit cannot wrap: width 10 with 8-row
    // bands gives 2 columns.
    const uint64_t columns = (uint64_t{width} + method.bandRows - 1) / method.bandRows;
    return (columns * method.blocksPerColumn * kMaxBlockBits + 7) / 8 + 8;
}

int32_t compressColourBands(const WorkAreaHeader& h, const ColourMethod& method) {
    const unsigned bandRows = method.bandRows;
    const uint32_t bytesPerPixel = h.bitsPerPixel / 8u;
    // A mirrored row is read from its last pixel towards firstRow.
    const uint8_t* const rowStart =
        h.mirrored ? h.firstRow + static_cast<ptrdiff_t>(h.width - 1) * bytesPerPixel : h.firstRow;
    const uint64_t fastRoom = colourBandFastRoom(method, h.width);

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    for (uint32_t top = 0; top < h.height; top += bandRows) {
        const uint32_t rows = h.height - top < bandRows ? h.height - top : bandRows;
        // Also keeps the unsigned subtraction of the header size below from wrapping.
        if (writer.room <= kBandHeaderBytes) return 0;
        ColourBand band{};
        band.width = h.width;
        // With height 10 and 8-row bands, the second band has rows = 2, so k = 1..7 all read row
        // 9.
        for (unsigned k = 0; k < bandRows; ++k)
            band.rows[k] = rowStart + h.rowStep * static_cast<ptrdiff_t>(top + (k < rows ? k : rows - 1));

        uint8_t* const record = writer.cursor;
        const uint32_t startRoom = writer.room;
        writer.start(record + kBandHeaderBytes, startRoom - kBandHeaderBytes);
        if (writer.room >= fastRoom) {
            method.coders.fast(writer, method.quant, band);
        } else {
            method.coders.exact(writer, method.quant, band);
        }
        // Must precede the length calculation, so the final partial byte is counted.
        writer.flushBits();

        // startRoom predates the header gap: 1000 before and 900 after gives 100, header included.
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
