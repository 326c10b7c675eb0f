/*
 * Rebuilds three-byte pixels from macroblocks 8 pixels wide, each coded as six 4 x 4 blocks: two
 * halved components, then four luma blocks. After the checks, readColourBands drives decodeBand,
 * which decodes all six blocks before writing any pixel, since each pixel combines samples from
 * three of them.
 */
#include "decode/method22_decoder.h"

#include "block/quant_tables.h"
#include "decode/block_decoder.h"
#include "decode/colour_band_reader.h"
#include "decode/prefix_decoder.h"
#include "huffman/code_table.h"

namespace zv::decode {

DecodeResult decodeMethod22(const uint8_t* stream, size_t length, uint32_t width, uint32_t height, bool swapped,
                            uint32_t variant, const DecodeLimits& limits) {
    DecodeResult result;
    if (width == 0 || height == 0 || variant > 2 || !withinLimits(uint64_t{width} * 3, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    if (!colourBandsCanFit(length, width, height, 8, 6)) {
        result.error = DecodeError::truncated;
        return result;
    }
    static const PrefixDecoder decoder(kCategoryTable);
    // The check above keeps variant within 0..2, so it must stay ahead of this lookup.
    const QuantTable& quant = kMethod22Quant[variant];
    // Component of each of the six blocks of a macroblock, in coding order.
    constexpr unsigned kComponentOf[6] = {0, 1, 2, 2, 3, 3};
    result.data.resize(size_t{width} * height * 3);
    const auto decodeBand = [&](BitReader& reader, uint32_t top, uint32_t rows) {
        // Luma blocks 2 and 3 share predictor 2, and blocks 4 and 5 share predictor 3, so the
        // upper and lower luma rows are each predicted along the band independently.
        BlockPredictor predictors[4];
        for (uint32_t x = 0; x < width; x += 8) {
            int32_t blocks[6][16];
            for (unsigned b = 0; b < 6; ++b)
                if (!decodeBlock(reader, decoder, quant, predictors[kComponentOf[b]], blocks[b])) return false;
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t c = 0; c < 8 && x + c < width; ++c) {
                    // Row 5, column 6 takes halved sample 4 * 2 + 3 = 11, and luma from block 2 +
                    // 2 * 1 + 1 = 5, sample 4 * 1 + 2 = 6.
                    const unsigned halved = 4 * (r / 2) + c / 2;
                    const int32_t luma = blocks[2 + 2 * (r / 4) + c / 4][4 * (r % 4) + c % 4];
                    writeColourPixel(blocks[0][halved], blocks[1][halved], luma, swapped,
                                     &result.data[((size_t{top} + r) * width + x + c) * 3]);
                }
        }
        return true;
    };
    result.error = readColourBands(stream, length, width, height, 8, decodeBand, result.consumed, result.errorOffset);
    return result;
}

}  // namespace zv::decode
