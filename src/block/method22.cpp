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

#include <cassert>

#include "core/encoders.h"
#include "block/colour_planes.h"
#include "block/quant_tables.h"
#include "huffman/code_table.h"
#include "core/simd.h"

namespace zv {
namespace {

// How far ahead of the batch being coded its rows are prefetched, in bytes.
constexpr uint32_t kPrefetchAhead = 128;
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

// The eight rows of eight macroblocks (64 columns from x) into the six
// batches.
template <class Layout>
void gatherMacroblocks(const ColourBand& band, uint32_t x, BlockBatch* const (&batch)[6]) {
    const auto store = [&](unsigned b, unsigned element, __m128i value) {
        _mm_store_si128(reinterpret_cast<__m128i*>(batch[b]->values[element]), value);
    };
    const __m128i two = _mm_set1_epi16(2);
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
}

#if ZV_SIMD_X86_DISPATCH

// gatherMacroblocks and the six transforms with AVX2: two rows per gather,
// an even row in the low halves and the odd row below in the high halves,
// so the colour-difference pair sums of the two meet in one vector; the
// batches transformed in pairs.
template <class Layout>
[[gnu::noinline]] ZV_TARGET_AVX2 void gatherAndTransformAvx2(const ColourBand& band, uint32_t x, BlockBatch* const (&batch)[6],
                                           const BatchQuant& quant) {
    const __m128i two = _mm_set1_epi16(2);
    for (unsigned r = 0; r < kBand; r += 2) {
        for (unsigned side = 0; side < 2; ++side) {  // columns 0-3, 4-7 of each macroblock
            ColumnPlanePairs planes;
            gatherColumnPairs<Layout>(band.rows[r], band.rows[r + 1], x + 4 * side, kBand, planes);
            BlockBatch& luma = *batch[(r < 4 ? 2 : 4) + side];
            for (unsigned c = 0; c < 4; ++c) {
                _mm_store_si128(reinterpret_cast<__m128i*>(luma.values[4 * (r % 4) + c]),
                                _mm256_castsi256_si128(planes.luma[c]));
                _mm_store_si128(reinterpret_cast<__m128i*>(luma.values[4 * (r % 4) + 4 + c]),
                                _mm256_extracti128_si256(planes.luma[c], 1));
            }
            for (unsigned pair = 0; pair < 2; ++pair) {
                const unsigned j = 2 * side + pair, c = 2 * pair, element = 4 * (r / 2) + j;
                const __m256i sums[2] = {_mm256_add_epi16(planes.redDifference[c], planes.redDifference[c + 1]),
                                         _mm256_add_epi16(planes.blueDifference[c], planes.blueDifference[c + 1])};
                for (unsigned plane = 0; plane < 2; ++plane) {
                    const __m128i square =
                        _mm_add_epi16(_mm256_castsi256_si128(sums[plane]), _mm256_extracti128_si256(sums[plane], 1));
                    _mm_store_si128(reinterpret_cast<__m128i*>(batch[plane]->values[element]),
                                    _mm_srai_epi16(_mm_add_epi16(square, two), 2));
                }
            }
        }
    }
    for (unsigned b = 0; b < 6; b += 2) transformBatchPair(*batch[b], *batch[b + 1], quant);
}

#endif

// The last macroblocks of the band (fewer than 64 columns, the edge
// macroblock included) one lane each, converted and halved one by one;
// unused lanes hold zeros. Returns the number of macroblocks. Not inlined:
// its planes leave the stack before the blocks are coded.
template <class Layout>
[[gnu::noinline]] unsigned gatherLastMacroblocks(const ColourBand& band, uint32_t x, BlockBatch* const (&batch)[6]) {
    unsigned lanes = 0;
    for (; x < band.width; x += kBand, ++lanes) {
        assert(lanes < 8);
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        int16_t red[64], blue[64], luma[64];
        int16_t blocks[6][16];
        convertPixels<Layout, kBand>(band.rows, x, columns, red, blue, luma);
        halvePlane(red, blocks[0]);
        halvePlane(blue, blocks[1]);
        for (unsigned b = 0; b < 4; ++b) quadrant(luma, 4 * (b / 2), 4 * (b % 2), blocks[2 + b]);
        for (unsigned b = 0; b < 6; ++b)
            for (unsigned e = 0; e < 16; ++e) batch[b]->values[e][lanes] = blocks[b][e];
    }
    for (BlockBatch* b : batch)
        for (auto& element : b->values)
            for (unsigned lane = lanes; lane < 8; ++lane) element[lane] = 0;
    return lanes;
}

// Eight macroblocks (64 columns) at a time, each of the six blocks of a
// macroblock in its own batch, eight of one colour straight from their
// first pixel, then the last macroblocks of the band as one partial batch.
// Codes the whole band.
template <class Layout, BandPath Path>
[[gnu::always_inline]] inline void encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                                                  Method22Batches& batches) {
    // Four batches in the work area, the other two here.
    BlockBatch local2[2];
    BlockBatch* const batch[6] = {&batches.batch[0], &batches.batch[1], &batches.batch[2],
                                  &batches.batch[3], &local2[0],        &local2[1]};
    FastRunWriter local(writer);  // kept in registers; stores cannot alias it
    // Local predictors: the batches' stores cannot alias them either.
    BlockPredictor predictors[4];
    // The first `lanes` macroblocks of the batches, in order; colour-
    // difference blocks mostly end by position 7, luma blocks run long.
    const auto putMacroblocks = [&](unsigned lanes) {
        for (unsigned lane = 0; lane < lanes; ++lane) {
            putBlockFast<BlockReach::kUpTo7>(local, kCategoryBatchCodes, *batch[0], lane, predictors[0]);
            putBlockFast<BlockReach::kUpTo7>(local, kCategoryBatchCodes, *batch[1], lane, predictors[1]);
            for (unsigned b = 2; b < 6; ++b)
                putBlockFast(local, kCategoryBatchCodes, *batch[b], lane, predictors[kComponentOf[b]]);
        }
    };
    uint32_t x = 0;
    for (; x + 8 * kBand <= band.width; x += 8 * kBand) {
        prefetchRows<Layout>(band.rows, kBand, x, kPrefetchAhead, 8 * kBand);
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
#if ZV_SIMD_X86_DISPATCH
        if constexpr (Path == BandPath::kVectorAvx2) {
            gatherAndTransformAvx2<Layout>(band, x, batch, quant.batch);
        } else
#endif
        {
            gatherMacroblocks<Layout>(band, x, batch);
            for (unsigned b = 0; b < 6; ++b) transformBatch(*batch[b], quant.batch);
        }
        putMacroblocks(8);
    }
    if (x < band.width) {
        const unsigned lanes = gatherLastMacroblocks<Layout>(band, x, batch);
        for (BlockBatch* b : batch) transformBatch(*b, quant.batch);
        putMacroblocks(lanes);
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    local.finish(writer);
}

#if ZV_SIMD_X86_DISPATCH

// The AVX2 band coder, the whole of it compiled for AVX2 and BMI2 (the
// puts' variable shifts without the count register).
template <class Layout>
ZV_TARGET_AVX2 void encodeBandAvx2(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                                   Method22Batches& batches) {
    encodeBandFast<Layout, BandPath::kVectorAvx2>(writer, quant, band, batches);
}

#endif

#endif

template <class Layout>
void encodeBand([[maybe_unused]] BandPath path, BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                [[maybe_unused]] Method22Batches& batches) {
#if ZV_SIMD_X86_DISPATCH
    if (path == BandPath::kVectorAvx2) return encodeBandAvx2<Layout>(writer, quant, band, batches);
#endif
#if ZV_SIMD_SSE2
    if (path == BandPath::kVector) return encodeBandFast<Layout, BandPath::kVector>(writer, quant, band, batches);
#endif
    BlockPredictor predictors[4];
    encodeMacroblocks<Layout>(writer, quant, band, 0, predictors);
}

constexpr ColourQuant kQuant[kMaxVariant + 1] = {
    {kMethod22Quant[0], kMethod22BatchQuant[0]},
    {kMethod22Quant[1], kMethod22BatchQuant[1]},
    {kMethod22Quant[2], kMethod22BatchQuant[2]},
};

}  // namespace

void encodeMethod22Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, uint32_t variant, BandPath path,
                        BitWriter& writer, const ColourBand& band, Method22Batches& batches) {
    assert(path != BandPath::kVectorAvx2 || detectCpuFeatures().avx2);
    withPixelLayout(bitsPerPixel, mirrored, swapped,
                    [&](auto layout) { encodeBand<decltype(layout)>(path, writer, kQuant[variant], band, batches); });
}

int32_t compressMethod22(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return 0;
    if (h.variant > kMaxVariant) return 0;
    const ColourQuant& quant = kQuant[h.variant];
    Method22Batches& batches = workAreaScratch<Method22Batches>(call);
    const BandPath vector = vectorBandPath();
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod22Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast ? vector : BandPath::kExact, writer, quant, band, batches);
        });
    });
}

}  // namespace zv
