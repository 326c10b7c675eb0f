#include "block/block_coder.h"

namespace zv {
namespace {

constexpr int16_t wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

}  // namespace

void transformBlock(int16_t (&block)[16], const QuantTable& quant) {
    // Row pass: each row's four sequency values, wrapped to 16 bits.
    int16_t rows[4][4];
    for (unsigned r = 0; r < 4; ++r) {
        const int16_t* x = block + 4 * r;
        const int16_t ab = wrap16(x[0] + x[1]), cd = wrap16(x[2] + x[3]);
        const int16_t amb = wrap16(x[0] - x[1]), cmd = wrap16(x[2] - x[3]);
        rows[r][0] = wrap16(ab + cd);
        rows[r][1] = wrap16(ab - cd);
        rows[r][2] = wrap16(amb - cmd);
        rows[r][3] = wrap16(amb + cmd);
    }
    // Column pass: pair sums wrap to 16 bits, the last stage does not.
    for (unsigned h = 0; h < 4; ++h) {
        const int16_t s01 = wrap16(rows[0][h] + rows[1][h]), s23 = wrap16(rows[2][h] + rows[3][h]);
        const int16_t d01 = wrap16(rows[0][h] - rows[1][h]), d23 = wrap16(rows[2][h] - rows[3][h]);
        const int32_t coefficient[4] = {s01 + s23, s01 - s23, d01 - d23, d01 + d23};
        for (unsigned v = 0; v < 4; ++v) {
            const unsigned k = kScanPosition[v][h];
            // Arithmetic shift of a signed 32-bit value: the floor.
            block[k] = wrap16((coefficient[v] + quant.round[k]) >> quant.shift[k]);
        }
    }
}

void encodeBlock(int16_t (&block)[16], BlockPredictor& predictor, BlockCoder& coder) {
    transformBlock(block, coder.quant);

    const int16_t dc = block[0];
    block[0] = wrap16(dc - predictor.previousDc);
    predictor.previousDc = dc;

    unsigned last = 15;
    while (last > 0 && block[last] == 0) --last;
    const unsigned count = last + 1;

    const auto put = [&](uint8_t symbol) {
        coder.writer.putBits(coder.table.codes[symbol], coder.table.lengths[symbol]);
    };
    put(static_cast<uint8_t>(count - static_cast<uint8_t>(predictor.previousCount)));
    predictor.previousCount = static_cast<int16_t>(count);
    // The DC difference is sent modulo 256, never clamped.
    put(static_cast<uint8_t>(block[0]));
    for (unsigned k = 1; k <= last; ++k) {
        const int16_t clamped = block[k] < -128 ? int16_t{-128} : block[k] > 127 ? int16_t{127} : block[k];
        block[k] = clamped;
        put(static_cast<uint8_t>(clamped));
    }
}

}  // namespace zv
