// Plain, independent models of method 240 (the BI_RLE8 / BI_RLE4 item
// encoders) and of the run-length expanders, written from the format rules
// alone and kept deliberately simple: one pixel, one nibble, one capacity
// check at a time. Tests compare the library's fast code with them bit for
// bit; nothing here is tuned for speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvrpak.h"

namespace zv::test::reference {

// ---------------------------------------------------------------- encoder

// The rows of a method-240 rectangle as the compression call presents them:
// row r starts at firstRow + r * rowStep, top row first. For 4 bits,
// bitOffset != 0 means that the first pixel is the low nibble of its byte.
struct Rle240Source {
    const uint8_t* firstRow = nullptr;
    ptrdiff_t rowStep = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitOffset = 0;
};

// Encode as BI_RLE8 / BI_RLE4 items with a capacity of `outputSize` bytes.
// Returns the stream length, or 0 when a capacity check fails. `output`
// receives the bytes written (on failure: the groups written before the
// failing check).
int32_t encodeRle8(const Rle240Source& source, uint32_t outputSize, std::vector<uint8_t>& output);
int32_t encodeRle4(const Rle240Source& source, uint32_t outputSize, std::vector<uint8_t>& output);

// ZVCompressImage for method 240: the rectangle checks, the row geometry of
// a BITMAPINFOHEADER bitmap (bottom-up when biHeight > 0) and the choice of
// encoder by depth.
int32_t compressImage240(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                         const ZVBitmapInfoHeader& info, const uint8_t* bits, uint32_t outputSize,
                         std::vector<uint8_t>& output);

// --------------------------------------------------------------- expander

// Where the expansion lands: `canvas` is a copy of the caller's memory, and
// `destination` the offset in it that the caller passes as its pointer.
struct ExpandTarget {
    std::vector<uint8_t>* canvas = nullptr;
    int64_t destination = 0;
};

struct ExpandOutcome {
    int32_t result = 0;
    // Per canvas byte, the bits whose final value the format leaves open:
    // the spare low nibble of each 4-bit row of odd width.
    std::vector<uint8_t> open;
    // Setup faults of the test itself, never expected: the model would have
    // read past the bytes it was given, or written outside the canvas.
    bool readPastBuffer = false;
    bool wroteOutsideCanvas = false;
    size_t bytesRead = 0;  // stream bytes the model consumed
    bool rejected = false;  // the arguments failed a check: nothing read or written
};

// ZVExpandBitsRLE. `stream` holds `streamBytes` readable bytes; rleSize is
// the argument (0: no limit).
ExpandOutcome expandBitsRle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t imageWidth,
                            int32_t imageHeight, uint32_t compression, const uint8_t* stream,
                            size_t streamBytes, uint32_t rleSize, ExpandTarget target,
                            int32_t destinationPitch);

// ZVExpandRLE: the whole bitmap into DIB rows of the header's size and
// orientation, the stream size taken from biSizeImage.
ExpandOutcome expandRle(const ZVBitmapInfoHeader& info, const uint8_t* stream, size_t streamBytes,
                        ExpandTarget target);

}  // namespace zv::test::reference
