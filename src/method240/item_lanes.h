// The vector lanes in which both AVX-512 row coders of method 240 build up
// to 16 items of a 64-pixel block at once, one stretch per 32-bit lane:
//
//   lane i:  before_i = W_(i-1) (s for lane 0)   the stretch's first pixel
//            U_i                                 its repeat's first pixel
//            W_i                                 its end (one past its last pixel)
//
// and, once the coder has built them, 8 bytes per lane: the literal that
// precedes the run in bytes 0-5 (of which its kept mask takes 0 to 6) and
// the run word in bytes 6-7. A block's stretch edges come compressed into
// `offsets` (byte k: the offset in the block of its k-th transition), so a
// stretch's start and end are bytes 2i - open and 2i + 1 - open of them.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#include "core/rle_items.h"
#include "method240/pixel_scan.h"

#if ZV_METHOD240_AVX512

ZV_AVX512_WARNINGS_BEGIN

namespace zv {

// Bytes 0, 1, 2, .. 63.
ZV_TARGET_AVX512 inline __m512i byteIota() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
                           40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                           17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The 32-bit lane `lane` of v.
ZV_TARGET_AVX512 inline uint64_t laneAt(__m512i v, unsigned lane) {
    return static_cast<uint64_t>(
        static_cast<uint32_t>(_mm512_cvtsi512_si32(_mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int>(lane)), v))));
}

// One batch of a block's stretches: those from `done` on, at most 16.
struct StretchBatch {
    unsigned batch;      // stretches in it
    __mmask16 openIn;    // lane 0 continues the stretch open from the block before
    __mmask16 openLane;  // the lane of the stretch this block leaves open, if in this batch
    __m512i U, W, before;
};

// `lanes` stretches end in (or are left open by) the block at pixel `base`
// (in baseV), `open` when one runs on from the block before, starting at
// `openStart`, and `openOut` when the block leaves one open; s is the first
// pixel not yet written. evenIota is byteIota() + byteIota().
ZV_TARGET_AVX512 inline StretchBatch stretchBatch(__m512i offsets, __m512i evenIota, __m512i baseV, unsigned done,
                                                  unsigned lanes, uint64_t open, uint64_t openOut,
                                                  uint64_t openStart, uint64_t s) {
    assert(done < lanes && open <= 1 && openOut <= 1);
    StretchBatch t;
    t.batch = std::min(16u, lanes - done);
    const __m512i startIndex = _mm512_add_epi8(evenIota, _mm512_set1_epi8(static_cast<char>(2 * done - open)));
    const __m512i startOffsets = _mm512_permutexvar_epi8(startIndex, offsets);
    const __m512i endOffsets = _mm512_permutexvar_epi8(_mm512_add_epi8(startIndex, _mm512_set1_epi8(1)), offsets);
    t.openIn = static_cast<__mmask16>(open != 0 && done == 0);
    t.U = _mm512_mask_mov_epi32(_mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(startOffsets)), baseV),
                                t.openIn, _mm512_set1_epi32(static_cast<int>(openStart)));
    t.W = _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(endOffsets)), baseV);
    t.openLane = static_cast<__mmask16>(openOut != 0 && done + t.batch == lanes ? 1u << (t.batch - 1) : 0);
    t.before = _mm512_alignr_epi32(t.W, _mm512_set1_epi32(static_cast<int>(s)), 15);
    return t;
}

// How many of the batch's first lanes the vectors code: each up to the first
// whose literal K is longer than longestLiteral or whose run N is longer
// than one item holds (the open lane's run goes on, so any length).
ZV_TARGET_AVX512 inline unsigned lanesInVectors(const StretchBatch& t, __m512i K, __m512i N, __m512i longestLiteral) {
    const __mmask16 fit =
        _mm512_mask_cmple_epu32_mask(static_cast<__mmask16>((1u << t.batch) - 1), K, longestLiteral) &
        (_mm512_cmple_epu32_mask(N, _mm512_set1_epi32(kRleLongestItem)) | t.openLane);
    return static_cast<unsigned>(std::countr_zero(~static_cast<uint32_t>(fit) | 0x10000u));
}

// Writes the items of the lanes in `put` at cursor and returns the cursor
// past them: of each lane's literal (bytes 0-3 in literalsLow, 4-5 with the
// run word in literalsHigh) the bytes that literalKept keeps by its length
// K, and the run word unless the lane is the open one. Stores 128 bytes at
// most, masked to the items.
ZV_TARGET_AVX512 inline uint8_t* storeLaneItems(uint8_t* cursor, __mmask16 put, __m512i K, __m512i literalKept,
                                                __mmask16 openLane, __m512i literalsLow, __m512i literalsHigh) {
    const __m512i runKept = _mm512_set1_epi32(0xC0);  // bytes 6 and 7 of a lane's 8: the run word
    // Lanes 0-7 and 8-15 of the literals' bytes 0-3 (0-15) and of their
    // bytes 4-5 with the run words (16-31) as one 8-byte group per lane.
    const __m512i groupsLow = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i groupsHigh = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    const __m512i kept = _mm512_maskz_or_epi32(put, _mm512_permutexvar_epi32(K, literalKept),
                                               _mm512_maskz_mov_epi32(static_cast<__mmask16>(~openLane), runKept));
    const __m128i keptBytes = _mm512_cvtepi32_epi8(kept);  // one mask byte per lane
    const auto keptLow = static_cast<uint64_t>(_mm_cvtsi128_si64(keptBytes));
    const auto keptHigh = static_cast<uint64_t>(_mm_extract_epi64(keptBytes, 1));
    const __m512i low = _mm512_maskz_compress_epi8(keptLow, _mm512_permutex2var_epi32(literalsLow, groupsLow, literalsHigh));
    const __m512i high = _mm512_maskz_compress_epi8(keptHigh, _mm512_permutex2var_epi32(literalsLow, groupsHigh, literalsHigh));
    const auto lowBytes = static_cast<unsigned>(std::popcount(keptLow));
    const auto highBytes = static_cast<unsigned>(std::popcount(keptHigh));
    _mm512_mask_storeu_epi8(cursor, _bzhi_u64(~uint64_t{0}, lowBytes), low);
    _mm512_mask_storeu_epi8(cursor + lowBytes, _bzhi_u64(~uint64_t{0}, highBytes), high);
    return cursor + lowBytes + highBytes;
}

}  // namespace zv

ZV_AVX512_WARNINGS_END

#endif
