/*
 * Classifies row bytes by the first predictor they equal and fills a ModeBlock with code words and
 * two bit masks. One scan handles a full block in 64-bit words; the other goes byte by byte and
 * can start at the row's first byte. Both take the mode before `base` from the caller, so a run
 * can continue across calls.
 */
#include "raster/method5_modes.h"

#include <cassert>

#include "core/byte_scan.h"
#include "core/little_endian.h"

namespace zv {

using namespace method5_modes;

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
        // The masks above leave at most one flag per lane; shifted down to 1 and multiplied, it
        // becomes that lane's mode, with no carry between lanes.
        const uint64_t modes = (a >> 7) * kAboveMode | (l1 >> 7) * kLeft1Mode | (l2 >> 7) * kLeft2Mode |
                               (l3 >> 7) * kLeft3Mode;
        for (uint32_t lane = 0; lane < 8; ++lane) block.codes[k + lane] = kModeCodeWords[(modes >> 8 * lane) & 7];
        unpredicted |= uint64_t{byteFlagsToBits(zeroByteFlags(modes))} << k;
        // A lane goes on with the run when its mode is that of the lane
        // before it and not 0.
        const uint64_t before = modes << 8 | previousLane;
        // With a previous mode of 2 and lanes 2, 2, 0, 0, lanes 0 and 1 go on; lanes 2 and 3 each
        // begin a token, although lane 3 equals lane 2.
        const uint64_t goesOn = zeroByteFlags(modes ^ before) & ~zeroByteFlags(modes);
        // The complement also sets the bits above the eight lanes; unmasked, they would mark
        // tokens in later words.
        tokens |= uint64_t{~byteFlagsToBits(goesOn) & 0xFFu} << k;
        previousLane = modes >> 56;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}

void scanModesBytes(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t count, uint8_t fill,
                    uint32_t previousMode, ModeBlock& block) {
    assert(count <= kModeBlockBytes);
    uint64_t tokens = 0, unpredicted = 0;
    uint32_t previous = previousMode;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = base + k;
        const uint8_t b = row[i];
        // For i = 1, left1 is row[0], while left2 and left3 are `fill`.
        const uint8_t left1 = i >= 1 ? row[i - 1] : fill, left2 = i >= 2 ? row[i - 2] : fill,
                      left3 = i >= 3 ? row[i - 3] : fill;
        const uint8_t mode = b == above[i]   ? kAboveMode
                             : b == left1    ? kLeft1Mode
                             : b == left2    ? kLeft2Mode
                             : b == left3    ? kLeft3Mode
                                             : 0;
        // Entries of `codes` from `count` on keep their old contents.
        block.codes[k] = kModeCodeWords[mode];
        if (mode == 0) unpredicted |= uint64_t{1} << k;
        if (mode == 0 || mode != previous) tokens |= uint64_t{1} << k;
        previous = mode;
    }
    block.tokens = tokens;
    block.unpredicted = unpredicted;
}

}  // namespace zv
