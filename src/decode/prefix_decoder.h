// Decodes symbols of any CodeTable (codes of at most 12 bits, stored
// bit-reversed) with one 4096-entry lookup per symbol.
#pragma once

#include <array>
#include <cstdint>

#include "decode/bit_reader.h"
#include "huffman/code_table.h"

namespace zv::decode {

class PrefixDecoder {
public:
    explicit PrefixDecoder(const CodeTable& table);

    // Reads one symbol. Returns false for a bit pattern that is no code.
    bool decode(BitReader& reader, uint8_t& symbol) const {
        const Entry entry = lookup_[reader.peek(kMaxCodeLength)];
        if (entry.length == 0) return false;
        reader.skip(entry.length);
        symbol = entry.symbol;
        return true;
    }

private:
    struct Entry {
        uint8_t symbol = 0;
        uint8_t length = 0;  // 0: no code starts with these bits
    };
    std::array<Entry, 1u << kMaxCodeLength> lookup_{};
};

}  // namespace zv::decode
