// zvrpak decode: a container (or a raw stream described on the command
// line) back to an image file, through the decoders.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "container.h"
#include "files.h"
#include "methods.h"
#include "page_codec.h"
#include "tool_error.h"

namespace zvtool {
namespace {

// A 32-bit page's fourth byte is not part of any stream: the decoded page
// is written as 24-bit colour.
Image withoutFourthByte(const Image& page) {
    // Pages of any other depth come back as an unchanged copy.
    if (page.bitsPerPixel != 32) return page;
    Image out = makeImage(page.width, page.height, 24, Colour::bgr);
    // Source pixels are 4 bytes apart and target pixels 3: pixel 2 is read from bytes 8 to 10 and
    // written to bytes 6 to 8.
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) std::memcpy(out.row(y) + 3 * x, page.row(y) + 4 * x, 3);
    return out;
}

// Builds from the command line the same structure that readContainer builds from a file, with
// matching limits, but reports violations as UsageError because the user typed the values. A bare
// stream has no checksum or header to compare them with.
CompressedPage rawPage(const DecodeOptions& o, std::vector<uint8_t> stream) {
    const MethodChoice choice = parseMethod(o.method);
    const MethodInfo& method = *findMethod(choice.method);
    CompressedPage page;
    page.method = choice.method;
    page.variant = choice.variant;
    page.options = parseNumber(o.options, "options");
    page.mirrored = o.mirror;
    if (o.size.empty() || o.bitsPerPixel == 0) throw UsageError("a raw stream needs --size WIDTHxHEIGHT and --bpp N");
    parseSize(o.size, page.width, page.height);
    page.bitsPerPixel = o.bitsPerPixel;
    if (!acceptsDepth(method, page.bitsPerPixel))
        throw UsageError("method " + std::to_string(page.method) + " takes " + depthList(method) + "-bit images, not " +
                         std::to_string(page.bitsPerPixel) + "-bit");
    if (page.method == 5 && (uint64_t{page.width} * page.bitsPerPixel + 7) / 8 < 3)
        throw UsageError("method 5 takes rows of at least 3 bytes");
    if (page.mirrored && !method.mirrors)
        throw UsageError("method " + std::to_string(page.method) + " does not mirror rows (methods 5, 20, 21 and 22 do)");
    // The stream does not record its colour model, so the depth decides: 1 bit is ink, up to 8
    // grey, 24 bgr and the rest bgra. Palette is never chosen, as no colours are available.
    page.colour = page.bitsPerPixel == 1 ? Colour::ink : page.bitsPerPixel <= 8 ? Colour::grey
                  : page.bitsPerPixel == 24 ? Colour::bgr : Colour::bgra;
    if (dibPitch(page.width, page.bitsPerPixel) * page.height > kMaxPixelBytes)
        throw UsageError("a " + o.size + " page is too large");
    // One band holds all the rows, so bandCount() gives 1 and agrees with the single stream: for
    // 100 rows, 199 / 100 = 1.
    page.bandRows = page.height;
    page.bands.push_back(std::move(stream));
    return page;
}

}  // namespace

// The output format and path are settled before the input is read, so a mistake there costs no
// decoding.
int runDecode(const DecodeOptions& o) {
    const FileFormat format = outputFormat(o.output, o.format);
    checkWritable(o.output);
    const std::string name = displayName(o.input);
    std::vector<uint8_t> bytes = readInput(o.input);
    std::vector<CompressedPage> pages;
    // Naming a method is what marks the input as a raw stream; its content is then not examined
    // for a container header.
    if (!o.method.empty()) {
        pages.push_back(rawPage(o, std::move(bytes)));
    } else {
        // Tested here, ahead of readContainer, so that the message can mention the options for raw
        // streams.
        if (sniffFormat(bytes) != FileFormat::container)
            throw ToolError(name + ": not a zvrpak container (to decode a raw stream give -m, --size and --bpp)");
        pages = readContainer(bytes, name);
    }
    // Pages are numbered from 1, and 0 means all of them.
    if (o.page != 0) {
        if (o.page > pages.size())
            throw UsageError(name + " holds " + std::to_string(pages.size()) + " page" + (pages.size() == 1 ? "" : "s") +
                             ", not " + std::to_string(o.page));
        // Selected before decoding: readContainer has checked the other pages, but they are not
        // decoded.
        pages = {pages[o.page - 1]};
    }
    std::vector<Image> images;
    try {
        images = decodePages(pages, jobCount(o.jobs));
    } catch (const ToolError& e) {
        // After a selection the decoder sees a list of one page, so the number the user asked for
        // is added here.
        throw ToolError(name + ": " + (o.page ? "page " + std::to_string(o.page) + ", " : std::string()) + e.what());
    }
    for (Image& image : images) image = withoutFourthByte(image);
    writeOutput(o.output, writeImages(images, format));
    // Only the first image is described, even when several were decoded.
    if (o.verbose)
        std::fprintf(stderr, "%s: %zu page%s decoded, %s\n", name.c_str(), images.size(), images.size() == 1 ? "" : "s",
                     describe(images[0]).c_str());
    return 0;
}

}  // namespace zvtool
