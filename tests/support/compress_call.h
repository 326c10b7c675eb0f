// One compression call on a rectangle of a test image, through either entry
// point and either row order, with the work area sized by the matching query.
#pragma once

#include <cstdint>
#include <vector>

#include "test_page.h"

namespace zv::test {

enum class Entry {
    dibTopDown,    // ZVCompressImage, biHeight < 0
    dibBottomUp,   // ZVCompressImage, biHeight > 0 (rows stored flipped)
    bitsTopDown,   // ZVCompressBitsImage, bitmapHeight > 0
    bitsBottomUp,  // ZVCompressBitsImage, bitmapHeight < 0 (rows stored flipped)
};

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;  // in `image`, top row first
};

// outputSize that asks compressRect for an ample buffer.
inline constexpr uint32_t kAmpleOutput = UINT32_MAX;

// How one call reaches the encoder: entry point, row order and layout of
// the source in memory, and what the call is given.
struct CallOptions {
    Entry entry = Entry::bitsTopDown;
    bool mirrored = false;        // bits entries only: negative bitmap width
    uint32_t options = 0;
    uint32_t outputSize = kAmpleOutput;
    uint32_t extraPitch = 0;      // bits entries only: bytes of row padding beyond the image's pitch
    bool negativePitch = false;   // bits entries only: memory row 0 is the highest in memory
    uint32_t workFill = 0;        // work area: zeros when 0, else bytes of a generator seeded with it
};

// The entry for a call through ZVCompressBitsImage or ZVCompressImage, its
// source stored bottom-up or top-down.
Entry entryFor(bool bitsEntry, bool bottomUp);
bool isBitsEntry(Entry entry);

// `call` with other options and output size.
CallOptions withOutput(CallOptions call, uint32_t options, uint32_t outputSize);

// Compresses `rect` of `image` (display rows, top row first) with a work area
// of exactly the queried size (none when the query answers 0); `out`
// receives outputSize bytes plus a tail of 16 0xEE canaries that the call
// must not touch. Returns the call's result.
int32_t compressRect(uint32_t compressionType, const Image& image, Rect rect, const CallOptions& call,
                     std::vector<uint8_t>& out);

// A random rectangle of an image of `bw` x `bh`.
Rect randomRect(std::mt19937& rng, uint32_t bw, uint32_t bh);

// The rectangle's samples with every row reversed pixel by pixel.
std::vector<uint8_t> mirrorRows(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                unsigned bytesPerPixel);

// An image of `width` x `height` holding packed `samples` (8, 24 or 32 bpp).
Image imageFromSamples(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

}  // namespace zv::test
