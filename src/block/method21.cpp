// Method 21: lossy 24/32-bit colour in bands of 4 rows at full colour
// resolution (band records: colour_bands.h).
//
// Band bit stream, per 4 x 4 pixel area from left to right (the edge area,
// which repeats its last column, last):
//
//   block(redDifference)  block(blueDifference)  block(luma)
//   component 0           component 1            component 2
//
// each block coded with kCategoryTable (block_coder.h), predictors per
// component from 0 at the start of every band. Mirrored rows are read from
// their last pixel, so areas run from the right end of the rows to the left.
// Every variant codes the same way.
//
// State: tables constexpr; writer, predictors and planes on the stack. The
// work area's method state is not needed.
#include "block/method21.h"

#include "core/encoders.h"
#include "block/colour_planes.h"
#include "block/quant_tables.h"
#include "huffman/code_table.h"
#include "core/simd.h"

namespace zv {
namespace {

constexpr unsigned kBand = 4;

// Codes the areas from column x to the band's end one by one.
template <class Layout>
void encodeAreas(BitWriter& writer, const ColourQuant& quant, const ColourBand& band, uint32_t x,
                 BlockPredictor (&predictors)[3]) {
    BlockCoder coder{kCategoryTable, writer, quant.table};
    int16_t planes[3][16];
    for (; x < band.width; x += kBand) {
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        convertPixels<Layout, kBand>(band.rows, x, columns, planes[0], planes[1], planes[2]);
        for (unsigned component = 0; component < 3; ++component)
            encodeBlock(planes[component], predictors[component], coder);
    }
}

template <class Layout>
void encodeBandExact(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockPredictor predictors[3];
    encodeAreas<Layout>(writer, quant, band, 0, predictors);
}

#if ZV_SIMD_SSE2

// Eight areas (32 columns) at a time, eight of one colour straight from
// their first pixel; the last 0..7 areas one by one.
template <class Layout>
void encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockPredictor predictors[3];
    BlockBatch batch[3];
    CodedBatch coded[3];
    BitWriter local = writer;  // kept in registers; stores cannot alias it
    uint32_t x = 0;
    for (; x + 8 * kBand <= band.width; x += 8 * kBand) {
        if (uniformPixels<Layout>(band.rows, kBand, x, 8 * kBand)) {
            // Eight flat areas of one colour: the first codes its three
            // blocks, the other seven repeat them.
            const ColourSample s = convertPixel<Layout>(band.rows[0] + Layout::offset(x));
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.redDifference, predictors[0]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.blueDifference, predictors[1]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[2]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 7 * 3);
            continue;
        }
        for (unsigned r = 0; r < kBand; ++r) {
            ColumnPlanes planes;
            gatherColumns<Layout>(band.rows[r], x, kBand, planes);
            for (unsigned c = 0; c < kBand; ++c) {
                const auto at = [&](unsigned component) {
                    return reinterpret_cast<__m128i*>(batch[component].samples[4 * r + c]);
                };
                _mm_store_si128(at(0), planes.redDifference[c]);
                _mm_store_si128(at(1), planes.blueDifference[c]);
                _mm_store_si128(at(2), planes.luma[c]);
            }
        }
        for (unsigned component = 0; component < 3; ++component)
            transformBatch(batch[component], quant.batch, coded[component]);
        for (unsigned lane = 0; lane < 8; ++lane)
            for (unsigned component = 0; component < 3; ++component)
                putBlockFast(local, kCategoryBatchCodes, coded[component], lane, predictors[component]);
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    writer = local;
    encodeAreas<Layout>(writer, quant, band, x, predictors);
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

constexpr ColourQuant kQuant{kMethod21Quant, kMethod21BatchQuant};

}  // namespace

void encodeMethod21Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, bool fast, BitWriter& writer,
                        const ColourBand& band) {
    withPixelLayout(bitsPerPixel, mirrored, swapped,
                    [&](auto layout) { encodeBand<decltype(layout)>(fast, writer, kQuant, band); });
}

int32_t compressMethod21(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return 0;
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod21Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast, writer, kQuant, band);
        });
    });
}

}  // namespace zv
