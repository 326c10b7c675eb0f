// Not built yet: the run-length expanders answer 0 until they land.
#include "zvrpak.h"

extern "C" {

ZV_API int32_t ZV_CALL ZVExpandRLE(const ZVBitmapInfoHeader*, const void*, void*) { return 0; }

ZV_API int32_t ZV_CALL ZVExpandBitsRLE(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       uint32_t, const void*, uint32_t, void*, int32_t) {
    return 0;
}

}  // extern "C"
