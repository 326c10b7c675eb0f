// Rectangle validation and header filling for both compression calls.
//
// Rows are always handed to the encoders top row first (as displayed):
//   BITMAPINFOHEADER: biHeight > 0 is bottom-up, so rows step by -pitch;
//   explicit numbers: bitmapHeight > 0 is top-down, so rows step by +pitch.
// All geometry is computed in 64 bits, so no argument can wrap an offset,
// and checked against the address space before any row pointer is formed.
#include "api/rectangle.h"

#include <algorithm>
#include <cassert>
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

// Whether the rectangle's rows can exist in memory: its bytes in memory rows
// `top` to `bottom` (ends included, at `pitch` bytes apart, each row's bytes
// at [firstByte, endByte) from its start), together with `bits` itself
// (memory row 0 of the bitmap), must lie inside the address space and within
// one span of at most PTRDIFF_MAX bytes, the most any object can cover. A
// rectangle that fails this describes no real bitmap: on a 32-bit target its
// row pointers would wrap around, and on any target they would point below
// address 0 or past the top of memory. Computed in 64-bit offsets from
// `bits`, which no argument can overflow (|row x pitch| <= 2^62, byte offsets
// < 2^61), so no pointer is formed before the answer.
bool rowsInAddressSpace(const void* bits, int64_t pitch, uint64_t top, uint64_t bottom, uint64_t firstByte,
                        uint64_t endByte) {
    assert(top <= INT32_MAX + uint64_t{1} && bottom <= INT32_MAX + uint64_t{1});
    assert(firstByte <= endByte && endByte < (uint64_t{1} << 61));
    const int64_t topRow = static_cast<int64_t>(top) * pitch;
    const int64_t bottomRow = static_cast<int64_t>(bottom) * pitch;
    const auto first = static_cast<int64_t>(firstByte);
    const auto end = static_cast<int64_t>(endByte);
    const int64_t lowest = std::min({int64_t{0}, topRow + first, bottomRow + first});
    const int64_t highest = std::max({int64_t{0}, topRow + end, bottomRow + end});
    if (static_cast<uint64_t>(highest - lowest) > uint64_t{PTRDIFF_MAX}) return false;
    const uint64_t base = reinterpret_cast<uintptr_t>(bits);
    if (lowest < 0 && base < static_cast<uint64_t>(-lowest)) return false;
    return static_cast<uint64_t>(highest) <= uint64_t{UINTPTR_MAX} - base;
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
    const uint64_t endByte = ((uint64_t{x} + width) * bitsPerPixel + 7) >> 3;
    const uint64_t lastRow = uint64_t{y} + height - 1;
    if (!rowsInAddressSpace(bits, static_cast<int64_t>(pitch), y, lastRow, startBit >> 3, endByte)) return false;
    const auto signedPitch = static_cast<ptrdiff_t>(pitch);
    const uint64_t topRow = bottomUp ? lastRow : y;
    const auto firstRowOffset = static_cast<ptrdiff_t>(static_cast<int64_t>(topRow) * signedPitch +
                                                       static_cast<int64_t>(startBit >> 3));

    header = WorkAreaHeader{};
    header.width = width;
    header.height = height;
    header.options = options;
    header.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
    header.bitOffset = static_cast<uint16_t>(startBit & 7);
    header.firstRow = static_cast<const uint8_t*>(bits) + firstRowOffset;
    header.rowStep = bottomUp ? -signedPitch : signedPitch;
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
    const uint64_t endByte = ((uint64_t{x} + width) * bitsPerPixel + 7) >> 3;
    const uint64_t lastRow = uint64_t{y} + height - 1;
    if (!rowsInAddressSpace(bits, pitch, y, lastRow, startBit >> 3, endByte)) return false;
    const uint64_t topRow = topDown ? y : lastRow;
    const auto firstRowOffset =
        static_cast<ptrdiff_t>(static_cast<int64_t>(topRow) * pitch + static_cast<int64_t>(startBit >> 3));

    header = WorkAreaHeader{};
    header.mirrored = mirrored ? 1 : 0;
    header.width = width;
    header.bitOffset = static_cast<uint16_t>(startBit & 7);
    header.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
    header.options = options;
    header.height = height;
    header.firstRow = static_cast<const uint8_t*>(bits) + firstRowOffset;
    header.rowStep = static_cast<ptrdiff_t>(rowStep);
    header.variant = static_cast<uint16_t>(compressionType & 0xFFFF);
    header.method = static_cast<uint16_t>(compressionType >> 16);
    header.output = static_cast<uint8_t*>(output);
    header.outputSize = usableCapacity(outputSize);
    return true;
}

}  // namespace zv
