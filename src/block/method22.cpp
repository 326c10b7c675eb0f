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
// State: tables constexpr; writer, predictors and planes on the stack. The
// work area's method state is not needed.
#include "block/method22.h"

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

// Codes the macroblocks from column x to the band's end one by one.
template <class Layout>
void encodeMacroblocks(BitWriter& writer, const ColourQuant& quant, const ColourBand& band, uint32_t x,
                       BlockPredictor (&predictors)[4]) {
    BlockCoder coder{kCategoryTable, writer, quant.table};
    int16_t red[64], blue[64], luma[64];
    int16_t blocks[6][16];
    for (; x < band.width; x += kBand) {
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        convertPixels<Layout, kBand>(band.rows, x, columns, red, blue, luma);
        halvePlane(red, blocks[0]);
        halvePlane(blue, blocks[1]);
        quadrant(luma, 0, 0, blocks[2]);
        quadrant(luma, 0, 4, blocks[3]);
        quadrant(luma, 4, 0, blocks[4]);
        quadrant(luma, 4, 4, blocks[5]);
        for (unsigned b = 0; b < 6; ++b) encodeBlock(blocks[b], predictors[kComponentOf[b]], coder);
    }
}

template <class Layout>
void encodeBandExact(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockPredictor predictors[4];
    encodeMacroblocks<Layout>(writer, quant, band, 0, predictors);
}

#if ZV_SIMD_SSE2

// Eight macroblocks (64 columns) at a time, each of the six blocks of a
// macroblock in its own batch, eight of one colour straight from their
// first pixel; the last 0..7 macroblocks one by one.
template <class Layout>
void encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockPredictor predictors[4];
    BlockBatch batch[6];
    CodedBatch coded[6];
    static_assert(sizeof batch + sizeof coded <= 4096, "the vector path keeps a small, fixed amount of stack");
    const auto store = [&](unsigned b, unsigned element, __m128i value) {
        _mm_store_si128(reinterpret_cast<__m128i*>(batch[b].samples[element]), value);
    };
    const __m128i two = _mm_set1_epi16(2);
    BitWriter local = writer;  // kept in registers; stores cannot alias it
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
        for (unsigned i = 0; i < 4; ++i) {  // row pairs 2i, 2i + 1
            ColumnPlanes half[2][2];        // [row of the pair][columns 0-3, 4-7 of each macroblock]
            for (unsigned d = 0; d < 2; ++d) {
                const unsigned r = 2 * i + d;
                gatherColumns<Layout>(band.rows[r], x, kBand, half[d][0]);
                gatherColumns<Layout>(band.rows[r], x + 4, kBand, half[d][1]);
                const unsigned lumaBatch = r < 4 ? 2 : 4;
                for (unsigned side = 0; side < 2; ++side)
                    for (unsigned c = 0; c < 4; ++c) store(lumaBatch + side, 4 * (r % 4) + c, half[d][side].luma[c]);
            }
            // (sum of the 2 x 2 samples at columns c, c + 1 of both rows + 2) >> 2
            const auto halved = [&](const __m128i (&upper)[4], const __m128i (&lower)[4], unsigned c) {
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(upper[c], upper[c + 1]),
                                                  _mm_add_epi16(lower[c], lower[c + 1]));
                return _mm_srai_epi16(_mm_add_epi16(sum, two), 2);
            };
            for (unsigned j = 0; j < 4; ++j) {
                const unsigned side = j / 2, c = 2 * (j % 2);
                store(0, 4 * i + j, halved(half[0][side].redDifference, half[1][side].redDifference, c));
                store(1, 4 * i + j, halved(half[0][side].blueDifference, half[1][side].blueDifference, c));
            }
        }
        for (unsigned b = 0; b < 6; ++b) transformBatch(batch[b], quant.batch, coded[b]);
        for (unsigned lane = 0; lane < 8; ++lane)
            for (unsigned b = 0; b < 6; ++b)
                putBlockFast(local, kCategoryBatchCodes, coded[b], lane, predictors[kComponentOf[b]]);
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    writer = local;
    encodeMacroblocks<Layout>(writer, quant, band, x, predictors);
}

#endif

template <class Layout>
void encodeBand([[maybe_unused]] bool fast, BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
#if ZV_SIMD_SSE2
    if (fast) {
        encodeBandFast<Layout>(writer, quant, band);
        return;
    }
#endif
    encodeBandExact<Layout>(writer, quant, band);
}

constexpr ColourQuant kQuant[kMaxVariant + 1] = {
    {kMethod22Quant[0], kMethod22BatchQuant[0]},
    {kMethod22Quant[1], kMethod22BatchQuant[1]},
    {kMethod22Quant[2], kMethod22BatchQuant[2]},
};

}  // namespace

void encodeMethod22Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, uint32_t variant, bool fast,
                        BitWriter& writer, const ColourBand& band) {
    withPixelLayout(bitsPerPixel, mirrored, swapped,
                    [&](auto layout) { encodeBand<decltype(layout)>(fast, writer, kQuant[variant], band); });
}

int32_t compressMethod22(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return 0;
    if (h.variant > kMaxVariant) return 0;
    const ColourQuant& quant = kQuant[h.variant];
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod22Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast, writer, quant, band);
        });
    });
}

}  // namespace zv
