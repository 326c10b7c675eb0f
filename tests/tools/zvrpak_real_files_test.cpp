// The program on files other programs write: RLE bitmaps, PNG and TIFF
// files from ImageMagick, and pages Ghostscript rasterises from PostScript
// at 600 dpi. Each test is skipped when its tool is not installed.
#include <gtest/gtest.h>

#include "pnm_pages.h"
#include "program_runner.h"
#include "test_page.h"

namespace zv::programtest {
namespace {

std::vector<PnmPage> pnmPagesOf(const Workspace& w, const std::string& name) { return readPnmPages(w.read(name)); }

void expectSamePages(const std::vector<PnmPage>& got, const std::vector<PnmPage>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    // Two empty lists would agree in size and pass with nothing compared, for instance when
    // neither side could be read.
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].width, expected[i].width) << "page " << i + 1;
        EXPECT_EQ(got[i].height, expected[i].height) << "page " << i + 1;
        EXPECT_TRUE(got[i].samples == expected[i].samples) << "page " << i + 1;
    }
}

TEST(ZvrpakRealFiles, ImageMagickFiles) {
    // Each helper gives an empty string when its tool or format is there. Joining them lets the
    // skip message name everything that is missing at once.
    const std::string missing = toolMissing("convert", "imagemagick") + formatMissing("png") + formatMissing("tiff");
    if (!missing.empty()) GTEST_SKIP() << missing;
    Workspace w;
    w.write("colour.ppm", pnmFile(zv::test::makeTestPage(24, 413, 291)));
    w.write("grey.pgm", pnmFile(zv::test::makeTestPage(8, 413, 291)));
    w.write("ink1.pbm", pnmFile(zv::test::makeTestPage(1, 413, 291)));
    // The second fax page has a different size from the first, so pages in the wrong order cannot
    // compare equal.
    w.write("ink2.pbm", pnmFile(zv::test::makeTestPage(1, 200, 333)));
    // Reducing to 200 colours changes the pixels, so the references rle8.ppm and palette.ppm are
    // converted back from the reduced files and not taken from colour.ppm. The commands are
    // chained with &&, so one failed conversion fails the whole step.
    ASSERT_EQ(w.run("convert colour.ppm -colors 200 -compress RLE bmp3:rle8.bmp && convert rle8.bmp rle8.ppm && "
                    "convert colour.ppm -colors 200 PNG8:palette.png && convert palette.png palette.ppm && "
                    "convert ink1.pbm ink1.png && convert grey.pgm grey.png && convert grey.pgm -depth 4 grey4.png && "
                    "convert grey4.png -depth 4 grey4.pgm && "
                    "convert ink1.pbm ink2.pbm -compress Group4 fax.tif && convert ink1.pbm ink2.pbm -compress Fax fax3.tif && "
                    "convert colour.ppm -compress LZW colour.tif && convert colour.ppm -alpha set colour32.png")
                  .status,
              0);

    // ImageMagick's RLE8 bitmap: the library's expander and method 240 give
    // the pixels ImageMagick reads from it.
    const RunResult info = w.run("\"$ZVRPAK\" info rle8.bmp");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("biCompression 1 (BI_RLE8)"), std::string::npos) << info.out;
    ASSERT_EQ(w.run("\"$ZVRPAK\" expand rle8.bmp -o expanded.ppm").status, 0);
    expectSamePages(pnmPagesOf(w, "expanded.ppm"), pnmPagesOf(w, "rle8.ppm"));
    // Method 240 takes the same bitmap through a container, and its result is held against the
    // same reference as the direct expansion above.
    const RunResult rle = w.run("\"$ZVRPAK\" compress -m 240 rle8.bmp -o - | \"$ZVRPAK\" decode - -o -");
    ASSERT_EQ(rle.status, 0) << rle.err;
    expectSamePages(readPnmPages({rle.out.begin(), rle.out.end()}), pnmPagesOf(w, "rle8.ppm"));

    // methods is a list separated by single spaces, each run on its own in the loop below.
    // described is a piece of text that info must print for the file.
    struct Case {
        const char* file;
        const char* methods;
        const char* expected;  // the same pixels as a PNM file
        const char* described;
    };
    // The last two rows share colour.ppm because LZW is lossless and the added alpha channel
    // leaves the colours alone. The palette and 4-bit files have references of their own.
    const Case cases[] = {
        {"palette.png", "240 5", "palette.ppm", "8-bit palette"},
        {"ink1.png", "3 4 5", "ink1.pbm", "1-bit black and white"},
        {"grey.png", "10 5 240", "grey.pgm", "8-bit grey"},
        {"grey4.png", "5 240", "grey4.pgm", "4-bit grey"},
        {"colour.tif", "20", "colour.ppm", "24-bit colour"},
        {"colour32.png", "20", "colour.ppm", "32-bit colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult described = w.run(std::string("\"$ZVRPAK\" info ") + c.file);
        EXPECT_NE(described.out.find(c.described), std::string::npos) << described.out << described.err;
        std::string methods = c.methods;
        // This walks the list one method at a time: for "240 5" the first space is at 3, giving
        // "240" and at = 4, then no space is found and end becomes the length 5, giving "5".
        for (size_t at = 0; at < methods.size();) {
            // The limit matters for the last method: find then returns npos, and npos + 1 would
            // wrap to 0 and start the list again without end.
            const size_t end = std::min(methods.find(' ', at), methods.size());
            const std::string method = methods.substr(at, end - at);
            at = end + 1;
            const RunResult r = w.run("\"$ZVRPAK\" compress -m " + method + " " + c.file + " -o - | \"$ZVRPAK\" decode - -o -");
            ASSERT_EQ(r.status, 0) << method << ": " << r.err;
            std::vector<PnmPage> got = readPnmPages({r.out.begin(), r.out.end()});
            std::vector<PnmPage> expected = pnmPagesOf(w, c.expected);
            // The program keeps 4-bit samples as 0 to 15, so they are scaled only if the reference
            // uses another maximum: 15 * 17 = 255 and 10 * 17 = 170. Both lists are checked for
            // being empty before their first page is touched.
            if (std::string(c.expected) == "grey4.pgm" && !got.empty() && !expected.empty() && expected[0].maxval != 15)
                for (uint8_t& s : got[0].samples) s = static_cast<uint8_t>(s * 17);  // ImageMagick scales 4-bit grey to 255
            expectSamePages(got, expected);
        }
    }

    // ImageMagick's multi-page fax TIFF files through a pipe.
    for (const char* fax : {"fax.tif", "fax3.tif"}) {
        SCOPED_TRACE(fax);
        const RunResult r = w.run(std::string("cat ") + fax + " | \"$ZVRPAK\" compress -m 4 - -o - | \"$ZVRPAK\" decode - -o -");
        ASSERT_EQ(r.status, 0) << r.err;
        // The reference is put together in the order the two pages were given to convert, which is
        // the order they have in both TIFF files.
        std::vector<PnmPage> expected = pnmPagesOf(w, "ink1.pbm");
        expected.push_back(pnmPagesOf(w, "ink2.pbm")[0]);
        expectSamePages(readPnmPages({r.out.begin(), r.out.end()}), expected);
    }
}

// Two pages of PostScript text, rules and a grey panel.
const char kDocument[] = R"(%!PS
/page {
  /Times-Roman findfont 11 scalefont setfont
  72 760 moveto (ZVRPAK00 test document, page ) show show
  0 1 44 { /i exch def 72 740 i 14 mul sub moveto
    (The quick brown fox jumps over the lazy dog; 0123456789 pack my box with five dozen liquor jugs.) show } for
  0.5 setlinewidth 72 100 moveto 523 100 lineto stroke
  0.8 setgray 320 120 200 120 rectfill 0 setgray
  showpage
} def
(1) page (2) page
)";

TEST(ZvrpakRealFiles, GhostscriptPages) {
    const std::string missing = toolMissing("gs", "ghostscript") + formatMissing("tiff");
    if (!missing.empty()) GTEST_SKIP() << missing;
    Workspace w;
    w.write("doc.ps", std::string(kDocument));
    // These options start every Ghostscript call of the test, for the references and the cases
    // alike, so paper size and settings cannot differ between the two.
    const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 ";
    // The references come from the same document at three resolutions: 600 dpi for black and
    // white, 300 for grey and 150 for colour.
    ASSERT_EQ(w.run(gs + "-sDEVICE=pbmraw -r600 -o pages.pbm doc.ps && " + gs + "-sDEVICE=pgmraw -r300 -o pages.pgm doc.ps && " +
                    gs + "-sDEVICE=ppmraw -r150 -o pages.ppm doc.ps && " + gs + "-sDEVICE=tiffg4 -r600 -o pages.tif doc.ps")
                  .status,
              0);
    const std::vector<PnmPage> ink = pnmPagesOf(w, "pages.pbm");
    ASSERT_EQ(ink.size(), 2u);
    // 595 points are 595 / 72 inches, which at 600 dpi is 4958.3 pixels, cut to 4958.
    EXPECT_EQ(ink[0].width, 4958u);  // A4 (595 points) at 600 dpi
    // pipeline begins in the middle of a command, with the device option, because the common
    // Ghostscript options are put in front of it when it runs.
    struct Case {
        const char* pipeline;
        const char* expected;
    };
    // The device and resolution of a case have to match those its reference was made with, or the
    // sizes differ. The tiffg4 case writes a file first and then sends it through cat, so the
    // program still reads from a pipe.
    const Case cases[] = {
        {"-sDEVICE=pbmraw -r600 -o - doc.ps | \"$ZVRPAK\" compress -m 4 --band 512 - -o doc.zvr", "pages.pbm"},
        {"-sDEVICE=pbmraw -r600 -o - doc.ps | \"$ZVRPAK\" compress -m 3 - -o doc.zvr", "pages.pbm"},
        {"-sDEVICE=pbmraw -r600 -o - doc.ps | \"$ZVRPAK\" compress -m 5 --band 1000 - -o doc.zvr", "pages.pbm"},
        {"-sDEVICE=tiffg4 -r600 -o fax.tif doc.ps && cat fax.tif | \"$ZVRPAK\" compress -m 4 - -o doc.zvr", "pages.pbm"},
        {"-sDEVICE=pgmraw -r300 -o - doc.ps | \"$ZVRPAK\" compress -m 10 --band 256 - -o doc.zvr", "pages.pgm"},
        {"-sDEVICE=ppmraw -r150 -o - doc.ps | \"$ZVRPAK\" compress -m 20 - -o doc.zvr", "pages.ppm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipeline);
        // Every pipeline ends by writing doc.zvr, which the decode added here reads. Each case
        // overwrites the files of the one before.
        const RunResult r = w.run(gs + c.pipeline + " && \"$ZVRPAK\" decode doc.zvr -o doc.pnm");
        ASSERT_EQ(r.status, 0) << r.err;
        expectSamePages(pnmPagesOf(w, "doc.pnm"), pnmPagesOf(w, c.expected));
    }
}

}  // namespace
}  // namespace zv::programtest
