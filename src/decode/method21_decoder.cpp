/*
 * Rebuilds three-byte pixels from 4 x 4 blocks, one block per component for each step of four
 * columns. Once the arguments and stream length pass their checks, readColourBands runs the
 * decodeBand callback, which decodes the blocks and writes their pixels straight into the presized
 * result. A failed block makes the callback return false, and the outcome of the whole read
 * becomes result.error.
 */
#include "decode/method21_decoder.h"

#include "block/quant_tables.h"
#include "decode/block_decoder.h"
#include "decode/colour_band_reader.h"
#include "decode/prefix_decoder.h"
#include "huffman/code_table.h"

namespace zv::decode {

DecodeResult decodeMethod21(const uint8_t* stream, size_t length, uint32_t width, uint32_t height, bool swapped,
                            const DecodeLimits& limits) {
    DecodeResult result;
    if (width == 0 || height == 0 || !withinLimits(uint64_t{width} * 3, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    if (!colourBandsCanFit(length, width, height, 4, 3)) {
        result.error = DecodeError::truncated;
        return result;
    }
    static const PrefixDecoder decoder(kCategoryTable);
    result.data.resize(size_t{width} * height * 3);
    const auto decodeBand = [&](BitReader& reader, uint32_t top, uint32_t rows) {
        // Created anew for each call, so prediction follows one component along its band and
        // carries nothing over from the band before.
        BlockPredictor predictors[3];
        for (uint32_t x = 0; x < width; x += 4) {
            int32_t planes[3][16];
            for (unsigned component = 0; component < 3; ++component)
                if (!decodeBlock(reader, decoder, kMethod21Quant, predictors[component], planes[component]))
                    return false;
            // Blocks are decoded whole and clipped here: at width 10 the third block supplies
            // columns 8 and 9 and its other columns are dropped.
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t c = 0; c < 4 && x + c < width; ++c) {
                    const unsigned i = 4 * r + c;
                    writeColourPixel(planes[0][i], planes[1][i], planes[2][i], swapped,
                                     &result.data[((size_t{top} + r) * width + x + c) * 3]);
                }
        }
        return true;
    };
    result.error = readColourBands(stream, length, width, height, 4, decodeBand, result.consumed, result.errorOffset);
    return result;
}

}  // namespace zv::decode
