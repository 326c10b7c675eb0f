// BI_RLE8 expansion: through a staged window (staged_rle8_line.h), and the
// direct stores of rle8_pixels.h as its exact twin, which leave the same
// bytes in every row.
#include <cstdint>

#include "expand/rle8_pixels.h"
#include "expand/rle_expander.h"
#include "expand/rle_item_loop.h"
#include "expand/staged_rle8_line.h"

namespace zv {

int32_t expandRle8(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    return RleItemLoop<Rle8StagedPixels>(rectangle).run(stream, streamSize);
}

int32_t expandRle8Plain(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    return RleItemLoop<Rle8Pixels>(rectangle).run(stream, streamSize);
}

}  // namespace zv
