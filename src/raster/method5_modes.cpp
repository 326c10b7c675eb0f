#include "raster/method5_modes.h"

#include <cassert>

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

#include "core/byte_scan.h"
#include "core/little_endian.h"

namespace zv {
namespace {

constexpr uint8_t kAboveMode = 1, kLeft1Mode = 2, kLeft2Mode = 3, kLeft3Mode = 4;

// High bytes of the code words by mode.
constexpr char kCodeHigh[5] = {static_cast<char>(kModeCodeWords[0] >> 8), kModeCodeWords[1] >> 8, kModeCodeWords[2] >> 8,
                               kModeCodeWords[3] >> 8, kModeCodeWords[4] >> 8};
static_assert((kModeCodeWords[1] & 0xFF) == 0b01 && (kModeCodeWords[4] & 0xFF) == 0b1111);

}  // namespace

void scanModesPortable(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                       ModeBlock& block) {
    assert(base >= kLeftReach);
    uint64_t previousLane = previousMode;  // mode of the position before the word, in lane 0
    uint64_t tokens = 0, unpredicted = 0;
    for (uint32_t k = 0; k < kModeBlockBytes; k += 8) {
        const uint8_t* p = row + base + k;
        const uint64_t w = loadLittle64(p);
        // One flag per lane: the first predictor that matches wins.
        const uint64_t a = zeroByteFlags(w ^ loadLittle64(above + base + k));
        const uint64_t l1 = zeroByteFlags(w ^ loadLittle64(p - 1)) & ~a;
        const uint64_t l2 = zeroByteFlags(w ^ loadLittle64(p - 2)) & ~(a | l1);
        const uint64_t l3 = zeroByteFlags(w ^ loadLittle64(p - 3)) & ~(a | l1 | l2);
        const uint64_t modes = (a >> 7) * kAboveMode | (l1 >> 7) * kLeft1Mode | (l2 >> 7) * kLeft2Mode |
                               (l3 >> 7) * kLeft3Mode;
        for (uint32_t lane = 0; lane < 8; ++lane) block.codes[k + lane] = kModeCodeWords[(modes >> 8 * lane) & 7];
        unpredicted |= uint64_t{byteFlagsToBits(zeroByteFlags(modes))} << k;
        // A lane goes on with the run when its mode is that of the lane
        // before it and not 0.
        const uint64_t before = modes << 8 | previousLane;
        const uint64_t goesOn = zeroByteFlags(modes ^ before) & ~zeroByteFlags(modes);
        tokens |= uint64_t{~byteFlagsToBits(goesOn) & 0xFFu} << k;
        previousLane = modes >> 56;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}

#if ZV_SIMD_SSE2
void scanModesSse2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                   ModeBlock& block) {
    assert(base >= kLeftReach);
    const __m128i zero = _mm_setzero_si128();
    __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(previousMode)), 15);
    uint64_t tokens = 0, unpredicted = 0;
    for (uint32_t k = 0; k < kModeBlockBytes; k += 16) {
        const uint8_t* p = row + base + k;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_cmpeq_epi8(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + base + k)));
        const __m128i l1 = _mm_cmpeq_epi8(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)));
        const __m128i l2 = _mm_cmpeq_epi8(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2)));
        const __m128i l3 = _mm_cmpeq_epi8(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3)));
        // From the last predictor to the first, each match overriding.
        __m128i modes = _mm_and_si128(l3, _mm_set1_epi8(kLeft3Mode));
        modes = _mm_or_si128(_mm_and_si128(l2, _mm_set1_epi8(kLeft2Mode)), _mm_andnot_si128(l2, modes));
        modes = _mm_or_si128(_mm_and_si128(l1, _mm_set1_epi8(kLeft1Mode)), _mm_andnot_si128(l1, modes));
        modes = _mm_or_si128(_mm_and_si128(a, _mm_set1_epi8(kAboveMode)), _mm_andnot_si128(a, modes));
        // The code words' low bytes (the code's bits) and high bytes (its
        // length << 2, or 0x80 where nothing matches), by the same overrides.
        const auto pick = [](__m128i match, int value, __m128i other) {
            return _mm_or_si128(_mm_and_si128(match, _mm_set1_epi8(static_cast<char>(value))),
                                _mm_andnot_si128(match, other));
        };
        const __m128i low = pick(a, 0b01, pick(l1, 0b011, pick(l2, 0b0111, pick(l3, 0b1111, zero))));
        const __m128i high = pick(a, kCodeHigh[1], pick(l1, kCodeHigh[2], pick(l2, kCodeHigh[3], pick(l3, kCodeHigh[4], _mm_set1_epi8(static_cast<char>(kCodeHigh[0]))))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.codes + k), _mm_unpacklo_epi8(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.codes + k + 8), _mm_unpackhi_epi8(low, high));
        const __m128i none = _mm_cmpeq_epi8(modes, zero);
        const __m128i previous = _mm_or_si128(_mm_slli_si128(modes, 1), _mm_srli_si128(before, 15));
        const __m128i goesOn = _mm_andnot_si128(none, _mm_cmpeq_epi8(modes, previous));
        tokens |= uint64_t{~static_cast<uint32_t>(_mm_movemask_epi8(goesOn)) & 0xFFFFu} << k;
        unpredicted |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(none))} << k;
        before = modes;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}
#endif

#if ZV_SIMD_X86_DISPATCH
ZV_TARGET_AVX2 void scanModesAvx2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                                  ModeBlock& block) {
    assert(base >= kLeftReach);
    const __m256i zero = _mm256_setzero_si256();
    // The mode before the register's first lane, in lane 31 of `before`.
    __m256i before = _mm256_set_epi8(static_cast<char>(previousMode), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Low and high bytes of the code words, looked up by mode.
    const __m256i lowOfMode = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0b01, 0b011, 0b0111, 0b1111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i highOfMode = _mm256_broadcastsi128_si256(_mm_setr_epi8(static_cast<char>(kCodeHigh[0]), kCodeHigh[1], kCodeHigh[2], kCodeHigh[3], kCodeHigh[4], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    uint64_t tokens = 0, unpredicted = 0;
    for (uint32_t k = 0; k < kModeBlockBytes; k += 32) {
        const uint8_t* p = row + base + k;
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i a =
            _mm256_cmpeq_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + base + k)));
        const __m256i l1 = _mm256_cmpeq_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1)));
        const __m256i l2 = _mm256_cmpeq_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2)));
        const __m256i l3 = _mm256_cmpeq_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3)));
        __m256i modes = _mm256_and_si256(l3, _mm256_set1_epi8(kLeft3Mode));
        modes = _mm256_blendv_epi8(modes, _mm256_set1_epi8(kLeft2Mode), l2);
        modes = _mm256_blendv_epi8(modes, _mm256_set1_epi8(kLeft1Mode), l1);
        modes = _mm256_blendv_epi8(modes, _mm256_set1_epi8(kAboveMode), a);
        const __m256i low = _mm256_shuffle_epi8(lowOfMode, modes), high = _mm256_shuffle_epi8(highOfMode, modes);
        // Unpacking pairs lanes within each half: words 0-7 and 16-23, then
        // 8-15 and 24-31.
        const __m256i first = _mm256_unpacklo_epi8(low, high), second = _mm256_unpackhi_epi8(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.codes + k), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.codes + k + 16), _mm256_permute2x128_si256(first, second, 0x31));
        // Lanes shifted up by one across the two halves: lane 0 from the
        // last lane of `before`.
        const __m256i previous = _mm256_alignr_epi8(modes, _mm256_permute2x128_si256(before, modes, 0x21), 15);
        const __m256i none = _mm256_cmpeq_epi8(modes, zero);
        const __m256i goesOn = _mm256_andnot_si256(none, _mm256_cmpeq_epi8(modes, previous));
        tokens |= uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(goesOn))} << k;
        unpredicted |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(none))} << k;
        before = modes;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}
#endif

void scanModesBytes(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t count, uint8_t fill,
                    uint32_t previousMode, ModeBlock& block) {
    assert(count <= kModeBlockBytes);
    uint64_t tokens = 0, unpredicted = 0;
    uint32_t previous = previousMode;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = base + k;
        const uint8_t b = row[i];
        const uint8_t left1 = i >= 1 ? row[i - 1] : fill, left2 = i >= 2 ? row[i - 2] : fill,
                      left3 = i >= 3 ? row[i - 3] : fill;
        const uint8_t mode = b == above[i]   ? kAboveMode
                             : b == left1    ? kLeft1Mode
                             : b == left2    ? kLeft2Mode
                             : b == left3    ? kLeft3Mode
                                             : 0;
        block.codes[k] = kModeCodeWords[mode];
        if (mode == 0) unpredicted |= uint64_t{1} << k;
        if (mode == 0 || mode != previous) tokens |= uint64_t{1} << k;
        previous = mode;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}

}  // namespace zv
