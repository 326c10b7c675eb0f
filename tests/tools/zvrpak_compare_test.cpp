// zvrpak compare: the aligned table, JSON, the HTML report, and the
// built-in page; --help on every subcommand.
#include <gtest/gtest.h>

#include "pnm_pages.h"
#include "program_runner.h"
#include "test_page.h"

namespace zv::programtest {
namespace {

// The search goes on one character after each match, so overlapping matches count too.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs one grey and one colour image through the three output forms. No method here takes both
// depths, so each method gives results for just one of the images.
TEST(ZvrpakCompare, TableJsonAndReport) {
    Workspace w;
    w.write("grey.pgm", pnmFile(zv::test::makeTestPage(8, 240, 160)));
    w.write("colour.ppm", pnmFile(zv::test::makeTestPage(24, 240, 160)));

    // With no -m, every method that takes an image's depth is tried on it, five for each image.
    const RunResult table = w.run("\"$ZVRPAK\" compare -j 2 grey.pgm colour.ppm");
    ASSERT_EQ(table.status, 0) << table.err;
    // A header and one line per method: 5, 10, 11.0, 11.1, 240 for grey,
    // 20, 21, 22.0, 22.1, 22.2 for colour.
    EXPECT_EQ(count(table.out, "\n"), 11u) << table.out;
    // The header is the first line, so this offset in the output is also the column within a line.
    const size_t checkColumn = table.out.find("check");
    ASSERT_NE(checkColumn, std::string::npos);
    size_t lineStart = table.out.find('\n') + 1;
    for (int line = 0; line < 10; ++line) {
        const size_t end = table.out.find('\n', lineStart);
        const std::string row = table.out.substr(lineStart, end - lineStart);
        const bool lossy = row.find("(lossy)") != std::string::npos;
        // Exact rows have their word right under the heading. Lossy rows have a figure five
        // characters wide there, such as 41.25, so the unit starts five columns further on.
        EXPECT_EQ(row.find(lossy ? " dB" : "exact"), checkColumn + (lossy ? 5 : 0)) << row;
        lineStart = end + 1;
    }
    EXPECT_NE(table.out.find("grey.pgm"), std::string::npos);
    EXPECT_NE(table.out.find("240 x 160, 24-bit"), std::string::npos);

    // Methods can be given as a comma list or by repeating -m. Methods 10 and 240 apply to the
    // grey image and 22.1 to the colour one, which makes three entries.
    const RunResult json = w.run("\"$ZVRPAK\" compare --json -m 10,22.1 -m 240 grey.pgm colour.ppm");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(count(json.out, "\"method\": "), 3u) << json.out;
    // rawBytes is 240 x 160 at one byte per pixel, or 38400.
    EXPECT_NE(json.out.find("\"image\": \"grey.pgm\", \"width\": 240, \"height\": 160, \"bitsPerPixel\": 8, \"method\": 10, "
                            "\"variant\": 0, \"lossy\": false, \"rawBytes\": 38400"),
              std::string::npos) << json.out;
    // Only the two lossless methods report an exact result; 22.1 is lossy.
    EXPECT_EQ(count(json.out, "\"exact\": true"), 2u) << json.out;
    EXPECT_EQ(count(json.out, "\"error\": null"), 3u) << json.out;
    EXPECT_NE(json.out.find("\"method\": 22, \"variant\": 1, \"lossy\": true"), std::string::npos) << json.out;

    // Method 11 without a variant stands for both 11.0 and 11.1, so with method 21 the report
    // holds three pairs.
    const RunResult report = w.run("\"$ZVRPAK\" compare --report report -m 11 -m 21 grey.pgm colour.ppm");
    ASSERT_EQ(report.status, 0) << report.err;
    const std::vector<uint8_t> page = w.read("report/index.html");
    const std::string html(page.begin(), page.end());
    EXPECT_EQ(count(html, "<div class=pair>"), 3u);
    // PNG images, or BMP when the program was built without PNG.
    const std::string ext = programHasFormat("png") ? ".png" : ".bmp";
    // Images are numbered from 1 in command-line order. The variant is part of the name for method
    // 11 but not for 21.
    for (const char* stem : {"image1-source", "image1-method11.0-decoded", "image1-method11.1-error", "image2-source",
                             "image2-method21-decoded", "image2-method21-error"}) {
        const std::string file = stem + ext;
        EXPECT_TRUE(w.exists("report/" + file)) << file;
        EXPECT_NE(html.find(file), std::string::npos) << file;
    }
    // The report's images are images the program reads back.
    const RunResult info = w.run("\"$ZVRPAK\" info report/image2-method21-error" + ext);
    EXPECT_NE(info.out.find("240 x 160, 24-bit colour"), std::string::npos) << info.out;
}

// Without input files the program compares on its own test page, made in the depth that each
// method takes: 1-bit for method 4 and 8-bit for method 10. That gives a header and two rows.
TEST(ZvrpakCompare, BuiltInPage) {
    Workspace w;
    const RunResult r = w.run("\"$ZVRPAK\" compare -m 10 -m 4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "\n"), 3u) << r.out;
    // The space after the method number keeps a longer number that starts with the same digit from
    // matching.
    EXPECT_NE(r.out.find("test page 1-bit  2480 x 3508, 1-bit  4 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test page 8-bit  2480 x 3508, 8-bit  10 "), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "exact"), 2u) << r.out;
}

// The empty name stands for the program itself, whose usage line has no subcommand after it.
TEST(ZvrpakHelp, EverySubcommandHasHelp) {
    Workspace w;
    for (const char* sub : {"", "compress", "decode", "expand", "compare", "info"}) {
        const RunResult r = w.run(std::string("\"$ZVRPAK\" ") + sub + " --help");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find(std::string("Usage: zvrpak") + (*sub ? " " : "") + sub), std::string::npos) << r.out;
    }
    // With no arguments at all, the command line counts as one that cannot work.
    EXPECT_EQ(w.run("\"$ZVRPAK\"").status, 2);
}

}  // namespace
}  // namespace zv::programtest
