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
// State: tables constexpr; writer, predictors and the planes of one area on
// the stack; the fast coder's three batches in the work area's method state.
#include "block/method21.h"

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
constexpr unsigned kBand = 4;

// Codes the band's areas one by one. Not inlined: its planes stay off the
// vector coder's frame.
template <class Layout>
[[gnu::noinline]] void encodeAreas(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockCoder coder{kCategoryTable, writer, quant.table};
    BlockPredictor predictors[3];
    int16_t planes[3][16];
    for (uint32_t x = 0; x < band.width; x += kBand) {
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        convertPixels<Layout, kBand>(band.rows, x, columns, planes[0], planes[1], planes[2]);
        for (unsigned component = 0; component < 3; ++component)
            encodeBlock(planes[component], predictors[component], coder);
    }
}

#if ZV_SIMD_SSE2

// The four rows of eight areas (32 columns from x) into the three batches.
template <class Layout>
void gatherAreas(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3]) {
    for (unsigned r = 0; r < kBand; ++r) {
        ColumnPlanes planes;
        gatherColumns<Layout>(band.rows[r], x, kConsecutiveLanes, planes);
        for (unsigned c = 0; c < kBand; ++c) {
            const auto at = [&](unsigned component) {
                return reinterpret_cast<__m128i*>(batch[component].values[4 * r + c]);
            };
            _mm_store_si128(at(0), planes.redDifference[c]);
            _mm_store_si128(at(1), planes.blueDifference[c]);
            _mm_store_si128(at(2), planes.luma[c]);
        }
    }
}

#if ZV_SIMD_X86_DISPATCH

// gatherAreas and the three transforms with AVX2: two rows per gather, the
// two colour-difference batches in one transform.
template <class Layout>
[[gnu::noinline]] ZV_TARGET_AVX2 void gatherAndTransformAvx2(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3],
                                           const BatchQuant& quant) {
    for (unsigned r = 0; r < kBand; r += 2) {
        ColumnPlanePairs planes;
        gatherColumnPairs<Layout>(band.rows[r], band.rows[r + 1], x, kConsecutiveLanes, planes);
        for (unsigned c = 0; c < kBand; ++c) {
            const __m256i values[3] = {planes.redDifference[c], planes.blueDifference[c], planes.luma[c]};
            for (unsigned component = 0; component < 3; ++component) {
                BlockBatch& b = batch[component];
                _mm_store_si128(reinterpret_cast<__m128i*>(b.values[4 * r + c]), _mm256_castsi256_si128(values[component]));
                _mm_store_si128(reinterpret_cast<__m128i*>(b.values[4 * r + 4 + c]),
                                _mm256_extracti128_si256(values[component], 1));
            }
        }
    }
    transformBatchPair<BatchForm::kPairs>(batch[0], batch[1], quant);
    transformBatch<BatchForm::kPairs>(batch[2], quant);
}

#endif

// The last areas of the band (fewer than 32 columns, the edge area
// included) one lane each, converted one by one; unused lanes hold zeros.
// Returns the number of areas.
template <class Layout>
unsigned gatherLastAreas(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3]) {
    unsigned lanes = 0;
    for (; x < band.width; x += kBand, ++lanes) {
        assert(lanes < 8);
        const unsigned columns = band.width - x < kBand ? band.width - x : kBand;
        int16_t planes[3][16];
        convertPixels<Layout, kBand>(band.rows, x, columns, planes[0], planes[1], planes[2]);
        for (unsigned component = 0; component < 3; ++component)
            for (unsigned e = 0; e < 16; ++e) batch[component].values[e][lanes] = planes[component][e];
    }
    for (BlockBatch& b : batch)
        for (auto& element : b.values)
            for (unsigned lane = lanes; lane < 8; ++lane) element[lane] = 0;
    return lanes;
}

// Eight areas (32 columns) at a time, eight of one colour straight from
// their first pixel, then the last areas of the band as one partial batch.
// Codes the whole band.
template <class Layout, BandPath Path>
[[gnu::always_inline]] inline void encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                                                  Method21Batches& batches) {
    BlockBatch (&batch)[3] = batches.batch;
    FastRunWriter local(writer);  // kept in registers; stores cannot alias it
    // Local predictors: the batches' stores cannot alias them either.
    BlockPredictor predictors[3];
    // The first `lanes` areas of the batches, in order; colour-difference
    // blocks mostly end by position 7, luma blocks run long.
    // MayStart for the band's first batch, whose first blocks start their
    // components.
    const auto putAreasOf = [&]<bool MayStart>(unsigned lanes) {
        for (unsigned lane = 0; lane < lanes; ++lane) {
            putCategoryBlockFast<BlockReach::kUpTo7, BlockTail::kTwoRuns, MayStart>(local, batch[0], lane, predictors[0]);
            putCategoryBlockFast<BlockReach::kUpTo7, BlockTail::kTwoRuns, MayStart>(local, batch[1], lane, predictors[1]);
            putCategoryBlockFast<BlockReach::kWholeBlock, BlockTail::kTwoRuns, MayStart>(local, batch[2], lane,
                                                                                         predictors[2]);
        }
    };
    bool first = true;
    const auto putAreas = [&](unsigned lanes) {
        if (first) putAreasOf.template operator()<true>(lanes);
        else putAreasOf.template operator()<false>(lanes);
        first = false;
    };
    uint32_t x = 0;
    for (; x + 8 * kBand <= band.width; x += 8 * kBand) {
        prefetchRows<Layout>(band.rows, kBand, x, kPrefetchAhead, 8 * kBand);
        if (uniformPixels<Layout>(band.rows, kBand, x, 8 * kBand)) {
            // Eight flat areas of one colour: the first codes its three
            // blocks, the other seven repeat them.
            const ColourSample s = convertPixel<Layout>(band.rows[0] + Layout::offset(x));
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.redDifference, predictors[0]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.blueDifference, predictors[1]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[2]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 7 * 3);
            first = false;
            continue;
        }
#if ZV_SIMD_X86_DISPATCH
        if constexpr (Path == BandPath::kVectorAvx2) {
            gatherAndTransformAvx2<Layout>(band, x, batch, quant.batch);
        } else
#endif
        {
            gatherAreas<Layout>(band, x, batch);
            for (unsigned component = 0; component < 3; ++component)
                transformBatch<BatchForm::kPairs>(batch[component], quant.batch);
        }
        putAreas(8);
    }
    if (x < band.width) {
        const unsigned lanes = gatherLastAreas<Layout>(band, x, batch);
        for (BlockBatch& b : batch) transformBatch<BatchForm::kPairs>(b, quant.batch);
        putAreas(lanes);
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    local.finish(writer);
}

#if ZV_SIMD_X86_DISPATCH

// The AVX2 band coder, the whole of it compiled for AVX2 and BMI2 (the
// puts' variable shifts without the count register).
template <class Layout>
ZV_TARGET_AVX2 void encodeBandAvx2(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                                   Method21Batches& batches) {
    encodeBandFast<Layout, BandPath::kVectorAvx2>(writer, quant, band, batches);
}

#endif

#endif

template <class Layout>
void encodeBand([[maybe_unused]] BandPath path, BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                [[maybe_unused]] Method21Batches& batches) {
#if ZV_SIMD_X86_DISPATCH
    if (path == BandPath::kVectorAvx2) return encodeBandAvx2<Layout>(writer, quant, band, batches);
#endif
#if ZV_SIMD_SSE2
    if (path == BandPath::kVector) return encodeBandFast<Layout, BandPath::kVector>(writer, quant, band, batches);
#endif
    encodeAreas<Layout>(writer, quant, band);
}

constexpr ColourQuant kQuant{kMethod21Quant, kMethod21BatchQuant};

}  // namespace

void encodeMethod21Band(uint32_t bitsPerPixel, bool mirrored, bool swapped, BandPath path, BitWriter& writer,
                        const ColourBand& band, Method21Batches& batches) {
    assert(path != BandPath::kVectorAvx2 || detectCpuFeatures().avx2);
    withPixelLayout(bitsPerPixel, mirrored, swapped,
                    [&](auto layout) { encodeBand<decltype(layout)>(path, writer, kQuant, band, batches); });
}

int32_t compressMethod21(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return 0;
    Method21Batches& batches = workAreaScratch<Method21Batches>(call);
    const BandPath vector = vectorBandPath(h);
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod21Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast ? vector : BandPath::kExact, writer, kQuant, band, batches);
        });
    });
}

}  // namespace zv
