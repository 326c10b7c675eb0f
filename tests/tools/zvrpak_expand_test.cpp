// zvrpak expand against the library: random BI_RLE8 and BI_RLE4 bitmap
// files expanded by the program give the pixels ZVExpandRLE and
// ZVExpandBitsRLE give when called directly.
#include <gtest/gtest.h>

#include <random>

#include "bmp_file.h"
#include "program_runner.h"
#include "rle_stream.h"
#include "zvrpak.h"

namespace zv::programtest {
namespace {

// At 4 bits two pixels share a byte with the left one in the high half, so x = 5 reads row[2]
// unshifted and x = 4 reads the same byte shifted down by 4. At 8 bits the byte is the pixel
// itself.
uint32_t pixelOf(const uint8_t* row, uint32_t x, uint32_t bitsPerPixel) {
    return bitsPerPixel == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
}

// The pixels of a bitmap file the program wrote, top row first.
std::vector<uint32_t> bmpPixels(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height) {
    zv::test::BmpFile bmp;
    // A file that does not parse gives an empty vector and leaves width and height as the caller
    // had them. The callers still notice, because the pixels they expect number at least one.
    if (!zv::test::parseBmp(file, bmp)) return {};
    width = static_cast<uint32_t>(bmp.info.biWidth);
    height = static_cast<uint32_t>(bmp.info.biHeight);
    const uint32_t bpp = bmp.info.biBitCount;
    // Rows are padded to whole 32-bit words: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32 = 1
    // word, so the pitch is 4 bytes. Widening width to size_t first keeps the product from
    // wrapping in 32 bits.
    const size_t pitch = (size_t{width} * bpp + 31) / 32 * 4;
    std::vector<uint32_t> pixels;
    // The file stores its bottom row first, so row y from the top lies at height - 1 - y. This
    // reading holds for a positive biHeight.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pixels.push_back(pixelOf(bmp.data.data() + (height - 1 - y) * pitch, x, bpp));
    return pixels;
}

TEST(ZvrpakExpand, GivesThePixelsOfTheLibrarysExpanders) {
    Workspace w;
    // The seed is fixed and one generator feeds the sizes, the streams and the rectangles, so a
    // run repeats exactly. Adding or moving a draw changes all the cases after it.
    std::mt19937 rng(2024);
    for (uint32_t bpp : {8u, 4u}) {
        for (int round = 0; round < 6; ++round) {
            // Widths run from 1 to 90 and heights from 1 to 40, so neither is ever 0, and odd
            // widths at 4 bits end in a half-used byte.
            const uint32_t width = 1 + rng() % 90, height = 1 + rng() % 40;
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(width) + " x " + std::to_string(height));
            const std::vector<uint8_t> stream = zv::test::randomRleStream(rng, bpp, width, height);
            const std::vector<uint8_t> file =
                zv::test::makeRleBmp(bpp, width, height, stream, zv::test::colourPalette(bpp));
            w.write("in.bmp", file);

            // The library, called directly on the same header and stream.
            ZVBitmapInfoHeader info{};
            info.biSize = 40;
            info.biWidth = static_cast<int32_t>(width);
            info.biHeight = static_cast<int32_t>(height);
            info.biPlanes = 1;
            info.biBitCount = static_cast<uint16_t>(bpp);
            info.biCompression = bpp == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4;
            // The size given is that of the stream alone, without headers or palette, as
            // stream.data() is passed separately below.
            info.biSizeImage = static_cast<uint32_t>(stream.size());
            const size_t pitch = (size_t{width} * bpp + 31) / 32 * 4;
            // The buffer starts at zero, so a pixel the expander does not write counts as index 0
            // in the comparison with the program's file.
            std::vector<uint8_t> expanded(pitch * height, 0);
            ASSERT_EQ(ZVExpandRLE(&info, stream.data(), expanded.data()), 1);

            const RunResult r = w.run("\"$ZVRPAK\" expand in.bmp -o out.bmp");
            ASSERT_EQ(r.status, 0) << r.err;
            uint32_t gotWidth = 0, gotHeight = 0;
            const std::vector<uint32_t> got = bmpPixels(w.read("out.bmp"), gotWidth, gotHeight);
            ASSERT_EQ(gotWidth, width);
            ASSERT_EQ(gotHeight, height);
            std::vector<uint32_t> expected;
            // ZVExpandRLE's rows are read bottom-up here, in the same way as bmpPixels reads the
            // file, so both lists start with the top row.
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) expected.push_back(pixelOf(expanded.data() + (height - 1 - y) * pitch, x, bpp));
            EXPECT_TRUE(got == expected);

            // A rectangle of it through ZVExpandBitsRLE.
            const uint32_t rx = rng() % width, ry = rng() % height;
            // The size is drawn from what is left beyond the corner, which keeps the rectangle
            // inside the image: with width 90 and rx 80, rw is 1 to 10.
            const uint32_t rw = 1 + rng() % (width - rx), rh = 1 + rng() % (height - ry);
            // The output rows are as long as the rectangle needs, not the whole image: 9 pixels of
            // 4 bits take 8 bytes. The same pitch is handed to ZVExpandBitsRLE and used to read
            // its result.
            const size_t rectPitch = (size_t{rw} * bpp + 31) / 32 * 4;
            std::vector<uint8_t> part(rectPitch * rh, 0);
            ASSERT_EQ(ZVExpandBitsRLE(static_cast<int32_t>(rx), static_cast<int32_t>(ry), static_cast<int32_t>(rw),
                                      static_cast<int32_t>(rh), static_cast<int32_t>(width), static_cast<int32_t>(height),
                                      info.biCompression, stream.data(), static_cast<uint32_t>(stream.size()), part.data(),
                                      static_cast<int32_t>(rectPitch)),
                      1);
            const std::string rect = std::to_string(rx) + "," + std::to_string(ry) + "," + std::to_string(rw) + "," + std::to_string(rh);
            const RunResult rr = w.run("\"$ZVRPAK\" expand in.bmp --rect " + rect + " -o part.bmp");
            ASSERT_EQ(rr.status, 0) << rr.err;
            const std::vector<uint32_t> gotPart = bmpPixels(w.read("part.bmp"), gotWidth, gotHeight);
            // The height needs no check of its own: with equal widths, a different number of rows
            // gives a different number of pixels and the comparison below fails.
            ASSERT_EQ(gotWidth, rw);
            std::vector<uint32_t> expectedPart;
            // Unlike the whole image above, the rectangle comes out with its top row first, so y
            // is used without being turned over.
            for (uint32_t y = 0; y < rh; ++y)
                for (uint32_t x = 0; x < rw; ++x) expectedPart.push_back(pixelOf(part.data() + y * rectPitch, x, bpp));
            EXPECT_TRUE(gotPart == expectedPart) << rect;
        }
    }
}

// biSizeImage 0 is bounded by the end of the file, never left unlimited.
TEST(ZvrpakExpand, SizeZeroIsBoundedByTheFile) {
    Workspace w;
    // The run and the end of line take two bytes each, which makes the 4 bytes named in the
    // expected message. They fill only the first of the three rows.
    const std::vector<uint8_t> stream = zv::test::RleStreamBuilder(8).run(4, 7).endOfLine().bytes();  // no end of bitmap
    std::vector<uint8_t> file = zv::test::makeRleBmp(8, 4, 3, stream, zv::test::greyPalette(8));
    // biSizeImage sits 20 bytes into the info header, which follows the 14-byte file header, so
    // its four bytes are 34 to 37 of the file.
    for (int i = 34; i < 38; ++i) file[static_cast<size_t>(i)] = 0;  // biSizeImage 0
    w.write("zero.bmp", file);
    const RunResult r = w.run("\"$ZVRPAK\" expand zero.bmp -o out.pgm");
    // An incomplete stream has to end in status 1 with the message below. The length in that
    // message shows that the program took the stream's size from the file, as the header now says
    // 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the BI_RLE8 stream of 4 bytes ends before the image is complete"), std::string::npos) << r.err;
    const RunResult info = w.run("\"$ZVRPAK\" info zero.bmp");
    EXPECT_NE(info.out.find("biSizeImage 0: bounded by the end of the file"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace zv::programtest
