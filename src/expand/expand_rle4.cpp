// BI_RLE4 expansion: through a staged window (staged_rle4_line.h), and the
// direct stores of rle4_pixels.h as its exact twin, which leave the same
// bytes in every row.
#include <cstdint>

#include "expand/rle4_pixels.h"
#include "expand/rle_expander.h"
#include "expand/rle_item_loop.h"
#include "expand/staged_rle4_line.h"

namespace zv {

int32_t expandRle4(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    return RleItemLoop<Rle4StagedPixels>(rectangle).run(stream, streamSize);
}

int32_t expandRle4Plain(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle) {
    return RleItemLoop<Rle4Pixels>(rectangle).run(stream, streamSize);
}

}  // namespace zv
