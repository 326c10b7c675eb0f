// Every failure of the program: one line on standard error naming the
// fault, exit status 1 (2 for a command line that cannot work), and no
// output file, not even a temporary one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bmp_file.h"
#include "container_file.h"
#include "pnm_pages.h"
#include "program_runner.h"
#include "rle_stream.h"
#include "test_page.h"

namespace zv::programtest {
namespace {

// Keeps the first bytes. keep must not exceed the size, since resize would then add zeros instead
// of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// First builds sound and damaged inputs in one directory, then runs a table of failing commands on
// them. The damaged files come from sound ones, so each has a single known fault and the expected
// message can name it.
TEST(ZvrpakErrors, EachFailureIsOneLineWithItsStatusAndNoOutput) {
    Workspace w;
    const auto grey = zv::test::makeTestPage(8, 120, 80);
    const auto ink = zv::test::makeTestPage(1, 120, 80);
    w.write("grey.pgm", pnmFile(grey));
    w.write("ink.pbm", pnmFile(ink));
    // A PNM stream may hold several images one after another, so joining two files gives a
    // two-page input.
    w.write("two.pgm", [&] {
        std::vector<uint8_t> both = pnmFile(grey);
        const std::vector<uint8_t> second = pnmFile(grey);
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }());
    w.write("text.txt", std::string("not an image\n"));
    mkdir(w.path("folder").c_str(), 0755);
    // The sound files come from the program itself. The chain stops at the first command that
    // fails, so status 0 means that all three files exist.
    ASSERT_EQ(w.run("\"$ZVRPAK\" compress -m 10 grey.pgm -o good.zvr && \"$ZVRPAK\" decode good.zvr -o good.bmp && "
                    "\"$ZVRPAK\" compress -m 10 two.pgm -o two.zvr")
                  .status,
              0);
    // Only formats the program was built with can be written here; the cases that name the others
    // are skipped below.
    for (const char* format : {"png", "tiff"}) {
        if (!programHasFormat(format)) continue;
        ASSERT_EQ(w.run(std::string("\"$ZVRPAK\" decode good.zvr -o good.") + format).status, 0);
        const std::vector<uint8_t> whole = w.read(std::string("good.") + format);
        w.write(std::string("cut.") + format, cut(whole, std::string(format) == "png" ? whole.size() / 2 : 300));
    }
    const std::vector<uint8_t> container = w.read("good.zvr");
    // The last 4 bytes are the checksum, so this cut also takes 6 bytes off the stream, and the
    // program must report the missing stream before it looks at a checksum.
    w.write("cut.zvr", cut(container, container.size() - 10));
    // The page has 120 x 80 = 9600 pixel bytes, so 5000 bytes keep the header whole and end within
    // the pixels. The bitmap cut to 3000 bytes does the same.
    w.write("cut.pgm", cut(pnmFile(grey), 5000));
    w.write("cut.bmp", cut(w.read("good.bmp"), 3000));
    {
        std::vector<uint8_t> flipped = container;
        flipped[flipped.size() - 40] ^= 0x10;  // a stream byte: the checksum no longer holds
        w.write("flipped.zvr", flipped);
        // A stream cut short with its checksum made right again: only the
        // decoder can tell.
        std::vector<ContainerPage> pages;
        ASSERT_TRUE(parseContainer(container, pages));
        // Takes everything up to the first stream: file header, page header and the table of band
        // lengths.
        std::vector<uint8_t> shortStream(container.begin(), container.begin() + static_cast<ptrdiff_t>(pages[0].streamOffset));
        const uint32_t keep = static_cast<uint32_t>(pages[0].bands[0].size() / 2);
        // The last entry of the length table ends where the streams start. This page has one band,
        // so that entry is its length, and it is rewritten little-endian to match the halved
        // stream.
        for (int i = 0; i < 4; ++i) shortStream[pages[0].streamOffset - 4 + i] = static_cast<uint8_t>(keep >> (8 * i));
        shortStream.insert(shortStream.end(), pages[0].bands[0].begin(), pages[0].bands[0].begin() + keep);
        // The checksum runs from the page's start, not the file's, and must be computed after the
        // length has changed, because it covers the table too.
        const uint32_t crc = crc32Of(&shortStream[pages[0].start], shortStream.size() - pages[0].start);
        for (int i = 0; i < 4; ++i) shortStream.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        w.write("short-stream.zvr", shortStream);
    }
    {
        // RLE bitmaps: one whose biSizeImage reaches past the file, one whose
        // stream stops before its end of bitmap.
        const std::vector<uint8_t> stream = zv::test::RleStreamBuilder(8).run(10, 1).endOfLine().run(10, 2).endOfBitmap().bytes();
        std::vector<uint8_t> past = zv::test::makeRleBmp(8, 10, 2, stream, zv::test::greyPalette(8));
        // Claims 16 bytes where the file holds 8. Writing the lowest byte of the field is enough,
        // because the value stays below 256.
        past[34] = static_cast<uint8_t>(stream.size() + 8);  // biSizeImage
        w.write("past.bmp", past);
        // These 4 bytes fill one row of two and have no end of bitmap, yet the size in the header
        // is true, so only decoding the stream shows the fault.
        const std::vector<uint8_t> early = zv::test::RleStreamBuilder(8).run(10, 1).endOfLine().bytes();
        w.write("early.bmp", zv::test::makeRleBmp(8, 10, 2, early, zv::test::greyPalette(8)));
    }

    struct Case {
        const char* command;
        // Part of the expected line; what varies, such as a byte position, is left out.
        const char* message;
        int status;
        const char* output;  // must not exist afterwards
    };
    // Status 2 marks requests that cannot work whatever the data holds, such as a method that does
    // not take the image's depth or a rectangle where 100 + 30 passes the width of 120. Status 1
    // marks files that cannot be read, decoded or written. In the method 5 case, 16 pixels of 1
    // bit make rows of just 2 bytes. The wide rectangle on past.bmp shows that the broken stream
    // is reported ahead of the rectangle. The info cases write no file, so their output is empty.
    const Case cases[] = {
        {"compress -m 10 missing.pgm -o out.zvr", "cannot open missing.pgm: No such file or directory", 1, "out.zvr"},
        {"compress -m 10 text.txt -o out.zvr", "text.txt: not an image this program reads", 1, "out.zvr"},
        {"compress -m 10 folder -o out.zvr", "cannot read folder: it is a directory", 1, "out.zvr"},
        {"compress -m 10 cut.pgm -o out.zvr", "cut.pgm: PNM image 1: truncated: the pixels need 9600 bytes", 1, "out.zvr"},
        {"compress -m 10 cut.png -o out.zvr", "cut.png: PNG: truncated file", 1, "out.zvr"},
        {"compress -m 10 cut.tiff -o out.zvr", "cut.tiff: TIFF:", 1, "out.zvr"},
        {"compress -m 10 cut.bmp -o out.zvr", "cut.bmp: BMP: truncated: the pixel rows need 9600 bytes", 1, "out.zvr"},
        {"compress -m 3 grey.pgm -o out.zvr", "method 3 takes 1-bit images; grey.pgm is 8-bit", 2, "out.zvr"},
        {"compress -m 20 two.pgm -o out.zvr", "method 20 takes 24 or 32-bit images; two.pgm page 1 is 8-bit", 2, "out.zvr"},
        {"compress -m 5 --rect 0,0,16,10 ink.pbm -o out.zvr", "method 5 takes rows of at least 3 bytes", 2, "out.zvr"},
        {"compress -m 7 grey.pgm -o out.zvr", "unknown method 7 (methods: 3, 4, 5, 10, 11, 20, 21, 22, 240)", 2, "out.zvr"},
        {"compress -m 22.3 grey.pgm -o out.zvr", "method 22 takes variants 0 to 2, not 3", 2, "out.zvr"},
        {"compress -m 10 --mirror grey.pgm -o out.zvr", "method 10 does not mirror rows", 2, "out.zvr"},
        {"compress -m 10 --invert grey.pgm -o out.zvr", "method 10 does not invert rows", 2, "out.zvr"},
        {"compress -m 10 --rect 100,0,30,10 grey.pgm -o out.zvr", "rectangle 100,0,30,10 does not fit grey.pgm (120 x 80)", 2, "out.zvr"},
        {"compress -m 10 --raw two.pgm -o out.raw", "--raw writes one stream and two.pgm holds 2 pages", 2, "out.raw"},
        {"compress -m 10 grey.pgm -o nowhere/out.zvr", "cannot write nowhere/out.zvr: No such file or directory", 1, "nowhere"},
        {"compress -m 10 grey.pgm -o folder", "cannot write folder: it is a directory", 1, "folder/out.zvr"},
        {"compress grey.pgm -o out.zvr", "--method is required", 2, "out.zvr"},
        {"decode flipped.zvr -o out.pgm", "flipped.zvr: page 1: corrupt container: checksum mismatch", 1, "out.pgm"},
        {"decode cut.zvr -o out.pgm", "cut.zvr: page 1: truncated container: the streams need", 1, "out.pgm"},
        {"decode short-stream.zvr -o out.pgm", "short-stream.zvr: method 10: truncated stream", 1, "out.pgm"},
        {"decode grey.pgm -o out.pgm", "grey.pgm: not a zvrpak container", 1, "out.pgm"},
        {"decode two.zvr -o out.png", "PNG holds one page and there are 2", 2, "out.png"},
        {"decode two.zvr --page 3 -o out.pgm", "two.zvr holds 2 pages, not 3", 2, "out.pgm"},
        {"decode good.zvr -o out.xyz", "cannot tell the image format from \"out.xyz\"", 2, "out.xyz"},
        {"decode good.zvr -m 10 --size 120x80 -o out.pgm", "a raw stream needs --size WIDTHxHEIGHT and --bpp N", 2, "out.pgm"},
        {"decode good.zvr -m 10 --size 120x80 --bpp 8 -o out.pgm", "method 10: 52 bytes after the end of the stream", 1, "out.pgm"},
        {"decode good.zvr -m 4 --size 120x80 --bpp 1 -o out.pgm", "method 4: malformed stream at byte", 1, "out.pgm"},
        {"expand past.bmp -o out.pgm", "past.bmp: BMP: the RLE stream runs past the end of the file: biSizeImage is 16 bytes, the file holds 8 after", 1, "out.pgm"},
        {"expand early.bmp -o out.pgm", "early.bmp: BMP: the BI_RLE8 stream of 4 bytes ends before the image is complete", 1, "out.pgm"},
        {"compress -m 240 early.bmp -o out.zvr", "early.bmp: BMP: the BI_RLE8 stream of 4 bytes ends before", 1, "out.zvr"},
        {"expand good.bmp -o out.pgm", "good.bmp: not an RLE bitmap (biCompression is BI_RGB", 1, "out.pgm"},
        {"expand past.bmp --rect 0,0,11,2 -o out.pgm", "past.bmp: BMP: the RLE stream runs past", 1, "out.pgm"},
        {"info missing.zvr", "cannot open missing.zvr: No such file or directory", 1, ""},
        {"info flipped.zvr", "flipped.zvr: page 1: corrupt container: checksum mismatch", 1, ""},
    };
    for (const Case& c : cases) {
        const std::string command = c.command;
        // The test looks at the whole command, so a format named only as output leads to a skip as
        // well.
        if ((command.find(".png") != std::string::npos && !programHasFormat("png")) ||
            (command.find(".tiff") != std::string::npos && !programHasFormat("tiff")))
            continue;
        SCOPED_TRACE(c.command);
        const RunResult r = w.run(std::string("\"$ZVRPAK\" ") + c.command);
        EXPECT_EQ(r.status, c.status);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("zvrpak: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first newline must be the last character. For empty output both sides would be the
        // same largest value, so it is the prefix check above that catches silence.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        if (*c.output) {
            // For the output in a missing directory this checks that the directory was not
            // created, and for the output that is a directory, that nothing was put inside it.
            EXPECT_FALSE(w.exists(c.output));
        }
        // Checked after each command, so a temporary file left behind is traced to the command
        // that made it.
        EXPECT_TRUE(w.leftovers().empty());
    }
}

// A file that already exists stays as it was when the command fails.
TEST(ZvrpakErrors, FailedCommandKeepsTheOldOutput) {
    Workspace w;
    w.write("old.zvr", std::string("previous contents"));
    w.write("text.txt", std::string("not an image\n"));
    // The input exists but is not an image, so the command fails with a good output path. Here the
    // output is there beforehand, unlike in the table above, so the check is on its contents.
    const RunResult r = w.run("\"$ZVRPAK\" compress -m 10 text.txt -o old.zvr");
    EXPECT_EQ(r.status, 1);
    const std::vector<uint8_t> kept = w.read("old.zvr");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous contents");
}

}  // namespace
}  // namespace zv::programtest
