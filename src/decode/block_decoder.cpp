#include "decode/block_decoder.h"

namespace zv::decode {
namespace {

// Inverse of the sequency-ordered butterflies: the same butterflies, as the
// basis is its own transpose, in 32 bits.
void inverseRows(const int32_t (&in)[4], int32_t (&out)[4]) {
    // in[h] is the value of sequency h; out[c] the sample of column c.
    const int32_t s01 = in[0] + in[1], d01 = in[0] - in[1];
    const int32_t s32 = in[3] + in[2], d32 = in[3] - in[2];
    // Basis columns: W0 = ++++, W1 = ++--, W2 = +--+, W3 = +-+-.
    out[0] = s01 + s32;
    out[1] = s01 - s32;
    out[2] = d01 + d32;
    out[3] = d01 - d32;
}

}  // namespace

bool decodeBlock(BitReader& reader, const PrefixDecoder& decoder, const QuantTable& quant,
                 BlockPredictor& predictor, int32_t (&samples)[16]) {
    uint8_t symbol = 0;
    if (!decoder.decode(reader, symbol)) return false;
    const unsigned count = static_cast<uint8_t>(predictor.previousCount + symbol);
    if (count < 1 || count > 16) return false;
    predictor.previousCount = static_cast<int16_t>(count);
    if (!decoder.decode(reader, symbol)) return false;
    const int32_t dc = static_cast<uint8_t>(predictor.previousDc + symbol);
    predictor.previousDc = static_cast<int16_t>(dc);

    int32_t quantised[16] = {dc};
    for (unsigned k = 1; k < count; ++k) {
        if (!decoder.decode(reader, symbol)) return false;
        quantised[k] = static_cast<int8_t>(symbol);
    }
    // coefficient[v][h], each at the centre of its quantisation step.
    int32_t coefficient[4][4];
    for (unsigned v = 0; v < 4; ++v)
        for (unsigned h = 0; h < 4; ++h) {
            const unsigned k = kScanPosition[v][h];
            coefficient[v][h] = quantised[k] * (int32_t{1} << quant.shift[k]);
        }
    // Columns first (over v), then rows (over h); divide by 16, rounding.
    int32_t columns[4][4];  // [r][h]
    for (unsigned h = 0; h < 4; ++h) {
        const int32_t in[4] = {coefficient[0][h], coefficient[1][h], coefficient[2][h], coefficient[3][h]};
        int32_t out[4];
        inverseRows(in, out);
        for (unsigned r = 0; r < 4; ++r) columns[r][h] = out[r];
    }
    for (unsigned r = 0; r < 4; ++r) {
        int32_t out[4];
        inverseRows(columns[r], out);
        for (unsigned c = 0; c < 4; ++c) samples[4 * r + c] = (out[c] + 8) >> 4;
    }
    return true;
}

}  // namespace zv::decode
