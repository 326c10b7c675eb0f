// Several pages through pipes: PNM streams and fax-compressed TIFF files in
// on standard input, containers out on standard output and back; `info` on
// what comes out.
#include <gtest/gtest.h>

#include <random>

#include "pnm_pages.h"
#include "program_runner.h"
#include "test_page.h"

namespace zv::programtest {
namespace {

using zv::test::Image;

// The three pages differ in width and height, so a swapped or repeated page shows up in the
// comparison. The seed is set anew on each call, which makes the same depth give the same pages
// every time.
std::vector<Image> somePages(uint32_t bitsPerPixel) {
    std::mt19937 rng(12);
    return {zv::test::makeTestPage(bitsPerPixel, 250, 180), zv::test::makeRandomImage(rng, 97, 61, bitsPerPixel),
            zv::test::makeTestPage(bitsPerPixel, 64, 300)};
}

// A PNM stream of several pages is just the single files one after another, since each carries its
// own header with its size.
std::vector<uint8_t> pnmStream(const std::vector<Image>& pages) {
    std::vector<uint8_t> out;
    for (const Image& p : pages) {
        const std::vector<uint8_t> one = pnmFile(p);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The ASSERT leaves only this function, not the test that called it. It has to come before the
// loop, which indexes got by the number of expected pages.
void expectSamePages(const std::vector<uint8_t>& pnm, const std::vector<Image>& pages) {
    const std::vector<PnmPage> got = readPnmPages(pnm);
    ASSERT_EQ(got.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(got[i].width, pages[i].width) << "page " << i + 1;
        // The height is covered here: with the width already compared, a page with too few or too
        // many rows has a different number of samples. Cropping to the full page brings the image
        // into the form pnmSamples takes.
        EXPECT_TRUE(got[i].samples == pnmSamples(zv::test::cropSamples(pages[i], 0, 0, pages[i].width, pages[i].height),
                                                 pages[i].bitsPerPixel))
            << "page " << i + 1;
    }
}

// Program output arrives as a std::string, which keeps its length, so zero bytes in binary pages
// survive the copy.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ZvrpakPages, MultiPagePnmThroughPipes) {
    Workspace w;
    const std::vector<Image> pages = somePages(8);
    w.write("pages.pgm", pnmStream(pages));
    // tee keeps a copy of the container for the info and --page checks below, while the same bytes
    // go on to decode. A shell pipeline normally reports the status of its last command, so a
    // failure in compress shows through the pages compared afterwards.
    const RunResult r = w.run("cat pages.pgm | \"$ZVRPAK\" compress -m 10 --band 50 - -o - | tee pages.zvr | "
                              "\"$ZVRPAK\" decode - -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    expectSamePages(bytes(r.out), pages);

    const RunResult info = w.run("\"$ZVRPAK\" info pages.zvr");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("3 pages"), std::string::npos) << info.out;
    // 180 rows in bands of 50 make three full bands and one of 30, hence 4 bands.
    EXPECT_NE(info.out.find("page 1: method 10 (Huffman-coded horizontal differences), 250 x 180, 8-bit grey, 4 bands of 50 rows"),
              std::string::npos) << info.out;
    EXPECT_NE(info.out.find("page 3: method 10"), std::string::npos) << info.out;

    // One page of it, chosen with --page.
    const RunResult second = w.run("\"$ZVRPAK\" decode pages.zvr --page 2 -o second.bmp && \"$ZVRPAK\" info second.bmp");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("BMP, 1 page"), std::string::npos) << second.out;
    // 97 x 61 is the second entry of somePages, the random one, which shows that --page counts
    // from 1.
    EXPECT_NE(second.out.find("97 x 61, 8-bit grey"), std::string::npos) << second.out;
}

TEST(ZvrpakPages, MultiPageFaxTiffThroughPipes) {
    if (!programHasFormat("tiff")) GTEST_SKIP() << formatMissing("tiff");
    Workspace w;
    const std::vector<Image> pages = somePages(1);
    w.write("pages.pbm", pnmStream(pages));
    // The program writes 1-bit pages as CCITT G4 TIFF pages.
    ASSERT_EQ(w.run("\"$ZVRPAK\" compress -m 4 pages.pbm -o pages.zvr && \"$ZVRPAK\" decode pages.zvr -o pages.tiff").status, 0);
    const RunResult info = w.run("\"$ZVRPAK\" info pages.tiff");
    ASSERT_EQ(info.status, 0) << info.err;
    // The TIFF made here is the input of the loop below, so its page count and coding are checked
    // before it is used.
    EXPECT_NE(info.out.find("TIFF, 3 pages"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("min-is-white, CCITT G4 fax"), std::string::npos) << info.out;

    // All three methods read the same fax TIFF and have to give back the pages it was made from,
    // whichever coding the container uses.
    for (const char* method : {"3", "4", "5"}) {
        SCOPED_TRACE(method);
        // The output format is named outright because expectSamePages can read only PNM.
        const RunResult r = w.run(std::string("cat pages.tiff | \"$ZVRPAK\" compress -m ") + method +
                                  " - -o - | \"$ZVRPAK\" decode - -f pnm -o -");
        ASSERT_EQ(r.status, 0) << r.err;
        expectSamePages(bytes(r.out), pages);
    }
}

TEST(ZvrpakPages, ColourPagesInOneTiff) {
    if (!programHasFormat("tiff")) GTEST_SKIP() << formatMissing("tiff");
    Workspace w;
    const std::vector<Image> pages = somePages(24);
    w.write("pages.ppm", pnmStream(pages));
    // The pages make two trips: PNM to container to TIFF, then TIFF to a mirrored container and
    // back to PNM. They are compared with the unmirrored originals, so decode has to undo
    // --mirror.
    const RunResult r = w.run("\"$ZVRPAK\" compress -m 20 pages.ppm -o - | \"$ZVRPAK\" decode - -o pages.tiff && "
                              "\"$ZVRPAK\" compress -m 20 --mirror -j 2 pages.tiff -o - | \"$ZVRPAK\" decode - -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    expectSamePages(bytes(r.out), pages);
}

}  // namespace
}  // namespace zv::programtest
