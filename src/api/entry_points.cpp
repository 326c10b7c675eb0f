// The four exported compression functions: two work-area size queries and
// two compression calls. A compression call validates the rectangle against
// the bitmap, describes it in a WorkAreaHeader and hands it, with the method
// state of the caller's work area, to the method's encoder.
#include <cstddef>
#include <cstdint>

#include "core/encoders.h"
#include "api/rectangle.h"
#include "core/work_area.h"
#include "api/work_area_size.h"
#include "zvrpak.h"

static_assert(sizeof(ZVBitmapInfoHeader) == 40);
static_assert(offsetof(ZVBitmapInfoHeader, biWidth) == 4);
static_assert(offsetof(ZVBitmapInfoHeader, biHeight) == 8);
static_assert(offsetof(ZVBitmapInfoHeader, biPlanes) == 12);
static_assert(offsetof(ZVBitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(ZVBitmapInfoHeader, biCompression) == 16);
static_assert(offsetof(ZVBitmapInfoHeader, biSizeImage) == 20);
static_assert(offsetof(ZVBitmapInfoHeader, biXPelsPerMeter) == 24);
static_assert(offsetof(ZVBitmapInfoHeader, biYPelsPerMeter) == 28);
static_assert(offsetof(ZVBitmapInfoHeader, biClrUsed) == 32);
static_assert(offsetof(ZVBitmapInfoHeader, biClrImportant) == 36);

namespace zv {
namespace {

// The work-area size each query answers. A compression call computes its
// size from the same arguments through the same function, so it never uses
// more than its caller allocated: ZVCompressBitsImage keeps only the low 16
// bits of bitsPerPixel in the header, but a size query that the full value
// overflows answers 0, and the call then refuses too.
uint32_t dibWorkAreaSize(uint32_t compressionType, uint32_t width, const ZVBitmapInfoHeader* bitmapInfo) {
    const uint32_t method = compressionType >> 16;
    if (method < 3 || method > 240) return 0;
    uint32_t bitsPerPixel = 0;
    if (method == 5) {
        if (bitmapInfo == nullptr) return 0;
        bitsPerPixel = bitmapInfo->biBitCount;
    }
    return workAreaSize(EntryPair::bitmapInfo, method, width, bitsPerPixel);
}

uint32_t bitsWorkAreaSize(uint32_t compressionType, uint32_t width, uint32_t bitsPerPixel) {
    const uint32_t method = compressionType >> 16;
    if (method < 3 || method > 22) return 0;
    return workAreaSize(EntryPair::bits, method, width, bitsPerPixel);
}

// Calls the method's encoder with the `workAreaBytes` the caller's size
// query answered (0: refused).
int32_t dispatch(const WorkAreaHeader& header, uint8_t* workArea, uint32_t workAreaBytes) {
    if (workAreaBytes < kWorkAreaHeaderBytes) return 0;
    const EncoderCall call{header, workArea + kWorkAreaHeaderBytes, workAreaBytes - kWorkAreaHeaderBytes};
    switch (header.method) {
        case 3: return compressMethod3(call);
        case 4: return compressMethod4(call);
        case 5: return compressMethod5(call);
        case 10: return compressMethod10(call);
        case 11: return compressMethod11(call);
        case 20: return compressMethod20(call);
        case 21: return compressMethod21(call);
        case 22: return compressMethod22(call);
        case 240:
            if (header.bitsPerPixel == 4) return compressMethod240Rle4(call);
            if (header.bitsPerPixel == 8) return compressMethod240Rle8(call);
            return 0;
        default: return 0;
    }
}

}  // namespace
}  // namespace zv

using namespace zv;

extern "C" {

ZV_API int32_t ZV_CALL ZVGetCompressBufferSize(uint32_t compressionType, uint32_t, uint32_t,
                                               uint32_t width, uint32_t,
                                               const ZVBitmapInfoHeader* bitmapInfo) {
    return static_cast<int32_t>(dibWorkAreaSize(compressionType, width, bitmapInfo));
}

ZV_API int32_t ZV_CALL ZVGetCompressBitsBufferSize(uint32_t compressionType, uint32_t, uint32_t,
                                                   uint32_t width, uint32_t, int32_t, int32_t,
                                                   uint32_t bitsPerPixel, uint32_t) {
    return static_cast<int32_t>(bitsWorkAreaSize(compressionType, width, bitsPerPixel));
}

ZV_API int32_t ZV_CALL ZVCompressImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                       uint32_t width, uint32_t height,
                                       const ZVBitmapInfoHeader* bitmapInfo, uint32_t options,
                                       const void* bits, void* output, uint32_t outputSize,
                                       void* workArea) {
    // Null buffers are refused rather than dereferenced.
    if (width == 0 || height == 0 || workArea == nullptr || bitmapInfo == nullptr) return 0;
    if (bits == nullptr || output == nullptr) return 0;
    WorkAreaHeader header;
    if (!describeDibRectangle(compressionType, x, y, width, height, *bitmapInfo, options, bits,
                              output, outputSize, header)) {
        return 0;
    }
    return dispatch(header, static_cast<uint8_t*>(workArea), dibWorkAreaSize(compressionType, width, bitmapInfo));
}

ZV_API int32_t ZV_CALL ZVCompressBitsImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height, int32_t bitmapWidth,
                                           int32_t bitmapHeight, uint32_t bitsPerPixel,
                                           uint32_t options, const void* bits, int32_t pitch,
                                           void* output, uint32_t outputSize, void* workArea) {
    if (width == 0 || height == 0 || workArea == nullptr) return 0;
    if (bits == nullptr || output == nullptr) return 0;
    WorkAreaHeader header;
    if (!describeBitsRectangle(compressionType, x, y, width, height, bitmapWidth, bitmapHeight,
                               bitsPerPixel, options, bits, pitch, output, outputSize, header)) {
        return 0;
    }
    return dispatch(header, static_cast<uint8_t*>(workArea), bitsWorkAreaSize(compressionType, width, bitsPerPixel));
}

}  // extern "C"
