// The two run-length expanders behind ZVExpandRLE and ZVExpandBitsRLE: they
// decode a BI_RLE8 or BI_RLE4 stream from its first line and store what falls
// inside a rectangle of the image into the caller's rows.
#pragma once

#include <cstdint>

namespace zv {

// The rectangle to expand and where its rows go. All numbers are 64-bit so
// that no sum or product of the caller's 32-bit values can overflow.
struct RleRectangle {
    int64_t x = 0;            // image column of the left edge (may be < 0)
    int64_t y = 0;            // image row of the top row, counted from the image's top
    int64_t width = 0;        // pixels per row; <= 0 receives nothing
    int64_t height = 0;       // rows; <= 0 receives nothing
    int64_t imageHeight = 0;  // lines the stream describes; its first line is the bottom row
    uint8_t* destination = nullptr;  // base of the destination rows
    int64_t topRowOffset = 0; // bytes from `destination` to the rectangle's top row
    int64_t pitch = 0;        // bytes from one destination row to the row below it
};

// Each returns 1 when the stream was expanded to its end (end of bitmap, or
// the rectangle's top row completed) and 0 when it ran out first. At most
// `streamSize` bytes are read; 0 means no limit (up to 2^32 - 1 bytes).
int32_t expandRle8(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle);
int32_t expandRle4(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle);

// expandRle8's staged path with or without its AVX2 form, which only a
// processor that has AVX2 may be given (expandRle8 asks once per call);
// false on targets without x86 vector paths.
int32_t expandRle8Staged(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle, bool avx2);

// The same with every pixel stored straight into the destination, item by
// item: the exact twins that the staged fast paths are tested against.
int32_t expandRle8Plain(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle);
int32_t expandRle4Plain(const uint8_t* stream, uint32_t streamSize, const RleRectangle& rectangle);

}  // namespace zv
