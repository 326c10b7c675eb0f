/*
 * Decodes an 8-bit image in blocks of 4 x 4 pixels from one continuous bit stream. One prefix code
 * and the quantisation table chosen by the variant serve the whole image, while the predictor
 * starts anew in each row of blocks. decodeBlock moves that predictor on, so blocks must be read
 * in stream order.
 */
#include "decode/method11_decoder.h"

#include "block/quant_tables.h"
#include "decode/bit_reader.h"
#include "decode/block_decoder.h"
#include "decode/prefix_decoder.h"
#include "huffman/code_table.h"

namespace zv::decode {

DecodeResult decodeMethod11(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                            uint32_t variant, const DecodeLimits& limits) {
    DecodeResult result;
    if (width == 0 || height == 0 || !withinLimits(width, height, limits)) {
        result.error = DecodeError::invalidArgument;
        return result;
    }
    // Every block takes at least two 2-bit codes: refuse sizes the stream
    // cannot hold before allocating for them.
    const uint64_t blocksAcross = (uint64_t{width} + 3) / 4, blockRows = (uint64_t{height} + 3) / 4;
    // At least four bits per block make at most two blocks per byte: 10 x 10 pixels are 9 blocks
    // and need 5 bytes.
    if (blocksAcross * blockRows > uint64_t{length} * 2) {
        result.error = DecodeError::truncated;
        return result;
    }
    static const PrefixDecoder decoder(kMethod10Codes);
    const QuantTable& quant = kMethod11Quant[method11QuantIndex(variant)];
    BitReader reader(stream, length);
    result.data.resize(size_t{width} * height);
    for (uint64_t i = 0; i < blockRows; ++i) {
        BlockPredictor predictor;
        for (uint64_t j = 0; j < blocksAcross; ++j) {
            int32_t samples[16];
            const size_t blockAt = reader.byteOffset();
            if (!decodeBlock(reader, decoder, quant, predictor, samples)) {
                // Zero bits read past the end can lead to a bad count, so overrun is asked first.
                result.error = reader.overrun() ? DecodeError::truncated : DecodeError::malformed;
                result.errorOffset = blockAt;
                return result;
            }
            // Blocks at the right and bottom edges are decoded whole but stored in part: at width
            // 10 the third block covers columns 8 to 11 and stores only 8 and 9.
            for (uint32_t r = 0; r < 4 && 4 * i + r < height; ++r)
                for (uint32_t c = 0; c < 4 && 4 * j + c < width; ++c) {
                    const int32_t v = samples[4 * r + c];
                    result.data[(4 * i + r) * width + 4 * j + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        }
        // decodeBlock can also succeed on the zero bits past the end, so success alone does not
        // prove the row was in the stream.
        if (reader.overrun()) {
            result.error = DecodeError::truncated;
            return result;
        }
    }
    result.consumed = reader.bytesConsumed();
    return result;
}

}  // namespace zv::decode
