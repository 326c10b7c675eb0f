// zvrpak: try the printer library on real pages, inspect and check printer
// streams, and choose a method.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>

#include "commands.h"
#include "files.h"
#include "methods.h"
#include "tool_error.h"

namespace {

using namespace zvtool;

// Shared by the -m options of compress and decode, so the two help texts stay the same.
const char* const kMethodHelp =
    "METHOD[.VARIANT]: 3, 4 (1-bit), 5 (1, 4, 8-bit), 10, 11 (8-bit), 20, 21, 22 (24, 32-bit), 240 (4, 8-bit); "
    "11.1 quantises more coarsely, 22.1 and 22.2 too";

// Binds `jobs` by reference: parsing writes into it, so it must outlive the parse, and it keeps
// its initial value when the option is absent. The empty description keeps the range out of the
// help, though it is still enforced.
void addJobs(CLI::App* app, unsigned& jobs) {
    app->add_option("-j,--jobs", jobs, "threads to use (default: one per processor)")->check(CLI::Range(1u, 1024u).description(""))->type_name("N");
}

}  // namespace

// Binds each subcommand's options to a local struct, parses the command line into them, then runs
// the one command that was given and turns its exceptions into a line on standard error and an
// exit status.
int main(int argc, char** argv) {
    // Comes first so that it is in place before any command starts to write files.
    removeTemporariesOnSignals();
    CLI::App app{"zvrpak: compress pages with the printer library's methods, decode and check its streams, "
                 "expand RLE bitmaps and compare methods.",
                 "zvrpak"};
    app.set_version_flag("--version", "zvrpak 0.1.0");
    // Exactly one subcommand must be given; otherwise parsing fails, and the dispatch at the end
    // is not reached.
    app.require_subcommand(1);
    app.footer("Images: PNG, PNM (several pages), TIFF (several pages) and BMP (also BI_RLE8/BI_RLE4); '-' is "
               "standard input or output.\nExit status: 0 success, 1 failure, 2 bad command line.");

    // This struct and the ones below are filled through references during the parse and read
    // afterwards, so they have to live in main's own scope.
    CompressOptions compress;
    CLI::App* c = app.add_subcommand("compress", "Compress every page of an image into a container (or one raw stream)");
    c->add_option("image", compress.input, "image file, or - for standard input")->required()->type_name("IMAGE");
    c->add_option("-o,--output", compress.output, "container (or raw stream), or - for standard output")->required()->type_name("FILE");
    c->add_option("-m,--method", compress.method, kMethodHelp)->required()->type_name("METHOD");
    c->add_option("--options", compress.options, "options argument of the call (0x8000: method 5 inverts; 1: methods "
                                                  "20-22 read red, green, blue)")
        ->type_name("N");
    c->add_option("--rect", compress.rect, "compress only this rectangle of every page: X,Y,WIDTH,HEIGHT (Y from the top)")
        ->type_name("X,Y,W,H");
    c->add_flag("--mirror", compress.mirror, "read rows from their last pixel to their first (methods 5, 20, 21, 22)");
    c->add_flag("--invert", compress.invert, "complement the pixel bits (method 5)");
    // Zero is refused while parsing, so a value typed here is from 1 to 2147483647.
    c->add_option("--band", compress.bandRows, "cut each page into bands of ROWS rows, compressed in parallel")
        ->check(CLI::Range(1u, 0x7FFFFFFFu).description(""))
        ->type_name("ROWS");
    c->add_flag("--raw", compress.raw, "write the bare printer stream of one page instead of a container");
    addJobs(c, compress.jobs);
    c->add_flag("-v,--verbose", compress.verbose, "print sizes and the ratio on standard error");

    DecodeOptions decode;
    CLI::App* d = app.add_subcommand("decode", "Decode a container (or a raw stream) back to an image");
    d->add_option("input", decode.input, "container or raw stream, or - for standard input")->required()->type_name("FILE");
    d->add_option("-o,--output", decode.output, "image file (.png, .pnm, .tiff, .bmp), or - for standard output")
        ->required()
        ->type_name("IMAGE");
    d->add_option("-f,--format", decode.format, "image format: png, pnm, tiff or bmp (default: from the output's name; pnm on standard output)")
        ->type_name("FORMAT");
    d->add_option("--page", decode.page, "decode only this page (from 1)")->check(CLI::Range(1u, 0xFFFFFFFFu).description(""))->type_name("N");
    // The std::string is needed because two character pointers cannot be added.
    d->add_option("-m,--method", decode.method, std::string("the input is a raw stream of this method; ") + kMethodHelp)
        ->type_name("METHOD");
    d->add_option("--size", decode.size, "raw stream: its rectangle's width and height")->type_name("WxH");
    // The list of depths is help text only; parsing accepts other numbers.
    d->add_option("--bpp", decode.bitsPerPixel, "raw stream: bits per pixel (1, 4, 8, 24 or 32)")->type_name("N");
    d->add_option("--options", decode.options, "raw stream: the options it was compressed with")->type_name("N");
    d->add_flag("--mirror", decode.mirror, "raw stream: its rows were read mirrored");
    addJobs(d, decode.jobs);
    d->add_flag("-v,--verbose", decode.verbose, "describe the result on standard error");

    ExpandOptions expand;
    CLI::App* e = app.add_subcommand("expand", "Expand a BI_RLE8 or BI_RLE4 bitmap file with the library's expanders");
    e->add_option("input", expand.input, "RLE bitmap file, or - for standard input")->required()->type_name("BMP");
    e->add_option("-o,--output", expand.output, "image file (.png, .pnm, .tiff, .bmp), or - for standard output")
        ->required()
        ->type_name("IMAGE");
    e->add_option("-f,--format", expand.format, "image format: png, pnm, tiff or bmp")->type_name("FORMAT");
    e->add_option("--rect", expand.rect, "expand only this rectangle (ZVExpandBitsRLE): X,Y,WIDTH,HEIGHT (Y from the top)")
        ->type_name("X,Y,W,H");
    e->add_flag("-v,--verbose", expand.verbose, "describe the result on standard error");

    CompareOptions compare;
    CLI::App* k = app.add_subcommand("compare", "Compare every method on images (default: the built-in test page)");
    k->add_option("images", compare.inputs, "image files (default: the built-in A4 test page at 1, 4, 8 and 24 bits)")
        ->type_name("IMAGE");
    // Each -m takes one word, so in "-m 22 page.png" the file name still goes to the images.
    // Commas split that word: "-m 10,22.1" gives two methods.
    k->add_option("-m,--method", compare.methods, "compare only these methods, repeated or separated by commas (22: every "
                                                  "variant of 22; 22.1: that one)")
        ->allow_extra_args(false)
        ->delimiter(',')
        ->type_name("METHOD");
    k->add_option("--band", compare.bandRows, "compress in bands of ROWS rows")->check(CLI::Range(1u, 0x7FFFFFFFu).description(""))->type_name("ROWS");
    k->add_flag("--json", compare.json, "print JSON instead of the table");
    k->add_option("--report", compare.report, "also write DIR/index.html with decoded images and error maps")->type_name("DIR");
    k->add_flag("--no-progress", compare.noProgress, "no progress bar");
    addJobs(k, compare.jobs);

    InfoOptions info;
    CLI::App* i = app.add_subcommand("info", "Describe containers, bitmap headers and image files");
    i->add_option("files", info.inputs, "files, or - for standard input")->required()->type_name("FILE");

    // Without arguments the whole help is printed, but the status is still that of a bad command
    // line. Handled before the parse, which would only complain about the absent subcommand.
    if (argc == 1) {
        std::fputs(app.help().c_str(), stdout);
        return kExitUsage;
    }
    try {
        // The help and version requests arrive as exceptions derived from ParseError, so they are
        // caught before it; app.exit prints their text and returns 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::string command;
        // Lists the subcommands already recognised, so the hint names the right help: a bad option
        // after "compress" points to "zvrpak compress --help", and without a subcommand it is
        // "zvrpak --help".
        for (const CLI::App* sub : app.get_subcommands()) command = " " + sub->get_name();
        std::fprintf(stderr, "zvrpak: %s (see zvrpak%s --help)\n", error.what(), command.c_str());
        // Returned in place of CLI11's own error codes, to keep to the statuses promised in the
        // footer.
        return kExitUsage;
    }

    // The handlers run from the narrowest type to the widest. UsageError derives from ToolError
    // and would end with status 1 if it came second; bad_alloc derives from std::exception and
    // would lose its plain message.
    try {
        if (c->parsed()) return runCompress(compress);
        if (d->parsed()) return runDecode(decode);
        if (e->parsed()) return runExpand(expand);
        if (k->parsed()) return runCompare(compare);
        if (i->parsed()) return runInfo(info);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "zvrpak: %s\n", error.what());
        return kExitUsage;
    } catch (const ToolError& error) {
        std::fprintf(stderr, "zvrpak: %s\n", error.what());
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zvrpak: out of memory\n");
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zvrpak: %s\n", error.what());
        return kExitFailure;
    }
    // Reached only if no subcommand was parsed, which require_subcommand rules out.
    return kExitFailure;
}
