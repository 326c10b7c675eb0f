// The two exported expanders: ZVExpandRLE expands a whole BI_RLE8/BI_RLE4
// bitmap into an uncompressed DIB of the same size and orientation,
// ZVExpandBitsRLE a rectangle of one into rows laid out by the caller.
#include <cstdint>

#include "expand/rle_expander.h"
#include "zvrpak.h"

using namespace zv;

extern "C" {

ZV_API int32_t ZV_CALL ZVExpandRLE(const ZVBitmapInfoHeader* bitmapInfo, const void* rleBits,
                                   void* destination) {
    if (bitmapInfo == nullptr || rleBits == nullptr) return 0;
    const int64_t width = bitmapInfo->biWidth;
    const bool rle4 = bitmapInfo->biBitCount == 4 && bitmapInfo->biCompression == ZV_BI_RLE4;
    const bool rle8 = bitmapInfo->biBitCount == 8 && bitmapInfo->biCompression == ZV_BI_RLE8;
    if (!rle4 && !rle8) return 0;

    // Rows of whole 32-bit words, as an uncompressed bitmap of the depth has.
    const int64_t pitch = rle4 ? ((width + 1) / 2 + 3) & ~int64_t{3} : (width + 3) & ~int64_t{3};
    // |biHeight| as a 32-bit value: INT32_MIN stays negative, a bitmap of no
    // rows, rather than 2^31 rows that no destination holds.
    const int32_t biHeight = bitmapInfo->biHeight;
    const int64_t height = biHeight == INT32_MIN ? int64_t{INT32_MIN} : biHeight < 0 ? -int64_t{biHeight} : biHeight;

    RleRectangle rectangle;
    rectangle.width = width;
    rectangle.height = height;
    rectangle.imageHeight = height;
    rectangle.destination = static_cast<uint8_t*>(destination);
    if (bitmapInfo->biHeight >= 0) {
        // Bottom-up: the top row is the last in memory.
        rectangle.topRowOffset = (height - 1) * pitch;
        rectangle.pitch = -pitch;
    } else {
        rectangle.pitch = pitch;
    }
    const auto* stream = static_cast<const uint8_t*>(rleBits);
    const uint32_t size = bitmapInfo->biSizeImage;  // 0: no limit
    return rle4 ? expandRle4(stream, size, rectangle) : expandRle8(stream, size, rectangle);
}

ZV_API int32_t ZV_CALL ZVExpandBitsRLE(int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t imageWidth, int32_t imageHeight,
                                       uint32_t compression, const void* rleBits,
                                       uint32_t rleSize, void* destination,
                                       int32_t destinationPitch) {
    if (imageWidth <= 0 || imageHeight <= 0) return 0;
    // The containment checks are unsigned 32-bit sums that may wrap: a
    // negative x or y passes them, and the expander then treats the part of
    // the rectangle outside the image as columns or rows that only fills reach.
    if (static_cast<uint32_t>(x) + static_cast<uint32_t>(width) > static_cast<uint32_t>(imageWidth)) return 0;
    if (static_cast<uint32_t>(y) + static_cast<uint32_t>(height) > static_cast<uint32_t>(imageHeight)) return 0;
    if (compression != ZV_BI_RLE8 && compression != ZV_BI_RLE4) return 0;
    if (rleBits == nullptr) return 0;

    RleRectangle rectangle;
    rectangle.x = x;
    rectangle.y = y;
    rectangle.width = width;
    rectangle.height = height;
    rectangle.imageHeight = imageHeight;
    rectangle.destination = static_cast<uint8_t*>(destination);
    rectangle.pitch = destinationPitch;
    const auto* stream = static_cast<const uint8_t*>(rleBits);
    return compression == ZV_BI_RLE8 ? expandRle8(stream, rleSize, rectangle)
                                     : expandRle4(stream, rleSize, rectangle);
}

}  // extern "C"
