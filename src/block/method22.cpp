// Method 22: lossy 24/32-bit colour in bands of 8 rows, cut into 8 x 8
// macroblocks whose colour-difference planes are halved in both directions
// (band records: colour_bands.h).
//
// Band bit stream, per macroblock from left to right (the edge macroblock,
// which repeats its last column, last):
//
//   block(halved redDifference)    component 0
//   block(halved blueDifference)   component 1
//   block(luma rows 0-3, cols 0-3) component 2
//   block(luma rows 0-3, cols 4-7) component 2
//   block(luma rows 4-7, cols 0-3) component 3
//   block(luma rows 4-7, cols 4-7) component 3
//
// A halved sample is (sum of its 2 x 2 samples + 2) >> 2. Blocks are coded
// with kCategoryTable, predictors per component from 0 in every band.
// Variants 0..2 shift every coefficient but the DC `variant` bits further;
// 3 and above are refused. Mirrored rows are read from their last pixel.
//
// State: tables constexpr; writer, predictors and the planes of one
// macroblock on the stack; four of the fast coder's six batches in the work
// area's method state (all it holds), the other two on the stack.
#include "block/method22.h"

#include <algorithm>
#include <iterator>

#include "core/encoders.h"
#include "block/colour_planes.h"
#include "block/quant_tables.h"
#include "huffman/code_table.h"
#include "core/simd.h"

namespace zv {
namespace {

constexpr unsigned kBand = 8;
constexpr unsigned kMaxVariant = 2;
// Component of each of the six blocks of a macroblock, in coding order.
constexpr unsigned kComponentOf[6] = {0, 1, 2, 2, 3, 3};

// Halves an 8 x 8 plane into a 4 x 4 block.
void halvePlane(const int16_t (&plane)[64], int16_t (&block)[16]) {
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j) {
            const int16_t* p = plane + 16 * i + 2 * j;
            block[4 * i + j] = static_cast<int16_t>((p[0] + p[1] + p[8] + p[9] + 2) >> 2);
        }
}

// Copies the 4 x 4 quadrant at (top, left) of an 8 x 8 plane.
void quadrant(const int16_t (&plane)[64], unsigned top, unsigned left, int16_t (&block)[16]) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) block[4 * r + c] = plane[8 * (top + r) + left + c];
}

// Codes the macroblocks from column x to the band's end one by one, each
// block formed just before it is coded.
template <class Layout>
void encodeMacroblocks(BitWriter& writer, const ColourQuant& quant, const ColourBand& band, uint32_t x,
                       BlockPredictor (&predictors)[4]) {
    BlockCoder coder{kCategoryTable, writer, quant.table};
    int16_t red[64], blue[64], luma[64];
    int16_t block[16];
    for (; x < band.width; x += kBand) {
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        convertPixels<Layout, kBand>(band.rows, x, columns, red, blue, luma);
        halvePlane(red, block);
        encodeBlock(block, predictors[0], coder);
        halvePlane(blue, block);
        encodeBlock(block, predictors[1], coder);
        for (unsigned b = 0; b < 4; ++b) {
            quadrant(luma, 4 * (b / 2), 4 * (b % 2), block);
            encodeBlock(block, predictors[kComponentOf[2 + b]], coder);
        }
    }
}

#if ZV_SIMD_SSE2

// Eight macroblocks (64 columns) at a time, each of the six blocks of a
// macroblock in its own batch, eight of one colour straight from their
// first pixel. Returns the column where it stopped: the last 0..7
// macroblocks are left to encodeMacroblocks.
template <class Layout>
uint32_t encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                        BlockPredictor (&bandPredictors)[4], Method22Batches& batches) {
    // Four batches in the work area, the other two here.
    BlockBatch local2[2];
    BlockBatch* const batch[6] = {&batches.batch[0], &batches.batch[1], &batches.batch[2],
                                  &batches.batch[3], &local2[0],        &local2[1]};
    const auto store = [&](unsigned b, unsigned element, __m128i value) {
        _mm_store_si128(reinterpret_cast<__m128i*>(batch[b]->values[element]), value);
    };
    const __m128i two = _mm_set1_epi16(2);
    BitWriter local = writer;  // kept in registers; stores cannot alias it
    // Local predictors: the batches' stores cannot alias them either.
    BlockPredictor predictors[4];
    std::copy(std::begin(bandPredictors), std::end(bandPredictors), predictors);
    uint32_t x = 0;
    for (; x + 8 * kBand <= band.width; x += 8 * kBand) {
        if (uniformPixels<Layout>(band.rows, kBand, x, 8 * kBand)) {
            // Eight flat macroblocks of one colour: in the first, each
            // component codes its first block and repeats it; the other
            // seven macroblocks repeat all six.
            const ColourSample s = convertPixel<Layout>(band.rows[0] + Layout::offset(x));
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.redDifference, predictors[0]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.blueDifference, predictors[1]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[2]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 1);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[3]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 1 + 7 * 6);
            continue;
        }
        // Row by row: luma goes straight to its quadrant batch; each
        // colour-difference row is summed in horizontal pairs, and the sums of
        // an even row wait for those of the odd row below to be halved:
        // (sum of the 2 x 2 samples + 2) >> 2.
        __m128i upper[2][4];  // [plane][j]: pair sums of halved column j of the even row
        for (unsigned r = 0; r < kBand; ++r) {
            for (unsigned side = 0; side < 2; ++side) {  // columns 0-3, 4-7 of each macroblock
                ColumnPlanes planes;
                gatherColumns<Layout>(band.rows[r], x + 4 * side, kBand, planes);
                const unsigned lumaBatch = (r < 4 ? 2 : 4) + side;
                for (unsigned c = 0; c < 4; ++c) store(lumaBatch, 4 * (r % 4) + c, planes.luma[c]);
                for (unsigned pair = 0; pair < 2; ++pair) {
                    const unsigned j = 2 * side + pair, c = 2 * pair;
                    const __m128i red = _mm_add_epi16(planes.redDifference[c], planes.redDifference[c + 1]);
                    const __m128i blue = _mm_add_epi16(planes.blueDifference[c], planes.blueDifference[c + 1]);
                    if (r % 2 == 0) {
                        upper[0][j] = red;
                        upper[1][j] = blue;
                    } else {
                        const unsigned element = 4 * (r / 2) + j;
                        store(0, element, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(upper[0][j], red), two), 2));
                        store(1, element, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(upper[1][j], blue), two), 2));
                    }
                }
            }
        }
        for (unsigned b = 0; b < 6; ++b) transformBatch(*batch[b], quant.batch);
        // Colour-difference blocks mostly end by position 7, luma blocks run long.
        for (unsigned lane = 0; lane < 8; ++lane) {
            putBlockFast<BlockReach::kUpTo7>(local, kCategoryBatchCodes, *batch[0], lane, predictors[0]);
            putBlockFast<BlockReach::kUpTo7>(local, kCategoryBatchCodes, *batch[1], lane, predictors[1]);
            for (unsigned b = 2; b < 6; ++b)
                putBlockFast(local, kCategoryBatchCodes, *batch[b], lane, predictors[kComponentOf[b]]);
        }
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    writer = local;
    std::copy(std::begin(predictors), std::end(predictors), bandPredictors);
    return x;
}

#endif

template <class Layout>
void encodeBand([[maybe_unused]] bool fast, BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                [[maybe_unused]] Method22Batches& batches) {
    BlockPredictor predictors[4];
    uint32_t x = 0;
#if ZV_SIMD_SSE2
    // The last 0..7 macroblocks go one by one, after the vector coder's
    // frame is gone.
    if (fast) x = encodeBandFast<Layout>(writer, quant, band, predictors, batches);
#endif
    encodeMacroblocks<Layout>(writer, quant, band, x, predictors);
}

constexpr ColourQuant kQuant[kMaxVariant + 1] = {
    {kMethod22Quant[0], kMethod22BatchQuant[0]},
    {kMethod22Quant[1], kMethod22BatchQuant[1]},
    {kMethod22Quant[2], kMethod22BatchQuant[2]},
};

}  // namespace

void encodeMethod22Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, uint32_t variant, bool fast,
                        BitWriter& writer, const ColourBand& band, Method22Batches& batches) {
    withPixelLayout(bitsPerPixel, mirrored, swapped,
                    [&](auto layout) { encodeBand<decltype(layout)>(fast, writer, kQuant[variant], band, batches); });
}

int32_t compressMethod22(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return 0;
    if (h.variant > kMaxVariant) return 0;
    const ColourQuant& quant = kQuant[h.variant];
    Method22Batches& batches = workAreaScratch<Method22Batches>(call);
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod22Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast, writer, quant, band, batches);
        });
    });
}

}  // namespace zv
