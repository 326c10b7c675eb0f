// Run-length expansion against widely used BMP readers: files that
// ImageMagick writes, decoded here, by ImageMagick and by Pillow; and streams
// of our own with absolute runs, deltas and early ends, judged by ImageMagick
// (which fills skipped pixels with index 0 as this library does) and, for
// 8-bit streams of runs and absolute runs only, by Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "image_readers.h"
#include "rle_stream.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;

// The file's pixels expanded by ZVExpandRLE, one palette index per pixel,
// top row first. False when the expander fails.
bool expandFile(const test::BmpFile& bmp, Bytes& indices) {
    const ZVBitmapInfoHeader& info = bmp.info;
    const auto width = static_cast<uint32_t>(info.biWidth), height = static_cast<uint32_t>(info.biHeight);
    test::Image rows = test::makeImage(width, height, info.biBitCount);
    std::fill(rows.bits.begin(), rows.bits.end(), 0xEE);  // every pixel must be written
    if (ZVExpandRLE(&info, bmp.data.data(), rows.bits.data()) != 1) return false;
    rows = test::flipRows(rows);  // the bitmap is bottom-up
    indices = test::cropSamples(rows, 0, 0, width, height);
    return true;
}

Bytes greyOf(const Bytes& indices, const std::vector<uint32_t>& palette) {
    Bytes grey;
    for (uint8_t i : indices) grey.push_back(static_cast<uint8_t>(palette.at(i)));
    return grey;
}

std::vector<uint8_t> pgmFile(const test::Image& image) {
    const std::string header = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes file(header.begin(), header.end());
    const Bytes pixels = test::cropSamples(image, 0, 0, image.width, image.height);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Grey images with more than 16 levels, so that ImageMagick writes 8 bits.
test::Image greyImage(std::mt19937& rng, int kind, uint32_t width, uint32_t height) {
    test::Image image = kind == 0 ? test::makeTestPage(8, width, height)
                                     : test::makeRandomImage(rng, width, height, 8);
    for (uint32_t i = 0; i < 20 && i < width; ++i) image.row(0)[i] = static_cast<uint8_t>(i * 12);
    return image;
}

TEST(ExpandRleReaders, FilesWrittenByImageMagick) {
    const std::string missing = test::imageMagickMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::string noPillow = test::pillowMissing();

    std::mt19937 rng(63);
    test::ScratchDirectory dir;
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        const uint32_t width = 1 + rng() % 300, height = 1 + rng() % 30;
        const std::string pgm = dir.file("source" + std::to_string(i) + ".pgm");
        files.push_back(dir.file("magick" + std::to_string(i) + ".bmp"));
        test::writeFile(pgm, pgmFile(greyImage(rng, i % 3, std::max(width, 20u), height)));
        ASSERT_TRUE(test::imageMagickWriteRleBmp(pgm, files.back())) << "ImageMagick could not write " << pgm;
    }
    const auto magick = test::imageMagickGrey(files);
    const auto pillow = noPillow.empty() ? test::pillowIndices(files) : std::vector<Bytes>(files.size());

    for (size_t i = 0; i < files.size(); ++i) {
        test::BmpFile bmp;
        ASSERT_TRUE(test::parseBmp(test::readFile(files[i]), bmp)) << files[i];
        ASSERT_EQ(bmp.info.biCompression, ZV_BI_RLE8) << "ImageMagick wrote no BI_RLE8 file";
        ASSERT_EQ(bmp.info.biBitCount, 8);
        Bytes indices;
        ASSERT_TRUE(expandFile(bmp, indices)) << files[i];
        // ImageMagick may adjust grey levels while it builds the palette, so
        // the judge is what its file decodes to, not the source image.
        EXPECT_EQ(greyOf(indices, bmp.palette), magick[i]) << "ImageMagick, file " << i;
        if (noPillow.empty()) {
            EXPECT_EQ(pillow[i], indices) << "Pillow, file " << i;
        }
    }
    if (!noPillow.empty()) GTEST_SKIP() << "compared with ImageMagick only: " << noPillow;
}

struct OwnStream {
    uint32_t bpp, width, height;
    Bytes stream;
};

std::vector<OwnStream> ownStreams(std::mt19937& rng, const test::RandomStreamOptions& options,
                                  std::initializer_list<uint32_t> depths, int count) {
    std::vector<OwnStream> streams;
    for (int i = 0; i < count; ++i) {
        for (uint32_t bpp : depths) {
            const uint32_t width = 1 + rng() % 90, height = 1 + rng() % 12;
            streams.push_back({bpp, width, height, test::randomRleStream(rng, bpp, width, height, options)});
        }
    }
    return streams;
}

// Our streams in bitmap files, decoded by a reader and by ZVExpandRLE.
// ImageMagick is compared in grey levels (a grey palette), Pillow in palette
// indices (a colour palette, which it keeps as a palette image).
void compareWithReader(const std::vector<OwnStream>& streams, bool pillow) {
    test::ScratchDirectory dir;
    std::vector<std::string> files;
    for (size_t i = 0; i < streams.size(); ++i) {
        const OwnStream& s = streams[i];
        files.push_back(dir.file("own" + std::to_string(i) + ".bmp"));
        test::writeFile(files.back(),
                           test::makeRleBmp(s.bpp, s.width, s.height, s.stream,
                                               pillow ? test::colourPalette(s.bpp) : test::greyPalette(s.bpp)));
    }
    const auto decoded = pillow ? test::pillowIndices(files) : test::imageMagickGrey(files);
    for (size_t i = 0; i < files.size(); ++i) {
        test::BmpFile bmp;
        ASSERT_TRUE(test::parseBmp(test::readFile(files[i]), bmp));
        Bytes indices;
        ASSERT_TRUE(expandFile(bmp, indices)) << "stream " << i;
        const Bytes& expected = pillow ? indices : greyOf(indices, bmp.palette);
        EXPECT_EQ(decoded[i], expected) << (pillow ? "Pillow" : "ImageMagick") << ", " << streams[i].bpp
                                        << " bits, stream " << i;
    }
}

TEST(ExpandRleReaders, OwnStreamsAgainstImageMagick) {
    const std::string missing = test::imageMagickMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::mt19937 rng(64);
    compareWithReader(ownStreams(rng, {}, {8, 4}, 12), false);
}

TEST(ExpandRleReaders, OwnStreamsAgainstPillow) {
    const std::string missing = test::pillowMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::mt19937 rng(65);
    test::RandomStreamOptions options;
    options.deltas = false;
    options.earlyLineEnds = false;
    options.earlyEndOfBitmap = false;
    compareWithReader(ownStreams(rng, options, {8}, 12), true);
}

}  // namespace
}  // namespace zv
