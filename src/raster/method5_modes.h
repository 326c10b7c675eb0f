// Method 5's mode scan: the mode (as its code word) of 64 row positions at
// once, the positions where a token begins, and those no predictor matches.
//
// A position's mode is the first predictor its byte equals, in the order
// the format tests them:
//
//   1 Above   the byte at the same position of the previous row
//   2 Left1   the byte one to the left
//   3 Left2   the byte two to the left
//   4 Left3   the byte three to the left
//   0         none of them: the byte is a Recent or Literal token
//
// A token begins at every position of mode 0 and wherever the mode differs
// from the one before it; every other position goes on with the run before
// it and costs the coder nothing. A block with no token is skipped whole.
//
// Three scans give the same block: the portable one, eight bytes per word;
// SSE2, sixteen per register; and AVX2, 32 per register, which the coder
// takes when the processor has it (see core/cpu_features.h). Tests hold
// them equal.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "core/cpu_features.h"
#include "core/simd.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

namespace zv {

inline constexpr uint32_t kModeBlockBytes = 64;

// Left predictors reach three bytes back: the block scans read
// row[base - kLeftReach, base + 64) and above[base, base + 64).
inline constexpr uint32_t kLeftReach = 3;

// A position's code word, which the coder puts as it is:
//
//   bits 0-9    the code's bits (sent from bit 0)
//   bit 10      0
//   bits 11-15  the code's length
//
// Mode codes: Above 1 0, Left1 1 1 0, Left2 1 1 1 0, Left3 1 1 1 1. Their
// first bit is 1, and that of Recent (0 0) and Literal (0 1) is 0, so bit 0
// tells a predicted position. The scans give an unpredicted position the
// word 0, and the coder fills in its Recent or Literal code.
inline constexpr uint32_t kCodeLengthShift = 11;
inline constexpr uint32_t kCodeBitsMask = (1u << 10) - 1;
constexpr uint16_t codeWord(uint32_t bits, uint32_t length) {
    return static_cast<uint16_t>(bits | length << kCodeLengthShift);
}
inline constexpr uint16_t kModeCodeWords[5] = {0, codeWord(0b01, 2), codeWord(0b011, 3), codeWord(0b0111, 4),
                                               codeWord(0b1111, 4)};
// 1 for a position no predictor matches, else 0.
constexpr uint32_t isUnpredicted(uint32_t word) { return ~word & 1; }
// The mode whose code word is `word` (0 for an unpredicted position): the
// mode codes' bits are 1, 3, 7 and 15.
constexpr uint32_t modeOfCodeWord(uint32_t word) {
    return isUnpredicted(word) != 0 ? 0 : static_cast<uint32_t>(std::bit_width(word & 15));
}

struct ModeBlock {
    uint16_t codes[kModeBlockBytes];  // code word of position base + k
    uint64_t tokens;                  // bit k set: a token begins at base + k
    uint64_t unpredicted;             // bit k set: position base + k matches no predictor
};

// Precondition: base >= kLeftReach and base + 64 <= the row's length.
// `previousMode` is the mode of position base - 1 (0 if it began no run).
void scanModesPortable(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                       ModeBlock& block);
// Inline below, so that a coder compiled for AVX2 can take its scan into
// its own body:
//   scanModesSse2(row, above, base, previousMode, block)
//   scanModesAvx2(row, above, base, previousMode, block)   (AVX2 processors only)

namespace method5_modes {

constexpr uint8_t kAboveMode = 1, kLeft1Mode = 2, kLeft2Mode = 3, kLeft3Mode = 4;

// High bytes of the code words by mode.
constexpr char kCodeHigh[5] = {kModeCodeWords[0] >> 8, kModeCodeWords[1] >> 8, kModeCodeWords[2] >> 8,
                               kModeCodeWords[3] >> 8, kModeCodeWords[4] >> 8};
static_assert((kModeCodeWords[1] & 0xFF) == 0b01 && (kModeCodeWords[4] & 0xFF) == 0b1111);

}  // namespace method5_modes

#if ZV_SIMD_SSE2
inline void scanModesSse2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                          ModeBlock& block) {
    using namespace method5_modes;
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
        // length << 3, or 0 where nothing matches), by the same overrides.
        const auto pick = [](__m128i match, int value, __m128i other) {
            return _mm_or_si128(_mm_and_si128(match, _mm_set1_epi8(static_cast<char>(value))),
                                _mm_andnot_si128(match, other));
        };
        const __m128i low = pick(a, 0b01, pick(l1, 0b011, pick(l2, 0b0111, pick(l3, 0b1111, zero))));
        const __m128i high =
            pick(a, kCodeHigh[1], pick(l1, kCodeHigh[2], pick(l2, kCodeHigh[3], pick(l3, kCodeHigh[4], zero))));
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
ZV_TARGET_AVX2 inline void scanModesAvx2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                                         ModeBlock& block) {
    using namespace method5_modes;
    assert(base >= kLeftReach);
    const __m256i zero = _mm256_setzero_si256();
    // The mode before the register's first lane, in lane 31 of `before`.
    __m256i before = _mm256_set_epi8(static_cast<char>(previousMode), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Low and high bytes of the code words, looked up by mode.
    const __m256i lowOfMode =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0b01, 0b011, 0b0111, 0b1111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i highOfMode = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        kCodeHigh[0], kCodeHigh[1], kCodeHigh[2], kCodeHigh[3], kCodeHigh[4], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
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
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.codes + k),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.codes + k + 16),
                            _mm256_permute2x128_si256(first, second, 0x31));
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

// AVX-512 row coding (method5.cpp) needs 64-bit masks in general
// registers: 64-bit x86 targets only.
#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
#define ZV_METHOD5_AVX512 1
#else
#define ZV_METHOD5_AVX512 0
#endif

// The scan a call uses: AVX2 where the processor has it, else SSE2, else
// the portable one; chosen once per call from its processor check. On
// AVX-512 processors (64-bit builds) the fast rows take a coder of their
// own, which scans 64 positions per register; their exact rows, and
// whatever else asks for a block scan, take the AVX2 one.
enum class ModeScan : uint8_t { portable, sse2, avx2, avx512 };

inline ModeScan chooseModeScan(const CpuFeatures& cpu) {
    if (ZV_METHOD5_AVX512 && cpu.avx512) return ModeScan::avx512;
    if (cpu.avx2) return ModeScan::avx2;
    return ZV_SIMD_SSE2 ? ModeScan::sse2 : ModeScan::portable;
}

inline void scanModes(ModeScan scan, const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                      ModeBlock& block) {
#if ZV_SIMD_X86_DISPATCH
    if (scan == ModeScan::avx2 || scan == ModeScan::avx512) return scanModesAvx2(row, above, base, previousMode, block);
#endif
#if ZV_SIMD_SSE2
    if (scan != ModeScan::portable) return scanModesSse2(row, above, base, previousMode, block);
#endif
    (void)scan;
    scanModesPortable(row, above, base, previousMode, block);
}

// The `count` (<= 64) positions from `base` on one byte at a time, for the
// row's first positions, whose left predictors stand before byte 0 and hold
// `fill`, and for rows too short for a whole block. Bits from `count` on are
// clear.
void scanModesBytes(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t count, uint8_t fill,
                    uint32_t previousMode, ModeBlock& block);

}  // namespace zv
