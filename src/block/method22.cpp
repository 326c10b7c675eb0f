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
// macroblock on the stack; the fast coder's three batches in the work area's
// method state.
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

// Codes the band's macroblocks one by one, each block formed just before
// it is coded. Not inlined: its planes stay off the vector coder's frame.
template <class Layout>
[[gnu::noinline]] void encodeMacroblocks(BitWriter& writer, const ColourQuant& quant, const ColourBand& band) {
    BlockCoder coder{kCategoryTable, writer, quant.table};
    BlockPredictor predictors[4];
    int16_t red[64], blue[64], luma[64];
    int16_t block[16];
    for (uint32_t x = 0; x < band.width; x += kBand) {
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

// The batches of four macroblocks (32 columns): in the colour batch lane m
// holds macroblock m's halved red differences and lane 4 + m its halved
// blue differences; in each luma batch (rows 0-3, rows 4-7) lane m holds
// macroblock m's left quadrant and lane 4 + m its right one. So a gather of
// kHalvesOfAreas lanes puts a luma row straight into its batch, and the
// halved colour differences of both sides of four macroblocks meet in one
// vector, lanes 0-3 the left side.
enum : unsigned { kColourBatch, kUpperLumaBatch, kLowerLumaBatch };

// (a + b + 2) >> 2 on each lane: the halved sample of two rows' pair sums.
inline __m128i halvedSamples(__m128i upperPairs, __m128i lowerPairs) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(upperPairs, lowerPairs), _mm_set1_epi16(2)), 2);
}

// Stores halved column j and 2 + j (left and right side, lanes 0-3 and 4-7
// of both vectors) of halved row i into the colour batch, red in lanes 0-3
// and blue in lanes 4-7.
inline void storeHalved(BlockBatch& colour, unsigned i, unsigned j, __m128i red, __m128i blue) {
    _mm_store_si128(reinterpret_cast<__m128i*>(colour.values[4 * i + j]), _mm_unpacklo_epi64(red, blue));
    _mm_store_si128(reinterpret_cast<__m128i*>(colour.values[4 * i + 2 + j]), _mm_unpackhi_epi64(red, blue));
}

// The eight rows of four macroblocks (32 columns from x) into the three
// batches. Row by row: luma goes straight to its batch; each colour-
// difference row is summed in horizontal pairs, and the sums of an even row
// wait for those of the odd row below to be halved.
template <class Layout>
void gatherMacroblocks(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3]) {
    __m128i upper[2][2] = {};  // [plane][pair]: pair sums of the even row
    for (unsigned r = 0; r < kBand; ++r) {
        ColumnPlanes planes;
        gatherColumns<Layout>(band.rows[r], x, kHalvesOfAreas, planes);
        BlockBatch& luma = batch[r < 4 ? kUpperLumaBatch : kLowerLumaBatch];
        for (unsigned c = 0; c < 4; ++c)
            _mm_store_si128(reinterpret_cast<__m128i*>(luma.values[4 * (r % 4) + c]), planes.luma[c]);
        for (unsigned pair = 0; pair < 2; ++pair) {
            const unsigned c = 2 * pair;
            const __m128i red = _mm_add_epi16(planes.redDifference[c], planes.redDifference[c + 1]);
            const __m128i blue = _mm_add_epi16(planes.blueDifference[c], planes.blueDifference[c + 1]);
            if (r % 2 == 0) {
                upper[0][pair] = red;
                upper[1][pair] = blue;
            } else {
                storeHalved(batch[kColourBatch], r / 2, pair, halvedSamples(upper[0][pair], red),
                            halvedSamples(upper[1][pair], blue));
            }
        }
    }
}

#if ZV_SIMD_X86_DISPATCH

// gatherMacroblocks and the three transforms with AVX2: two rows per gather,
// an even row in the low halves and the odd row below in the high halves,
// so the colour-difference pair sums of the two meet in one vector; the two
// luma batches transformed as a pair.
template <class Layout>
[[gnu::noinline]] ZV_TARGET_AVX2 void gatherAndTransformAvx2(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3],
                                                             const BatchQuant& quant) {
    for (unsigned r = 0; r < kBand; r += 2) {
        ColumnPlanePairs planes;
        gatherColumnPairs<Layout>(band.rows[r], band.rows[r + 1], x, kHalvesOfAreas, planes);
        BlockBatch& luma = batch[r < 4 ? kUpperLumaBatch : kLowerLumaBatch];
        for (unsigned c = 0; c < 4; ++c) {
            _mm_store_si128(reinterpret_cast<__m128i*>(luma.values[4 * (r % 4) + c]),
                            _mm256_castsi256_si128(planes.luma[c]));
            _mm_store_si128(reinterpret_cast<__m128i*>(luma.values[4 * (r % 4) + 4 + c]),
                            _mm256_extracti128_si256(planes.luma[c], 1));
        }
        for (unsigned pair = 0; pair < 2; ++pair) {
            const unsigned c = 2 * pair;
            const __m256i red = _mm256_add_epi16(planes.redDifference[c], planes.redDifference[c + 1]);
            const __m256i blue = _mm256_add_epi16(planes.blueDifference[c], planes.blueDifference[c + 1]);
            storeHalved(batch[kColourBatch], r / 2, pair,
                        halvedSamples(_mm256_castsi256_si128(red), _mm256_extracti128_si256(red, 1)),
                        halvedSamples(_mm256_castsi256_si128(blue), _mm256_extracti128_si256(blue, 1)));
        }
    }
    transformBatchPair<BatchForm::kPairs>(batch[kUpperLumaBatch], batch[kLowerLumaBatch], quant);
    transformBatch<BatchForm::kPairs>(batch[kColourBatch], quant);
}

#endif

// The last macroblocks of the band (fewer than 32 columns, the edge
// macroblock included) in the lanes of gatherMacroblocks, each sample
// converted straight into its lane (a colour-difference pixel twice, once
// for its halved sample); unused lanes hold zeros. Returns the number of
// macroblocks. No planes on the stack: this runs below the band coder's
// frame.
template <class Layout>
[[gnu::noinline]] unsigned gatherLastMacroblocks(const ColourBand& band, uint32_t x, BlockBatch (&batch)[3]) {
    for (BlockBatch& b : batch)
        for (auto& element : b.values)
            for (int16_t& sample : element) sample = 0;
    unsigned m = 0;
    for (; x < band.width; x += kBand, ++m) {
        assert(m < 4);
        // Columns past the band's end repeat its last one.
        const unsigned last = band.width - x < kBand ? band.width - x - 1 : kBand - 1;
        for (unsigned r = 0; r < kBand; ++r)
            for (unsigned c = 0; c < kBand; ++c) {
                const ColourSample s = convertPixel<Layout>(band.rows[r] + Layout::offset(x + (c < last ? c : last)));
                batch[r < 4 ? kUpperLumaBatch : kLowerLumaBatch].values[4 * (r % 4) + c % 4][m + 4 * (c / 4)] =
                    s.luma;
            }
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                int red = 0, blue = 0;
                for (unsigned r = 2 * i; r < 2 * i + 2; ++r)
                    for (unsigned c = 2 * j; c < 2 * j + 2; ++c) {
                        const ColourSample s =
                            convertPixel<Layout>(band.rows[r] + Layout::offset(x + (c < last ? c : last)));
                        red += s.redDifference;
                        blue += s.blueDifference;
                    }
                batch[kColourBatch].values[4 * i + j][m] = static_cast<int16_t>((red + 2) >> 2);
                batch[kColourBatch].values[4 * i + j][4 + m] = static_cast<int16_t>((blue + 2) >> 2);
            }
    }
    return m;
}

// Four macroblocks (32 columns) at a time, four of one colour straight from
// their first pixel, then the last macroblocks of the band as one partial
// group. Codes the whole band. The three batches live in the work area.
template <class Layout, BandPath Path>
[[gnu::always_inline]] inline void encodeBandFast(BitWriter& writer, const ColourQuant& quant, const ColourBand& band,
                                                  Method22Batches& batches) {
    BlockBatch (&batch)[3] = batches.batch;
    FastRunWriter local(writer);  // kept in registers; stores cannot alias it
    // Local predictors: the batches' stores cannot alias them either.
    BlockPredictor predictors[4];
    // The first `count` macroblocks of the batches, in order; colour-
    // difference blocks mostly end by position 7, luma blocks run long.
    constexpr BlockTail kTail = BlockTail::kOneRunWhenShort;
    // MayStart for the band's first batch, whose first blocks start their
    // components.
    const auto putMacroblocksOf = [&]<bool MayStart>(unsigned count) {
        constexpr BlockReach kColour = BlockReach::kUpTo7, kLuma = BlockReach::kWholeBlock;
        for (unsigned m = 0; m < count; ++m) {
            putCategoryBlockFast<kColour, kTail, MayStart>(local, batch[kColourBatch], m, predictors[0]);
            putCategoryBlockFast<kColour, kTail, MayStart>(local, batch[kColourBatch], 4 + m, predictors[1]);
            putCategoryBlockFast<kLuma, kTail, MayStart>(local, batch[kUpperLumaBatch], m, predictors[2]);
            putCategoryBlockFast<kLuma, kTail, MayStart>(local, batch[kUpperLumaBatch], 4 + m, predictors[2]);
            putCategoryBlockFast<kLuma, kTail, MayStart>(local, batch[kLowerLumaBatch], m, predictors[3]);
            putCategoryBlockFast<kLuma, kTail, MayStart>(local, batch[kLowerLumaBatch], 4 + m, predictors[3]);
        }
    };
    bool first = true;
    const auto putMacroblocks = [&](unsigned count) {
        if (first) putMacroblocksOf.template operator()<true>(count);
        else putMacroblocksOf.template operator()<false>(count);
        first = false;
    };
    constexpr unsigned kGroup = 4 * kBand;  // columns of four macroblocks
    uint32_t x = 0;
    for (; x + kGroup <= band.width; x += kGroup) {
        prefetchRows<Layout>(band.rows, kBand, x, kPrefetchAhead, kGroup);
        if (uniformPixels<Layout>(band.rows, kBand, x, kGroup)) {
            // Four flat macroblocks of one colour: in the first, each
            // component codes its first block and repeats it; the other
            // three macroblocks repeat all six.
            const ColourSample s = convertPixel<Layout>(band.rows[0] + Layout::offset(x));
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.redDifference, predictors[0]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.blueDifference, predictors[1]);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[2]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 1);
            putFlatBlockFast(local, kCategoryBatchCodes, quant.table, s.luma, predictors[3]);
            putRepeatedFlatBlocksFast(local, kCategoryBatchCodes, 1 + 3 * 6);
            first = false;
            continue;
        }
#if ZV_SIMD_X86_DISPATCH
        if constexpr (Path == BandPath::kVectorAvx2) {
            gatherAndTransformAvx2<Layout>(band, x, batch, quant.batch);
        } else
#endif
        {
            gatherMacroblocks<Layout>(band, x, batch);
            for (BlockBatch& b : batch) transformBatch<BatchForm::kPairs>(b, quant.batch);
        }
        putMacroblocks(4);
    }
    if (x < band.width) {
        const unsigned count = gatherLastMacroblocks<Layout>(band, x, batch);
        for (BlockBatch& b : batch) transformBatch<BatchForm::kPairs>(b, quant.batch);
        putMacroblocks(count);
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
    encodeMacroblocks<Layout>(writer, quant, band);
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
    const BandPath vector = vectorBandPath(h);
    return withPixelLayout(h.bitsPerPixel, h.mirrored != 0, h.options == 1, [&](auto layout) {
        return compressColourBands(h, kMethod22Shape, [&](BitWriter& writer, const ColourBand& band, bool fast) {
            encodeBand<decltype(layout)>(fast ? vector : BandPath::kExact, writer, quant, band, batches);
        });
    });
}

}  // namespace zv
