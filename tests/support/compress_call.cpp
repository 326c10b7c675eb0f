#include "compress_call.h"

#include <algorithm>

#include "zvrpak.h"

namespace zv::testing {

int32_t compressRect(uint32_t compressionType, const Image& image, Rect rect, const CallOptions& call,
                     std::vector<uint8_t>& out) {
    const uint32_t outputSize = call.outputSize != kAmpleOutput
        ? call.outputSize
        : static_cast<uint32_t>(uint64_t{rect.width} * rect.height * 8 + 4096);
    out.assign(size_t{outputSize} + 16, 0xEE);
    const bool bottomUp = call.entry == Entry::dibBottomUp || call.entry == Entry::bitsBottomUp;
    const Image flipped = bottomUp ? flipRows(image) : Image{};
    const Image& src = bottomUp ? flipped : image;
    // In a flipped image the rectangle's memory rows start further down.
    const uint32_t y = bottomUp ? image.height - rect.y - rect.height : rect.y;
    const auto bw = static_cast<int32_t>(image.width), bh = static_cast<int32_t>(image.height);
    if (call.entry == Entry::dibTopDown || call.entry == Entry::dibBottomUp) {
        const ZVBitmapInfoHeader info = infoHeaderFor(src, bottomUp);
        const int32_t size = ZVGetCompressBufferSize(compressionType, rect.x, y, rect.width, rect.height, &info);
        std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 0)));
        return ZVCompressImage(compressionType, rect.x, y, rect.width, rect.height, &info, call.options,
                               src.bits.data(), out.data(), outputSize, work.empty() ? nullptr : work.data());
    }
    const int32_t bitmapWidth = call.mirrored ? -bw : bw;
    const int32_t bitmapHeight = bottomUp ? -bh : bh;
    const int32_t size = ZVGetCompressBitsBufferSize(compressionType, rect.x, y, rect.width, rect.height, bitmapWidth,
                                                     bitmapHeight, image.bitsPerPixel, call.options);
    std::vector<uint8_t> work(static_cast<size_t>(std::max(size, 0)));
    return ZVCompressBitsImage(compressionType, rect.x, y, rect.width, rect.height, bitmapWidth, bitmapHeight,
                               image.bitsPerPixel, call.options, src.bits.data(), static_cast<int32_t>(src.pitch),
                               out.data(), outputSize, work.empty() ? nullptr : work.data());
}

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
    for (uint32_t r = 0; r < height; ++r)
        std::copy_n(samples.begin() + static_cast<ptrdiff_t>(r * rowBytes), rowBytes, image.row(r));
    return image;
}

}  // namespace zv::testing
