// The fixed prefix codes of the entropy-coded methods.
//
// A CodeTable maps an 8-bit symbol (a signed difference or coefficient taken
// modulo 256) to a code of 2 to 12 bits. Codes are stored bit-reversed: bit 0
// is the first bit sent, so a least-significant-bit-first writer puts the
// canonical code on the wire most significant bit first. The tables are never
// transmitted; encoder and decoder share these definitions.
//
//   kMethod10Codes   canonical code from kMethod10LengthCounts (methods 10, 11)
//   kMethod20Codes   canonical code from kMethod20LengthCounts (method 20)
//   kCategoryCodes   category code + magnitude bits (methods 21, 22)
//
// All three are built at compile time. The fused tables pack each entry as
// code | length << 16 so the hot loops do one load per symbol. (The
// two-symbol tables of methods 10 and 20 are in pair_codes.h.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zv {

struct CodeTable {
    uint16_t codes[256];   // bit-reversed code, no bits at or above its length
    uint8_t lengths[256];  // 2 to 12
};
static_assert(sizeof(CodeTable) == 768, "CodeTable is 256 codes + 256 lengths");

// Codes per length 1..12; each table sums to 256.
inline constexpr uint16_t kMethod10LengthCounts[12] = {0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184};
inline constexpr uint16_t kMethod20LengthCounts[12] = {0, 1, 2, 2, 4, 4, 7, 9, 14, 17, 24, 172};

// (code as stored, length) per magnitude category 0..8.
inline constexpr uint8_t kCategoryCodes[9][2] = {
    {0, 2}, {2, 2}, {1, 2}, {3, 4}, {11, 4}, {7, 5}, {23, 5}, {15, 5}, {31, 5}};

inline constexpr unsigned kMaxCodeLength = 12;

constexpr uint32_t reverseBits(uint32_t value, unsigned length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    return reversed;
}

// Symbol order of the canonical codes: 0, +1, -1, +2, -2, ..., +127, -127, -128.
constexpr uint8_t zigZagSymbol(unsigned i) {
    if (i == 0) return 0;
    const unsigned k = (i + 1) / 2;
    return static_cast<uint8_t>((i & 1u) ? k : 256u - k);
}

constexpr CodeTable buildCanonicalCodes(const uint16_t (&lengthCounts)[12]) {
    CodeTable table{};
    uint32_t code = 0;
    unsigned assigned = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        code <<= 1;
        for (unsigned n = 0; n < lengthCounts[length - 1]; ++n) {
            const uint8_t symbol = zigZagSymbol(assigned);
            table.codes[symbol] = static_cast<uint16_t>(reverseBits(code, length));
            table.lengths[symbol] = static_cast<uint8_t>(length);
            ++code;
            ++assigned;
        }
    }
    return table;
}

constexpr CodeTable buildCategoryTable() {
    CodeTable table{};
    for (int v = -128; v <= 127; ++v) {
        const unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
        unsigned category = 0;
        while ((magnitude >> category) != 0) ++category;
        uint32_t code = kCategoryCodes[category][0];
        unsigned length = kCategoryCodes[category][1];
        if (category >= 1 && category <= 7) {
            // Magnitude bits follow the category code, least significant first;
            // a negative value sends v - 1 (its magnitude inverted).
            const uint32_t extra = static_cast<uint32_t>(v > 0 ? v : v - 1) & ((1u << category) - 1);
            code |= extra << length;
            length += category;
        }
        const auto index = static_cast<uint8_t>(v);
        table.codes[index] = static_cast<uint16_t>(code);
        table.lengths[index] = static_cast<uint8_t>(length);
    }
    return table;
}

inline constexpr CodeTable kMethod10Codes = buildCanonicalCodes(kMethod10LengthCounts);
inline constexpr CodeTable kMethod20Codes = buildCanonicalCodes(kMethod20LengthCounts);
inline constexpr CodeTable kCategoryTable = buildCategoryTable();

// Entry = code | length << 16.
// A table of more Entries (the block coder's, whose entry 256 stands for a
// position that is not sent) has entries of length 0 past the symbols.
using FusedCodes = std::array<uint32_t, 256>;

template <size_t Entries = 256>
constexpr std::array<uint32_t, Entries> fuseCodes(const CodeTable& table) {
    static_assert(Entries >= 256, "one entry per symbol at least");
    std::array<uint32_t, Entries> fused{};
    for (unsigned s = 0; s < 256; ++s) fused[s] = table.codes[s] | uint32_t{table.lengths[s]} << 16;
    return fused;
}

inline constexpr FusedCodes kMethod10Fused = fuseCodes(kMethod10Codes);
inline constexpr FusedCodes kMethod20Fused = fuseCodes(kMethod20Codes);

}  // namespace zv
