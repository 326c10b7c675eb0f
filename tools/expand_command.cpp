// zvrpak expand: a BI_RLE8 / BI_RLE4 bitmap file expanded by the library's
// ZVExpandRLE (or a rectangle of it by ZVExpandBitsRLE), with the stream
// bounded by the file.
#include <cstdio>

#include "bmp_header.h"
#include "commands.h"
#include "files.h"
#include "tool_error.h"

namespace zvtool {

int runExpand(const ExpandOptions& o) {
    const FileFormat format = outputFormat(o.output, o.format);
    Rect rect;
    if (!o.rect.empty()) rect = parseRect(o.rect);
    checkWritable(o.output);
    const std::string name = displayName(o.input);
    const std::vector<uint8_t> file = readInput(o.input);
    Image image;
    try {
        const BmpHeader header = parseBmpHeader(file);
        if (!isRle(header))
            throw ToolError("not an RLE bitmap (biCompression is " + compressionName(header.info.biCompression) +
                            "; expand takes BI_RLE8 and BI_RLE4 files)");
        image = expandRleBitmap(header, file, o.rect.empty() ? nullptr : &rect);
    } catch (const UsageError& e) {
        throw UsageError(name + ": " + e.what());
    } catch (const ToolError& e) {
        throw ToolError(name + ": " + e.what());
    }
    writeOutput(o.output, writeImages({image}, format));
    if (o.verbose) std::fprintf(stderr, "%s: expanded to %s\n", name.c_str(), describe(image).c_str());
    return 0;
}

}  // namespace zvtool
