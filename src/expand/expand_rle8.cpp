// BI_RLE8 expansion: through a staged window (staged_rle8_line.h), with its
// AVX2 run groups where the processor has them, and the direct stores of
// rle8_pixels.h as the exact twin of both, which leave the same bytes in
// every row.
#include <cstdint>

#include "core/cpu_features.h"
#include "expand/rle8_pixels.h"
#include "expand/rle_expander.h"
#include "expand/rle_item_loop.h"
#include "expand/staged_rle8_line.h"

namespace zv {

int32_t expandRle8(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    // Both at most 2^31, so their product fits.
    const uint64_t pixels = rectangle.width > 0 && rectangle.height > 0
                                ? uint64_t(rectangle.width) * uint64_t(rectangle.height)
                                : 0;
    return expandRle8Staged(stream, streamSize, rectangle, cpuFeaturesForWork(pixels).avx2);
}

int32_t expandRle8Staged(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle, bool avx2) {
#if ZV_SIMD_X86_DISPATCH
    if (avx2) return RleItemLoop<Rle8StagedPixelsFor<true>>(rectangle).run(stream, streamSize);
#endif
    (void)avx2;
    return RleItemLoop<Rle8StagedPixels>(rectangle).run(stream, streamSize);
}

int32_t expandRle8Plain(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    return RleItemLoop<Rle8Pixels>(rectangle).run(stream, streamSize);
}

}  // namespace zv
