#include "decode/prefix_decoder.h"

namespace zv::decode {

PrefixDecoder::PrefixDecoder(const CodeTable& table) {
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
        const unsigned length = table.lengths[symbol];
        if (length == 0 || length > kMaxCodeLength) continue;
        // Every 12-bit window whose low `length` bits are the code.
        for (uint32_t high = 0; high < (1u << (kMaxCodeLength - length)); ++high) {
            lookup_[table.codes[symbol] | (high << length)] = {static_cast<uint8_t>(symbol),
                                                                static_cast<uint8_t>(length)};
        }
    }
}

}  // namespace zv::decode
