// Validation of a compression rectangle against its bitmap, and the header
// that describes it to an encoder. Each returns false when the call must
// answer 0; on success every header field is set.
#pragma once

#include <cstdint>

#include "core/work_area.h"
#include "zvrpak.h"

namespace zv {

// Bytes per DIB row: the row's bits rounded up to bytes, then to a multiple
// of 4.
constexpr uint64_t dibRowPitch(uint64_t bitsPerPixel, uint64_t width) {
    return ((bitsPerPixel * width + 7) / 8 + 3) & ~uint64_t{3};
}

bool describeDibRectangle(uint32_t compressionType, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, const ZVBitmapInfoHeader& info, uint32_t options,
                          const void* bits, void* output, uint32_t outputSize, WorkAreaHeader& header);

bool describeBitsRectangle(uint32_t compressionType, uint32_t x, uint32_t y, uint32_t width,
                           uint32_t height, int32_t bitmapWidth, int32_t bitmapHeight,
                           uint32_t bitsPerPixel, uint32_t options, const void* bits, int32_t pitch,
                           void* output, uint32_t outputSize, WorkAreaHeader& header);

}  // namespace zv
