// Method 5's mode scan: the mode of 64 row positions at once, and the
// positions where a token begins.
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
#include <cstdint>

#include "core/cpu_features.h"
#include "core/simd.h"

namespace zv {

inline constexpr uint32_t kModeBlockBytes = 64;

// Left predictors reach three bytes back: the block scans read
// row[base - kLeftReach, base + 64) and above[base, base + 64).
inline constexpr uint32_t kLeftReach = 3;

// A position's code word, which the coder puts as it is:
//
//   bits 0-9    the code's bits (sent from bit 0)
//   bits 10-13  the code's length
//   bit 15      set: no predictor matches; the scans leave bits 0-13 at 0
//               and the coder fills in the Recent or Literal code
//
// Mode codes: Above 1 0, Left1 1 1 0, Left2 1 1 1 0, Left3 1 1 1 1.
inline constexpr uint32_t kCodeLengthShift = 10;
inline constexpr uint32_t kCodeBitsMask = (1u << kCodeLengthShift) - 1;
inline constexpr uint32_t kCodeLengthMask = 15;
inline constexpr uint16_t kUnpredictedCode = 0x8000;
constexpr uint16_t codeWord(uint32_t bits, uint32_t length) {
    return static_cast<uint16_t>(bits | length << kCodeLengthShift);
}
inline constexpr uint16_t kModeCodeWords[5] = {kUnpredictedCode, codeWord(0b01, 2), codeWord(0b011, 3),
                                               codeWord(0b0111, 4), codeWord(0b1111, 4)};
// The mode whose code word is `word` (0 for an unpredicted position): the
// mode codes' bits are 1, 3, 7 and 15.
constexpr uint32_t modeOfCodeWord(uint32_t word) {
    return (word & kUnpredictedCode) != 0 ? 0 : static_cast<uint32_t>(std::bit_width(word & 15));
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
#if ZV_SIMD_SSE2
void scanModesSse2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                   ModeBlock& block);
#endif
#if ZV_SIMD_X86_DISPATCH
void scanModesAvx2(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                   ModeBlock& block);
#endif

// The scan a call uses: AVX2 where the processor has it, else SSE2, else
// the portable one; chosen once per call from its processor check.
enum class ModeScan : uint8_t { portable, sse2, avx2 };

inline ModeScan chooseModeScan(const CpuFeatures& cpu) {
    if (cpu.avx2) return ModeScan::avx2;
    return ZV_SIMD_SSE2 ? ModeScan::sse2 : ModeScan::portable;
}

inline void scanModes(ModeScan scan, const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                      ModeBlock& block) {
#if ZV_SIMD_X86_DISPATCH
    if (scan == ModeScan::avx2) return scanModesAvx2(row, above, base, previousMode, block);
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
