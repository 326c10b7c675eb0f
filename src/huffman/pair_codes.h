// Two-symbol code tables and the put of four such pairs, shared by the row
// coders of methods 10 and 20.
//
// A pair entry holds the codes of two symbols in sending order (at most 24
// bits) and their total length: index = first | second << 8, entry = codes |
// length << 24. One lookup thus codes two symbols. A table is 64 Ki entries
// (256 KiB); each method builds its own at compile time in the one file that
// uses it. On real pages the differences are small, so the entries in use
// fill a few KiB.
#pragma once

#include <array>
#include <cstdint>

#include "core/bit_writer.h"
#include "huffman/code_table.h"

namespace zv {

using PairCodes = std::array<uint32_t, 65536>;

constexpr PairCodes pairCodes(const CodeTable& table) {
    PairCodes pairs{};
    for (unsigned second = 0; second < 256; ++second) {
        const uint32_t secondCode = table.codes[second];
        for (unsigned first = 0; first < 256; ++first) {
            const unsigned length = table.lengths[first];
            pairs[first | second << 8] =
                (table.codes[first] | secondCode << length) | (length + table.lengths[second]) << 24;
        }
    }
    return pairs;
}

// Appends up to 56 bits: through putBits when Checked (bytes that find no
// room are dropped), otherwise through the fast put and store.
template <bool Checked>
inline void putCodes(BitWriter& w, uint64_t bits, unsigned length) {
    if constexpr (Checked) {
        w.putBits(bits, length);
    } else {
        w.putFast(bits, length);
        w.storeFast();
    }
}

// Appends the four pair entries e0..e3 (eight symbols) in order. Four
// symbols take at most 48 bits; when all eight fit 56 bits, as on smooth
// content, they go out in one put, otherwise in two.
template <bool Checked>
inline void putPairs(BitWriter& w, uint32_t e0, uint32_t e1, uint32_t e2, uint32_t e3) {
    static_assert(2 * 2 * kMaxCodeLength <= 56 - 7, "four codes and the pending bits fit one put");
    const unsigned length0 = e0 >> 24, length2 = e2 >> 24;
    const uint64_t low = (e0 & 0xFFFFFF) | uint64_t{e1 & 0xFFFFFF} << length0;
    const uint64_t high = (e2 & 0xFFFFFF) | uint64_t{e3 & 0xFFFFFF} << length2;
    const unsigned lowLength = length0 + (e1 >> 24), highLength = length2 + (e3 >> 24);
    if (lowLength + highLength <= 56) {
        putCodes<Checked>(w, low | high << lowLength, lowLength + highLength);
    } else {
        putCodes<Checked>(w, low, lowLength);
        putCodes<Checked>(w, high, highLength);
    }
}

}  // namespace zv
