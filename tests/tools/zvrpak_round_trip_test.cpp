// zvrpak compress -> decode on generated pages: exact for every lossless
// method (whole pages, bands, rectangles, mirrored, inverted), above a PSNR
// floor for the lossy ones; the band streams are the library's own calls on
// their rectangles; --raw and a raw decode.
#include <gtest/gtest.h>

#include <random>

#include "compress_call.h"
#include "container_file.h"
#include "image_metrics.h"
#include "pnm_pages.h"
#include "program_runner.h"
#include "test_page.h"

namespace zv::programtest {
namespace {

using zv::test::Image;

// Odd sizes, so rows end inside bytes and the last band is short.
constexpr uint32_t kWidth = 301, kHeight = 203;

// A row of 301 pixels at 1 bit takes 37 bytes and 5 bits more, and 203 rows in bands of 16 leave a
// last band of 11.
Image testImage(uint32_t bitsPerPixel) { return zv::test::makeTestPage(bitsPerPixel, kWidth, kHeight); }

// Writes the image where the program reads it: PNM, or BMP for 32 bits.
std::string writeSource(const Workspace& w, const Image& image) {
    // The name and the contents are chosen by the same test on the depth and have to stay in step.
    // A later image of the same kind overwrites the earlier one.
    const std::string name = image.bitsPerPixel == 32 ? "source.bmp" : "source.pnm";
    w.write(name, image.bitsPerPixel == 32 ? bmp32File(image) : pnmFile(image));
    return name;
}

// Counted in pixels from the top left corner of the page, with the fields in the order --rect
// takes them.
struct Rect {
    uint32_t x, y, width, height;
};

// Gives the part of the original in the same form as the samples readPnmPages returns, so the two
// can be compared directly.
std::vector<uint8_t> expectedSamples(const Image& image, Rect r) {
    return pnmSamples(zv::test::cropSamples(image, r.x, r.y, r.width, r.height), image.bitsPerPixel);
}

TEST(ZvrpakRoundTrip, LosslessMethodsComeBackExact) {
    // The rectangle is written twice, in arguments for the program and in rect for the comparison.
    // Nothing derives one from the other, so they must be changed together.
    struct Case {
        uint32_t bitsPerPixel;
        const char* arguments;
        Rect rect;  // width 0: the whole page
    };
    // An empty {} sets all four fields to zero, which is what marks the whole page. Mirrored and
    // inverted cases expect the plain original, because decode has to undo both.
    const Case cases[] = {
        {1, "-m 3", {}},
        {1, "-m 4 --band 16 -j 3", {}},
        {1, "-m 5", {}},
        {1, "-m 5 --invert --rect 13,7,250,100", {13, 7, 250, 100}},
        {1, "-m 5 --mirror --band 50", {}},
        {1, "-m 3 --rect 5,3,200,190 --band 64", {5, 3, 200, 190}},
        {4, "-m 5", {}},
        {4, "-m 5 --mirror --rect 3,1,101,77", {3, 1, 101, 77}},
        {4, "-m 240", {}},
        {4, "-m 240 --rect 1,2,99,60 --band 7", {1, 2, 99, 60}},
        {8, "-m 5 --band 10", {}},
        {8, "-m 10", {}},
        {8, "-m 10 --rect 17,9,200,150 --band 33", {17, 9, 200, 150}},
        {8, "-m 240 --band 100", {}},
        {24, "-m 20", {}},
        {24, "-m 20 --options 1 --band 9", {}},
        {24, "-m 20 --mirror --rect 10,10,150,101", {10, 10, 150, 101}},
        {32, "-m 20", {}},
        {32, "-m 20 --mirror --band 8", {}},
    };
    Workspace w;
    // The image is made and written once for each depth, and the inner loop picks the cases that
    // use it. A case of a depth not listed here would never run.
    for (uint32_t bpp : {1u, 4u, 8u, 24u, 32u}) {
        const Image image = testImage(bpp);
        const std::string source = writeSource(w, image);
        for (const Case& c : cases) {
            if (c.bitsPerPixel != bpp) continue;
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + c.arguments);
            const RunResult compress = w.run("\"$ZVRPAK\" compress " + std::string(c.arguments) + " " + source + " -o out.zvr");
            ASSERT_EQ(compress.status, 0) << compress.err;
            // A successful run must also print nothing on its error output, so a mere warning
            // fails the case.
            EXPECT_EQ(compress.err, "");
            const RunResult decode = w.run("\"$ZVRPAK\" decode out.zvr -o decoded.pnm");
            ASSERT_EQ(decode.status, 0) << decode.err;
            const std::vector<PnmPage> pages = readPnmPages(w.read("decoded.pnm"));
            ASSERT_EQ(pages.size(), 1u);
            // For the case "--rect 3,1,101,77" the decoded page must be 101 x 77; with width 0 it
            // must be the full 301 x 203.
            const Rect r = c.rect.width ? c.rect : Rect{0, 0, kWidth, kHeight};
            ASSERT_EQ(pages[0].width, r.width);
            ASSERT_EQ(pages[0].height, r.height);
            EXPECT_TRUE(pages[0].samples == expectedSamples(image, r));
        }
    }
}

TEST(ZvrpakRoundTrip, LossyMethodsStayAboveTheirFloors) {
    // method is pasted in right after -m, so it can carry further arguments, as "22 --band 24"
    // does.
    struct Case {
        uint32_t bitsPerPixel;
        const char* method;
        double floor;  // dB on this page, about 1.2 below what the methods give now
    };
    const Case cases[] = {
        {8, "11", 43}, {8, "11.1", 40}, {24, "21", 47}, {24, "22", 29},
        {24, "22.1", 28.5}, {24, "22.2", 28.5}, {32, "22 --band 24", 29},
    };
    Workspace w;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("method ") + c.method);
        const Image image = testImage(c.bitsPerPixel);
        const std::string source = writeSource(w, image);
        const RunResult compress = w.run("\"$ZVRPAK\" compress -m " + std::string(c.method) + " " + source + " -o out.zvr");
        ASSERT_EQ(compress.status, 0) << compress.err;
        const RunResult decode = w.run("\"$ZVRPAK\" decode out.zvr -o decoded.pnm");
        ASSERT_EQ(decode.status, 0) << decode.err;
        const std::vector<PnmPage> pages = readPnmPages(w.read("decoded.pnm"));
        ASSERT_EQ(pages.size(), 1u);
        // The loss is measured over the whole page between the original samples and the decoded
        // ones, after the page count is known to be 1.
        const double db = zv::test::psnr(expectedSamples(image, {0, 0, kWidth, kHeight}), pages[0].samples);
        // The measured value is printed even when the test passes, which gives the figures needed
        // to set a floor again after a method changes.
        std::printf("method %s: %.2f dB\n", c.method, db);
        EXPECT_GE(db, c.floor);
        EXPECT_LT(db, 99);  // lossy: not a copy
    }
}

// Each band of a container is what one call of the library gives for that
// band's rectangle, through ZVCompressBitsImage (ZVCompressImage for 240)
// with the rows top-down and, when asked, mirrored.
TEST(ZvrpakRoundTrip, BandsAreTheLibraryCallsOfTheirRectangles) {
    // The fields after arguments repeat what the arguments say, in numbers the test can use for
    // its own library calls. Both have to be changed together.
    struct Case {
        uint32_t bitsPerPixel, method;
        const char* arguments;
        Rect rect;
        uint32_t bandRows;
        bool mirrored;
        uint32_t options;
    };
    const Case cases[] = {
        {8, 10, "-m 10 --band 40", {0, 0, kWidth, kHeight}, 40, false, 0},
        {1, 4, "-m 4 --rect 11,3,270,180 --band 64", {11, 3, 270, 180}, 64, false, 0},
        {24, 21, "-m 21 --mirror --band 30 --options 1", {0, 0, kWidth, kHeight}, 30, true, 1},
        {4, 240, "-m 240 --rect 3,5,200,100 --band 33", {3, 5, 200, 100}, 33, false, 0},
    };
    Workspace w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Image image = testImage(c.bitsPerPixel);
        const std::string source = writeSource(w, image);
        // Every case is run with -j 4, and the bands must still lie in the container from top to
        // bottom with unchanged bytes.
        const RunResult run = w.run("\"$ZVRPAK\" compress -j 4 " + std::string(c.arguments) + " " + source + " -o out.zvr");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<ContainerPage> pages;
        ASSERT_TRUE(parseContainer(w.read("out.zvr"), pages));
        ASSERT_EQ(pages.size(), 1u);
        const ContainerPage& page = pages[0];
        EXPECT_EQ(page.method, c.method);
        EXPECT_EQ(page.options, c.options);
        // The whole field is compared, so any bit set besides the mirror flag, which is 1, fails
        // as well.
        EXPECT_EQ(page.flags, c.mirrored ? 1u : 0u);
        EXPECT_EQ(page.width, c.rect.width);
        EXPECT_EQ(page.height, c.rect.height);
        EXPECT_EQ(page.bandRows, c.bandRows);
        // The division rounds up: 203 rows in bands of 40 give (203 + 39) / 40 = 6 bands. A wrong
        // count stops the test before any band is compared.
        ASSERT_EQ(page.bands.size(), (c.rect.height + c.bandRows - 1) / c.bandRows);
        for (uint32_t b = 0; b < page.bands.size(); ++b) {
            // top is a row of the whole image, not of the rectangle. For the rectangle starting at
            // row 3 with bands of 64, band 2 starts at 3 + 128 = 131.
            const uint32_t top = c.rect.y + b * c.bandRows;
            // The last band takes only what is left: with that rectangle of 180 rows, band 2 has
            // min(64, 183 - 131) = 52 rows, and 64 + 64 + 52 = 180.
            const uint32_t rows = std::min(c.bandRows, c.rect.y + c.rect.height - top);
            zv::test::CallOptions call;
            call.entry = c.method == 240 ? zv::test::Entry::dibTopDown : zv::test::Entry::bitsTopDown;
            call.mirrored = c.mirrored;
            call.options = c.options;
            std::vector<uint8_t> expected;
            const int32_t n = zv::test::compressRect(ZV_COMPRESSION_TYPE(c.method, 0), image,
                                                        {c.rect.x, top, c.rect.width, rows}, call, expected);
            // The result is the length of the stream in bytes. It must be known to be positive
            // before the cast to size_t, where a negative value would become a huge length.
            ASSERT_GT(n, 0);
            // Cutting the buffer to the returned length matters because the comparison covers the
            // vector's size as well as its bytes.
            expected.resize(static_cast<size_t>(n));
            EXPECT_TRUE(page.bands[b] == expected) << "band " << b;
        }
    }
}

TEST(ZvrpakRoundTrip, RawStreamIsThePagesStreamAndDecodesGivenItsShape) {
    Workspace w;
    const Image image = testImage(24);
    w.write("source.pnm", pnmFile(image));
    // Both runs use the same method and options and differ only in --raw, so the raw file can be
    // compared byte for byte with the page's first band.
    ASSERT_EQ(w.run("\"$ZVRPAK\" compress -m 20 --options 1 source.pnm -o out.zvr").status, 0);
    ASSERT_EQ(w.run("\"$ZVRPAK\" compress -m 20 --options 1 --raw source.pnm -o out.raw").status, 0);
    std::vector<ContainerPage> pages;
    ASSERT_TRUE(parseContainer(w.read("out.zvr"), pages));
    EXPECT_TRUE(w.read("out.raw") == pages[0].bands[0]);
    // The container's description of the page is not in the raw file, so method, options, size and
    // depth are given here. They must match the compress call, and 301x203 must follow kWidth and
    // kHeight if those change.
    const RunResult decode = w.run("\"$ZVRPAK\" decode out.raw -m 20 --options 1 --size 301x203 --bpp 24 -o raw.pnm");
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::vector<PnmPage> decoded = readPnmPages(w.read("raw.pnm"));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].samples == expectedSamples(image, {0, 0, kWidth, kHeight}));
}

// Every image format the program writes reads back to the same page.
TEST(ZvrpakRoundTrip, EveryOutputFormatReadsBack) {
    Workspace w;
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        const Image image = testImage(bpp);
        w.write("source.pnm", pnmFile(image));
        // The pixels are compared exactly after two compressions, so a lossless method is needed
        // for each depth: 4 for 1 bit, 20 for 24 bits and 5 for 4 and 8 bits.
        const char* method = bpp == 1 ? "4" : bpp == 24 ? "20" : "5";
        ASSERT_EQ(w.run(std::string("\"$ZVRPAK\" compress -m ") + method + " source.pnm -o out.zvr").status, 0);
        for (const char* format : {"png", "tiff", "bmp", "pnm"}) {
            // A format the program was built without is passed over with continue, so the other
            // formats are still tested; GTEST_SKIP would end the whole test.
            if (!programHasFormat(format)) continue;
            SCOPED_TRACE(std::to_string(bpp) + " bits as " + format);
            // The extension is all that tells decode which format to write, as no -f is given.
            const std::string file = std::string("decoded.") + format;
            const RunResult decode = w.run("\"$ZVRPAK\" decode out.zvr -o " + file);
            ASSERT_EQ(decode.status, 0) << decode.err;
            // The file just written becomes the source of a second round trip that ends in PNM. A
            // fault in writing or in reading the format therefore shows in the one comparison with
            // the original.
            const RunResult again = w.run(std::string("\"$ZVRPAK\" compress -m ") + method + " " + file +
                                          " -o again.zvr && \"$ZVRPAK\" decode again.zvr -f pnm -o -");
            ASSERT_EQ(again.status, 0) << again.err;
            const std::vector<PnmPage> pages = readPnmPages(std::vector<uint8_t>(again.out.begin(), again.out.end()));
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_TRUE(pages[0].samples == expectedSamples(image, {0, 0, kWidth, kHeight}));
        }
    }
}

}  // namespace
}  // namespace zv::programtest
