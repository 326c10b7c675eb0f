#include "block/block_batch.h"

#include <cassert>

#include "core/cpu_features.h"
#include "core/simd.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

namespace zv {

#if ZV_SIMD_SSE2
namespace {

// In the pair form, the pair rows j and j + 1 (j even) are written once the
// descending walk of the positions reaches the lowest of theirs, so that
// each coefficient's register is free soon after it is walked; kSymbolPairs
// for the other positions.
constexpr unsigned pairRowsFrom(unsigned k) {
    for (unsigned j = 0; j < kSymbolPairs; j += 2)
        if (kPairPositions[j][0] == k) return j;
    return kSymbolPairs;
}
static_assert(pairRowsFrom(1) == 0 && pairRowsFrom(4) == 2 && pairRowsFrom(8) == 4 && pairRowsFrom(12) == 6,
              "each pair of rows begins at its lowest position");

}  // namespace

template <BatchForm Form>
void transformBatch(BlockBatch& batch, const BatchQuant& quant) {
    // Every sample is loaded before the first symbol is stored over it.
    const auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };

    // Row pass, on all eight blocks at once.
    __m128i rows[4][4];
    for (unsigned r = 0; r < 4; ++r) {
        const __m128i a = load(batch.values[4 * r]), b = load(batch.values[4 * r + 1]);
        const __m128i c = load(batch.values[4 * r + 2]), d = load(batch.values[4 * r + 3]);
        const __m128i ab = _mm_add_epi16(a, b), cd = _mm_add_epi16(c, d);
        const __m128i amb = _mm_sub_epi16(a, b), cmd = _mm_sub_epi16(c, d);
        rows[r][0] = _mm_add_epi16(ab, cd);
        rows[r][1] = _mm_sub_epi16(ab, cd);
        rows[r][2] = _mm_sub_epi16(amb, cmd);
        rows[r][3] = _mm_add_epi16(amb, cmd);
    }

    // Column pass and quantisation: (coefficient + round) * 2^(16 - shift),
    // high half, is the arithmetic shift of the rounded coefficient.
    __m128i q[17];  // [kNoPosition]: zero, for the pair form
    for (unsigned h = 0; h < 4; ++h) {
        const __m128i s01 = _mm_add_epi16(rows[0][h], rows[1][h]), s23 = _mm_add_epi16(rows[2][h], rows[3][h]);
        const __m128i d01 = _mm_sub_epi16(rows[0][h], rows[1][h]), d23 = _mm_sub_epi16(rows[2][h], rows[3][h]);
        const __m128i coefficient[4] = {_mm_add_epi16(s01, s23), _mm_sub_epi16(s01, s23), _mm_sub_epi16(d01, d23),
                                        _mm_add_epi16(d01, d23)};
        for (unsigned v = 0; v < 4; ++v) {
            const unsigned k = kScanPosition[v][h];
            q[k] = _mm_mulhi_epi16(_mm_add_epi16(coefficient[v], load(quant.round[k])), load(quant.multiplier[k]));
        }
    }

    // Count: 16 minus the number of positions 15..1 above the last non-zero.
    // Those positions get kNoSymbol; the others their value clamped to
    // -128..127, as a byte.
    // In the pair form the positions past the count are left as they are:
    // their values are 0, whose code is all zero bits (see BatchForm).
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(-128), high = _mm_set1_epi16(127);
    const __m128i byteMask = _mm_set1_epi16(0xFF), noSymbol = _mm_set1_epi16(kNoSymbol);
    __m128i allZeroAbove = _mm_cmpeq_epi16(zero, zero);
    __m128i count = _mm_set1_epi16(16);
    q[kNoPosition] = zero;
#pragma GCC unroll 15
    for (unsigned k = 15; k >= 1; --k) {
        allZeroAbove = _mm_and_si128(allZeroAbove, _mm_cmpeq_epi16(q[k], zero));
        count = _mm_add_epi16(count, allZeroAbove);
        if constexpr (Form == BatchForm::kSymbols) {
            const __m128i clamped = _mm_and_si128(_mm_min_epi16(_mm_max_epi16(q[k], low), high), byteMask);
            _mm_store_si128(reinterpret_cast<__m128i*>(batch.values[k]),
                            _mm_or_si128(clamped, _mm_and_si128(allZeroAbove, noSymbol)));
        } else if (const unsigned j = pairRowsFrom(k); j < kSymbolPairs) {
            // Two pair rows from two packs, whose signed saturation is the
            // clamp: the first holds the rows' first positions, the second
            // their second positions, and the byte interleaves pair them.
            const __m128i firsts = _mm_packs_epi16(q[kPairPositions[j][0]], q[kPairPositions[j + 1][0]]);
            const __m128i seconds = _mm_packs_epi16(q[kPairPositions[j][1]], q[kPairPositions[j + 1][1]]);
            _mm_store_si128(reinterpret_cast<__m128i*>(batch.values[1 + j]), _mm_unpacklo_epi8(firsts, seconds));
            _mm_store_si128(reinterpret_cast<__m128i*>(batch.values[2 + j]), _mm_unpackhi_epi8(firsts, seconds));
        }
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(batch.counts), _mm_packus_epi16(count, count));
    _mm_store_si128(reinterpret_cast<__m128i*>(batch.values[0]), q[0]);  // the DC, 0..255
}

#endif

#if ZV_SIMD_X86_DISPATCH

// transformBatch on two batches at once, `a` in the low halves of the
// vectors and `b` in the high halves: the same steps, lane for lane.
namespace {

// (Helpers rather than lambdas: a lambda does not take its function's target.)
ZV_TARGET_AVX2 inline __m256i loadPair(const int16_t* a, const int16_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

ZV_TARGET_AVX2 inline __m256i loadBoth(const int16_t* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

ZV_TARGET_AVX2 inline void storePair(int16_t* a, int16_t* b, __m256i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
}

}  // namespace

template <BatchForm Form>
ZV_TARGET_AVX2 void transformBatchPair(BlockBatch& a, BlockBatch& b, const BatchQuant& quant) {
    __m256i rows[4][4];
    for (unsigned r = 0; r < 4; ++r) {
        __m256i e[4];
        for (unsigned c = 0; c < 4; ++c) e[c] = loadPair(a.values[4 * r + c], b.values[4 * r + c]);
        const __m256i pa = e[0], pb = e[1], pc = e[2], pd = e[3];
        const __m256i ab = _mm256_add_epi16(pa, pb), cd = _mm256_add_epi16(pc, pd);
        const __m256i amb = _mm256_sub_epi16(pa, pb), cmd = _mm256_sub_epi16(pc, pd);
        rows[r][0] = _mm256_add_epi16(ab, cd);
        rows[r][1] = _mm256_sub_epi16(ab, cd);
        rows[r][2] = _mm256_sub_epi16(amb, cmd);
        rows[r][3] = _mm256_add_epi16(amb, cmd);
    }
    __m256i q[17];
    for (unsigned h = 0; h < 4; ++h) {
        const __m256i s01 = _mm256_add_epi16(rows[0][h], rows[1][h]), s23 = _mm256_add_epi16(rows[2][h], rows[3][h]);
        const __m256i d01 = _mm256_sub_epi16(rows[0][h], rows[1][h]), d23 = _mm256_sub_epi16(rows[2][h], rows[3][h]);
        const __m256i coefficient[4] = {_mm256_add_epi16(s01, s23), _mm256_sub_epi16(s01, s23),
                                        _mm256_sub_epi16(d01, d23), _mm256_add_epi16(d01, d23)};
        for (unsigned v = 0; v < 4; ++v) {
            const unsigned k = kScanPosition[v][h];
            q[k] = _mm256_mulhi_epi16(_mm256_add_epi16(coefficient[v], loadBoth(quant.round[k])),
                                      loadBoth(quant.multiplier[k]));
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_set1_epi16(-128), high = _mm256_set1_epi16(127);
    const __m256i byteMask = _mm256_set1_epi16(0xFF), noSymbol = _mm256_set1_epi16(kNoSymbol);
    __m256i allZeroAbove = _mm256_cmpeq_epi16(zero, zero);
    __m256i count = _mm256_set1_epi16(16);
    q[kNoPosition] = zero;
#pragma GCC unroll 15
    for (unsigned k = 15; k >= 1; --k) {
        allZeroAbove = _mm256_and_si256(allZeroAbove, _mm256_cmpeq_epi16(q[k], zero));
        count = _mm256_add_epi16(count, allZeroAbove);
        if constexpr (Form == BatchForm::kSymbols) {
            const __m256i clamped = _mm256_and_si256(_mm256_min_epi16(_mm256_max_epi16(q[k], low), high), byteMask);
            storePair(a.values[k], b.values[k], _mm256_or_si256(clamped, _mm256_and_si256(allZeroAbove, noSymbol)));
        } else if (const unsigned j = pairRowsFrom(k); j < kSymbolPairs) {
            const __m256i firsts = _mm256_packs_epi16(q[kPairPositions[j][0]], q[kPairPositions[j + 1][0]]);
            const __m256i seconds = _mm256_packs_epi16(q[kPairPositions[j][1]], q[kPairPositions[j + 1][1]]);
            storePair(a.values[1 + j], b.values[1 + j], _mm256_unpacklo_epi8(firsts, seconds));
            storePair(a.values[2 + j], b.values[2 + j], _mm256_unpackhi_epi8(firsts, seconds));
        }
    }
    const __m256i counts = _mm256_packus_epi16(count, count);  // per half: the eight counts, twice
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.counts), _mm256_castsi256_si128(counts));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b.counts), _mm256_extracti128_si256(counts, 1));
    storePair(a.values[0], b.values[0], q[0]);
}

#endif

#if !ZV_SIMD_SSE2

// Portable form: the plain transform per block.
template <BatchForm Form>
void transformBatch(BlockBatch& batch, const BatchQuant& quant) {
    assert(batchSamplesInDomain(batch));
    for (unsigned lane = 0; lane < 8; ++lane) {
        int16_t block[16];
        for (unsigned e = 0; e < 16; ++e) block[e] = batch.values[e][lane];
        transformBlock(block, quant.table);
        unsigned last = 15;
        while (last > 0 && block[last] == 0) --last;
        batch.counts[lane] = static_cast<uint8_t>(last + 1);
        batch.values[0][lane] = static_cast<uint16_t>(block[0]);
        uint8_t symbols[17] = {};  // [kNoPosition]: 0
        for (unsigned k = 1; k < 16; ++k) {
            const int clamped = block[k] < -128 ? -128 : block[k] > 127 ? 127 : block[k];
            symbols[k] = static_cast<uint8_t>(clamped);
            if constexpr (Form == BatchForm::kSymbols)
                batch.values[k][lane] = k <= last ? static_cast<int16_t>(symbols[k]) : kNoSymbol;
        }
        if constexpr (Form == BatchForm::kPairs)
            for (unsigned j = 0; j < kSymbolPairs; ++j)
                batch.values[1 + j][lane] = static_cast<int16_t>(symbols[kPairPositions[j][0]] |
                                                                 symbols[kPairPositions[j][1]] << 8);
    }
}

#endif

template void transformBatch<BatchForm::kSymbols>(BlockBatch&, const BatchQuant&);
template void transformBatch<BatchForm::kPairs>(BlockBatch&, const BatchQuant&);
#if ZV_SIMD_X86_DISPATCH
template void transformBatchPair<BatchForm::kSymbols>(BlockBatch&, BlockBatch&, const BatchQuant&);
template void transformBatchPair<BatchForm::kPairs>(BlockBatch&, BlockBatch&, const BatchQuant&);
#endif

constinit const PairCodes kCategoryPairs = pairCodes(kCategoryTable);

}  // namespace zv
