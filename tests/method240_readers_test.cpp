// Method 240 output as a second opinion: the stream wrapped in a bitmap file
// and decoded by ImageMagick (both depths) and Pillow (8 bits). A bitmap
// file stores its bottom line first while the stream starts with the top
// row, so the readers see the picture upside down.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "image_readers.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Image;

Bytes compress240(const Image& image) {
    const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
    Bytes out(size_t{image.width} * image.height * 3 + 64), work(48);
    const int32_t n = ZVCompressImage(ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0), 0, 0, image.width, image.height, &info,
                                      0, image.bits.data(), out.data(), static_cast<uint32_t>(out.size()), work.data());
    EXPECT_GT(n, 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::vector<Image> sampleImages(std::mt19937& rng, uint32_t bpp) {
    std::vector<Image> images;
    for (int i = 0; i < 10; ++i) {
        const uint32_t width = 1 + rng() % (i % 3 == 0 ? 700 : 80), height = 1 + rng() % 12;
        images.push_back(i % 2 ? test::makeRandomImage(rng, width, height, bpp)
                               : test::makeTestPage(bpp, width, height));
    }
    return images;
}

// Each image compressed, written as a bitmap file, and decoded by a reader:
// ImageMagick in grey levels of a grey palette, Pillow in palette indices of
// a colour palette. The reader must see the source flipped.
void compareWithReader(uint32_t bpp, bool pillow, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<Image> images = sampleImages(rng, bpp);
    const std::vector<uint32_t> palette = pillow ? test::colourPalette(bpp) : test::greyPalette(bpp);
    test::ScratchDirectory dir;
    std::vector<std::string> files;
    for (size_t i = 0; i < images.size(); ++i) {
        files.push_back(dir.file("m240_" + std::to_string(i) + ".bmp"));
        test::writeFile(files.back(),
                           test::makeRleBmp(bpp, images[i].width, images[i].height, compress240(images[i]), palette));
    }
    const auto decoded = pillow ? test::pillowIndices(files) : test::imageMagickGrey(files);
    for (size_t i = 0; i < images.size(); ++i) {
        const Image flipped = test::flipRows(images[i]);
        Bytes expected = test::cropSamples(flipped, 0, 0, flipped.width, flipped.height);
        if (!pillow) {
            for (uint8_t& v : expected) v = static_cast<uint8_t>(palette[v]);
        }
        EXPECT_EQ(decoded[i], expected) << (pillow ? "Pillow" : "ImageMagick") << ", " << bpp << " bits, image " << i
                                        << " (" << images[i].width << " x " << images[i].height << ")";
    }
}

TEST(Method240Readers, ImageMagickDecodesBothDepths) {
    const std::string missing = test::imageMagickMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    compareWithReader(8, false, 244);
    compareWithReader(4, false, 245);
}

TEST(Method240Readers, PillowDecodesEightBits) {
    const std::string missing = test::pillowMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    compareWithReader(8, true, 246);
}

}  // namespace
}  // namespace zv
