// Rectangle validation and header filling for both compression calls.
//
// Rows are always handed to the encoders top row first (as displayed):
//   BITMAPINFOHEADER: biHeight > 0 is bottom-up, so rows step by -pitch;
//   explicit numbers: bitmapHeight > 0 is top-down, so rows step by +pitch.
// All geometry is computed in 64 bits, so no argument can wrap an offset.
#include "api/rectangle.h"

#include <cstddef>
#include <cstdint>

namespace zv {
namespace {

// Bit 15 of a method-5 variant passed to ZVCompressImage moves to options.
constexpr uint32_t kMethod5VariantFlag = 0x8000;

// The result is a signed 32-bit byte count, so no call may produce more than
// INT32_MAX bytes; a larger buffer is used only up to that size.
constexpr uint32_t usableCapacity(uint32_t outputSize) {
    return outputSize < INT32_MAX ? outputSize : uint32_t{INT32_MAX};
}

}  // namespace

bool describeDibRectangle(uint32_t compressionType, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, const ZVBitmapInfoHeader& info, uint32_t options,
                          const void* bits, void* output, uint32_t outputSize, WorkAreaHeader& header) {
    const int64_t bitmapWidth = info.biWidth;
    if (bitmapWidth <= 0) return false;
    if (uint64_t{x} + width > static_cast<uint64_t>(bitmapWidth)) return false;

    const uint64_t bitsPerPixel = info.biBitCount;
    const uint64_t pitch = dibRowPitch(bitsPerPixel, static_cast<uint64_t>(bitmapWidth));
    if (pitch > INT32_MAX) return false;  // not representable as a row step

    const bool bottomUp = info.biHeight > 0;
    const int64_t rowCount = bottomUp ? int64_t{info.biHeight} : -int64_t{info.biHeight};
    if (rowCount == 0 || uint64_t{y} + height > static_cast<uint64_t>(rowCount)) return false;

    const uint64_t startBit = uint64_t{x} * bitsPerPixel;
    const uint8_t* rowBase = static_cast<const uint8_t*>(bits) + (startBit >> 3);
    const auto signedPitch = static_cast<ptrdiff_t>(pitch);

    header = WorkAreaHeader{};
    header.width = width;
    header.height = height;
    header.options = options;
    header.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
    header.bitOffset = static_cast<uint16_t>(startBit & 7);
    if (bottomUp) {
        header.firstRow = rowBase + (int64_t{y} + height - 1) * signedPitch;
        header.rowStep = -signedPitch;
    } else {
        header.firstRow = rowBase + int64_t{y} * signedPitch;
        header.rowStep = signedPitch;
    }
    header.output = static_cast<uint8_t*>(output);
    header.outputSize = usableCapacity(outputSize);
    header.method = static_cast<uint16_t>(compressionType >> 16);
    header.variant = static_cast<uint16_t>(compressionType & 0xFFFF);
    header.mirrored = 0;
    if (header.method == 5 && (compressionType & kMethod5VariantFlag) != 0) {
        header.options |= kMethod5VariantFlag;
        header.variant &= 0x7FFF;
    }
    return true;
}

bool describeBitsRectangle(uint32_t compressionType, uint32_t x, uint32_t y, uint32_t width,
                           uint32_t height, int32_t bitmapWidth, int32_t bitmapHeight,
                           uint32_t bitsPerPixel, uint32_t options, const void* bits, int32_t pitch,
                           void* output, uint32_t outputSize, WorkAreaHeader& header) {
    if (bitmapWidth == 0 || bitmapHeight == 0) return false;
    const bool mirrored = bitmapWidth < 0;
    const int64_t columns = mirrored ? -int64_t{bitmapWidth} : int64_t{bitmapWidth};
    if (uint64_t{x} + width > static_cast<uint64_t>(columns)) return false;

    const bool topDown = bitmapHeight > 0;
    const int64_t rowCount = topDown ? int64_t{bitmapHeight} : -int64_t{bitmapHeight};
    if (uint64_t{y} + height > static_cast<uint64_t>(rowCount)) return false;

    // Bottom-up rows step by -pitch, which for INT32_MIN is 2^31: no such
    // step exists where a pointer difference has 32 bits.
    const int64_t rowStep = topDown ? int64_t{pitch} : -int64_t{pitch};
    if (rowStep > PTRDIFF_MAX) return false;

    const uint64_t startBit = uint64_t{x} * bitsPerPixel;
    const uint8_t* rowBase = static_cast<const uint8_t*>(bits) + (startBit >> 3);

    header = WorkAreaHeader{};
    header.mirrored = mirrored ? 1 : 0;
    header.width = width;
    header.bitOffset = static_cast<uint16_t>(startBit & 7);
    header.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
    header.options = options;
    header.height = height;
    if (topDown) {
        header.firstRow = rowBase + int64_t{y} * pitch;
        header.rowStep = static_cast<ptrdiff_t>(rowStep);
    } else {
        header.firstRow = rowBase + (int64_t{y} + height - 1) * pitch;
        header.rowStep = static_cast<ptrdiff_t>(rowStep);
    }
    header.variant = static_cast<uint16_t>(compressionType & 0xFFFF);
    header.method = static_cast<uint16_t>(compressionType >> 16);
    header.output = static_cast<uint8_t*>(output);
    header.outputSize = usableCapacity(outputSize);
    return true;
}

}  // namespace zv
