// Two-symbol code tables and the put of four such pairs, shared by the row
// coders of methods 10 and 20.
//
// A pair is indexed by first | second << 8. Its entry is the two codes in
// sending order (at most 24 bits) and, in a table of their own, their total
// length: one lookup thus codes two symbols, and the two loads it takes need
// no masking to pull code and length apart (on photographs, where every
// group of pixels takes the lookups, the coder is bound by such ALU work).
// A table is 64 Ki codes and 64 Ki lengths (320 KiB); each method builds
// its own at compile time in the one file that uses it. On real pages the
// differences are small, so the entries in use fill a few KiB.
#pragma once

#include <cstdint>

#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

struct PairCodes {
    uint32_t codes[65536];   // first's code | second's code << first's length
    uint8_t lengths[65536];  // both lengths, 4 to 24
};

constexpr PairCodes pairCodes(const CodeTable& table) {
    PairCodes pairs{};
    for (unsigned second = 0; second < 256; ++second) {
        const uint32_t secondCode = table.codes[second];
        const unsigned secondLength = table.lengths[second];
        for (unsigned first = 0; first < 256; ++first) {
            const unsigned length = table.lengths[first];
            pairs.codes[first | second << 8] = table.codes[first] | secondCode << length;
            pairs.lengths[first | second << 8] = static_cast<uint8_t>(length + secondLength);
        }
    }
    return pairs;
}

// The pair index of symbols[0] and symbols[1].
inline uint32_t pairIndex(const uint8_t* symbols) { return symbols[0] | uint32_t{symbols[1]} << 8; }

// Appends up to 56 bits: through putBits when Checked (bytes that find no
// room are dropped), otherwise through the fast put and store; with
// Counted false, inside a stretch that settles its room at the end
// (BitWriter::storeFastUncounted).
template <bool Checked, bool Counted = true>
inline void putCodes(BitWriter& w, uint64_t bits, unsigned length) {
    if constexpr (Checked) {
        w.putBits(bits, length);
    } else {
        w.putFast(bits, length);
        if constexpr (Counted) {
            w.storeFast();
        } else {
            w.storeFastUncounted();
        }
    }
}

// Appends the pairs p0..p3 (eight symbols, given by their pair indices) in
// order. Four symbols take at most 48 bits; when all eight fit 56 bits, as
// on smooth content and most photographs, they go out in one put,
// otherwise in two.
template <bool Checked, bool Counted = true>
inline void putPairs(BitWriter& w, const PairCodes& pairs, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    static_assert(2 * 2 * kMaxCodeLength <= 56 - 7, "four codes and the pending bits fit one put");
    const unsigned length0 = pairs.lengths[p0], length2 = pairs.lengths[p2];
    const unsigned lowLength = length0 + pairs.lengths[p1], highLength = length2 + pairs.lengths[p3];
    const uint64_t low = pairs.codes[p0] | uint64_t{pairs.codes[p1]} << length0;
    const uint64_t high = pairs.codes[p2] | uint64_t{pairs.codes[p3]} << length2;
    if (lowLength + highLength <= 56) [[likely]] {
        putCodes<Checked, Counted>(w, low | high << lowLength, lowLength + highLength);
    } else {
        putCodes<Checked, Counted>(w, low, lowLength);
        putCodes<Checked, Counted>(w, high, highLength);
    }
}

}  // namespace zv
