// Not built yet: the glyph compressor answers 0 until it lands.
#include "zvrpak.h"

extern "C" ZV_API int32_t ZV_CALL ZVCompressGlyph(uint32_t, uint32_t, const void*, void*, uint32_t) {
    return 0;
}
