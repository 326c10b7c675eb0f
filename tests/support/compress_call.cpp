/*
 * Runs one compression call on a rectangle of a test image, and offers helpers that make
 * rectangles, images and mirrored samples for such calls. compressRect lays the image out in
 * memory as the chosen entry point expects, translates the rectangle to that layout, asks the
 * library for the work area size and then makes the call. The size query and the call must get the
 * same geometry, since the work area has exactly the queried size.
 */
#include "compress_call.h"

#include <algorithm>

#include "zvrpak.h"

namespace zv::test {

Entry entryFor(bool bitsEntry, bool bottomUp) {
    if (bitsEntry) return bottomUp ? Entry::bitsBottomUp : Entry::bitsTopDown;
    return bottomUp ? Entry::dibBottomUp : Entry::dibTopDown;
}

bool isBitsEntry(Entry entry) { return entry == Entry::bitsTopDown || entry == Entry::bitsBottomUp; }

CallOptions withOutput(CallOptions call, uint32_t options, uint32_t outputSize) {
    call.options = options;
    call.outputSize = outputSize;
    return call;
}

int32_t compressRect(uint32_t compressionType, const Image& image, Rect rect, const CallOptions& call,
                     std::vector<uint8_t>& out) {
    // The ample size is 8 bytes per pixel plus 4096, so a 100 x 50 rectangle gets 44096.
    const uint32_t outputSize = call.outputSize != kAmpleOutput
        ? call.outputSize
        : static_cast<uint32_t>(uint64_t{rect.width} * rect.height * 8 + 4096);
    out.assign(size_t{outputSize} + 16, 0xEE);
    const bool bits = isBitsEntry(call.entry);
    const bool bottomUp = call.entry == Entry::dibBottomUp || call.entry == Entry::bitsBottomUp;

    // The source as the entry point reads it: memory row m at
    // bits + m x pitch holds display row m (top-down) or height-1-m.
    const uint32_t stride = image.pitch + (bits ? call.extraPitch : 0);
    const bool negativePitch = bits && call.negativePitch;
    // Row padding added by extraPitch keeps the 0x5A fill, since only image.pitch bytes of each
    // row are copied in.
    std::vector<uint8_t> stored(size_t{stride} * image.height, 0x5A);
    for (uint32_t m = 0; m < image.height; ++m) {
        const uint32_t displayRow = bottomUp ? image.height - 1 - m : m;
        const size_t slot = negativePitch ? image.height - 1 - m : m;
        std::copy_n(image.row(displayRow), image.pitch, stored.begin() + static_cast<ptrdiff_t>(slot * stride));
    }
    // With a negative pitch, source points at the last slot and stepping by pitch walks down
    // through memory: for height 3, memory row 0 sits in slot 2 and row 2 in slot 0.
    const uint8_t* source = negativePitch ? stored.data() + size_t{stride} * (image.height - 1) : stored.data();
    const int32_t pitch = negativePitch ? -static_cast<int32_t>(stride) : static_cast<int32_t>(stride);
    // In bottom-up memory the rectangle's rows start further down.
    const uint32_t y = bottomUp ? image.height - rect.y - rect.height : rect.y;

    const auto bw = static_cast<int32_t>(image.width), bh = static_cast<int32_t>(image.height);
    const int32_t bitmapWidth = call.mirrored ? -bw : bw;
    // This sign serves the bits entries only, where negative means bottom-up; the other entries
    // take their geometry from info.
    const int32_t bitmapHeight = bottomUp ? -bh : bh;
    const ZVBitmapInfoHeader info = infoHeaderFor(image, bottomUp);
    const int32_t size = bits ? ZVGetCompressBitsBufferSize(compressionType, rect.x, y, rect.width, rect.height,
                                                            bitmapWidth, bitmapHeight, image.bitsPerPixel,
                                                            call.options)
                              : ZVGetCompressBufferSize(compressionType, rect.x, y, rect.width, rect.height, &info);
    // A zero or negative answer gives an empty work area, which is passed as a null pointer below
    // because data() of an empty vector need not be null.
    std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 0)));
    if (call.workFill != 0) {
        // The seed makes the junk repeatable, so a failing call can be run again with the same
        // work area.
        std::mt19937 junk(call.workFill);
        for (uint8_t& v : work) v = static_cast<uint8_t>(junk());
    }
    void* const workArea = work.empty() ? nullptr : work.data();
    if (!bits) {
        return ZVCompressImage(compressionType, rect.x, y, rect.width, rect.height, &info, call.options, source,
                               out.data(), outputSize, workArea);
    }
    return ZVCompressBitsImage(compressionType, rect.x, y, rect.width, rect.height, bitmapWidth, bitmapHeight,
                               image.bitsPerPixel, call.options, source, pitch, out.data(), outputSize, workArea);
}

// bw and bh must be nonzero. The size is drawn from what is left beyond the corner, so the
// rectangle stays inside: with bw = 10 and x = 7 the width is 1 to 3. Reordering the draws would
// change the rectangles that a given seed yields.
Rect randomRect(std::mt19937& rng, uint32_t bw, uint32_t bh) {
    Rect rect;
    rect.x = rng() % bw;
    rect.y = rng() % bh;
    rect.width = 1 + rng() % (bw - rect.x);
    rect.height = 1 + rng() % (bh - rect.y);
    return rect;
}

std::vector<uint8_t> mirrorRows(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                unsigned bytesPerPixel) {
    std::vector<uint8_t> out(samples.size());
    // Pixels swap places but the bytes inside each keep their order, so colour channels are not
    // exchanged.
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            for (unsigned b = 0; b < bytesPerPixel; ++b)
                out[(size_t{r} * width + c) * bytesPerPixel + b] =
                    samples[(size_t{r} * width + (width - 1 - c)) * bytesPerPixel + b];
    return out;
}

Image imageFromSamples(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    Image image = makeImage(width, height, bitsPerPixel);
    const size_t rowBytes = size_t{width} * (bitsPerPixel / 8);
    // Copied row by row because the samples are packed while the image's rows may be padded to its
    // pitch.
    for (uint32_t r = 0; r < height; ++r)
        std::copy_n(samples.begin() + static_cast<ptrdiff_t>(r * rowBytes), rowBytes, image.row(r));
    return image;
}

}  // namespace zv::test
