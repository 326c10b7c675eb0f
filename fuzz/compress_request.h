// One compression call as the fuzz targets build it: the arguments of either
// entry point, where the call reads its source (so that the source can be
// placed against a no-access page), and the call itself with a work area of
// exactly the size its query answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guarded_arena.h"
#include "zvrpak.h"

namespace zv::fuzz {

struct CompressRequest {
    bool bitsEntry = true;         // ZVCompressBitsImage, else ZVCompressImage
    uint32_t compressionType = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    int32_t bitmapWidth = 0;       // biWidth, or bitmapWidth (negative: mirrored)
    int32_t bitmapHeight = 0;      // biHeight, or bitmapHeight
    uint32_t bitsPerPixel = 0;     // biBitCount (16 bits used), or bitsPerPixel
    uint32_t options = 0;
    int32_t pitch = 0;             // ZVCompressBitsImage only
};

class FuzzReader;
class FuzzWriter;

// A request from fuzz input: mostly small rectangles on bitmaps a little
// larger, every field now and then raw; or, after a first byte with bit 7
// set, every argument exactly as writeCompressRequest gives it.
CompressRequest readCompressRequest(FuzzReader& in);
void writeCompressRequest(FuzzWriter& out, const CompressRequest& request);

// The bytes a call that passes its checks may read, relative to `bits`:
// memory rows y to y + height - 1, each from the rectangle's first byte to
// its last. `readsNothing` when the checks fail before any row is located.
struct SourceSpan {
    bool readsNothing = false;
    __int128 low = 0;   // lowest byte read
    __int128 end = 0;   // one past the highest
    int64_t rowStep = 0;  // memory distance between consecutive memory rows
};

SourceSpan sourceSpanOf(const CompressRequest& request);

// Shrinks the rectangle (height, then width, then the offsets) until its
// span is at most `capacity` bytes and lies within 2^40 bytes of `bits`, so
// that it fits an arena and the harness's pointers stay meaningful. The
// call's checks may then answer differently, which is only more coverage.
void fitSource(CompressRequest& request, size_t capacity);

// The work-area size the request's own query answers.
int32_t queryWorkArea(const CompressRequest& request);

// The buffers of one call.
struct CompressBuffers {
    const uint8_t* bits = nullptr;
    uint8_t* output = nullptr;
    uint32_t outputSize = 0;
    uint8_t* workArea = nullptr;
    const ZVBitmapInfoHeader* info = nullptr;  // ZVCompressImage only
};

int32_t compress(const CompressRequest& request, const CompressBuffers& buffers);

// A BITMAPINFOHEADER for the request, for ZVCompressImage.
ZVBitmapInfoHeader infoHeaderOf(const CompressRequest& request);

}  // namespace zv::fuzz
