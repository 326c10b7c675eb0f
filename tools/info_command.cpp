// zvrpak info: what a container, a bitmap file or an image file holds.
#include <cstdio>

#include "commands.h"
#include "container.h"
#include "files.h"
#include "methods.h"
#include "tool_error.h"

namespace zvtool {
namespace {

// Builds one summary line for the container and one line per page. The byte count in the summary
// is the size of the whole input, while the page lines count compressed streams alone.
std::vector<std::string> describeContainer(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::vector<CompressedPage> pages = readContainer(bytes, name);
    std::vector<std::string> lines;
    lines.push_back("zvrpak container, format version " + std::to_string(kContainerVersion) + ", " +
                    std::to_string(pages.size()) + (pages.size() == 1 ? " page, " : " pages, ") +
                    std::to_string(bytes.size()) + " bytes");
    for (size_t i = 0; i < pages.size(); ++i) {
        const CompressedPage& p = pages[i];
        const MethodInfo& m = *findMethod(p.method);
        char ratio[64];
        // Raw bytes divided by stream bytes: 1,000,000 raw in 80,000 reads "12.50 : 1". Taking at
        // least 1 as the divisor avoids dividing by zero for an empty stream.
        std::snprintf(ratio, sizeof ratio, "%.2f : 1", static_cast<double>(p.rawBytes()) / static_cast<double>(std::max<uint64_t>(p.streamBytes(), 1)));
        std::string line = "page " + std::to_string(i + 1) + ": method " + methodLabel(p.method, p.variant) + " (" +
                           m.summary + (m.lossy ? ", lossy" : "") + "), " + std::to_string(p.width) + " x " +
                           std::to_string(p.height) + ", " + std::to_string(p.bitsPerPixel) + "-bit " + colourName(p.colour);
        // Zero options are the plain case and are not mentioned; otherwise they print in
        // hexadecimal, so the inversion bit reads 0x8000.
        if (p.options) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", p.options);
            line += ", options " + std::string(hex);
        }
        if (p.mirrored) line += ", mirrored";
        // The row count is that of a full band; the last band of a page may have fewer rows.
        line += ", " + std::to_string(p.bandCount()) + (p.bandCount() == 1 ? " band" : " bands of " + std::to_string(p.bandRows) + " rows");
        line += ", " + std::to_string(p.streamBytes()) + " bytes for " + std::to_string(p.rawBytes()) + " (" + ratio + ")";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Handles inputs in order and prints each before reading the next, so an exception on one file
// leaves the earlier reports printed and the later files unread.
int runInfo(const InfoOptions& o) {
    for (const std::string& input : o.inputs) {
        const std::string name = displayName(input);
        const std::vector<uint8_t> bytes = readInput(input);
        std::string error;
        const std::vector<std::string> lines = sniffFormat(bytes) == FileFormat::container
                                                   ? describeContainer(bytes, name)
                                                   : describeImageFile(bytes, name, error);
        // lines[0] exists because both describing functions put a summary line first on every path
        // that returns.
        std::printf("%s: %s\n", name.c_str(), lines[0].c_str());
        for (size_t i = 1; i < lines.size(); ++i) std::printf("  %s\n", lines[i].c_str());
        // Pushes the report out before the throw below, so it is not left in the buffer when the
        // error is raised.
        std::fflush(stdout);
        // Set when a bitmap's headers parsed but its pixels did not. The text already starts with
        // the file name, so none is added.
        if (!error.empty()) throw ToolError(error);
    }
    return 0;
}

}  // namespace zvtool
