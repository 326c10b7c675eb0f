#include "api/work_area_size.h"

#include <cstdint>

namespace zv {

uint32_t workAreaSize(EntryPair pair, uint32_t method, uint32_t width, uint32_t bitsPerPixel) {
    // The formulas are computed in 64 bits: a size that does not fit the
    // signed 32-bit result is refused rather than wrapped to a small number
    // that the caller would allocate and the encoder overrun.
    const uint64_t w = width;
    uint64_t size = 0;
    switch (method) {
        case 3: size = ((w + 7) >> 3) + 64; break;
        case 4: size = ((w + 7) >> 3) * 2 + 66; break;
        case 5: size = ((w * bitsPerPixel + 7) >> 3) * 2 + 80; break;
        case 10: size = 830; break;
        case 11: size = 926; break;
        case 20: size = 848; break;
        case 21: size = 1014; break;
        case 22: size = 1306; break;
        case 240: size = pair == EntryPair::bitmapInfo ? 48 : 0; break;
        default: size = 0; break;
    }
    return size <= INT32_MAX ? static_cast<uint32_t>(size) : 0;
}

}  // namespace zv
