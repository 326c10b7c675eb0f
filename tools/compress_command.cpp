// zvrpak compress: every page of an image file through one method, into a
// container or, with --raw, the bare stream of one page.
#include <chrono>
#include <cstdio>

#include "commands.h"
#include "container.h"
#include "files.h"
#include "methods.h"
#include "page_codec.h"
#include "tool_error.h"

namespace zvtool {

// The request is checked in stages, from the options to the output path to the pages themselves,
// so that a mistake is reported before any compression starts. Failures leave as exceptions; a
// return means the output was written.
int runCompress(const CompressOptions& o) {
    const MethodChoice choice = parseMethod(o.method);
    const MethodInfo& method = *findMethod(choice.method);
    CompressSettings s;
    s.method = choice.method;
    s.variant = choice.variant;
    s.options = parseNumber(o.options, "options");
    // Inversion is one bit of the options word, so it is added to whatever number the user gave.
    if (o.invert) {
        if (!method.inverts) throw UsageError("method " + std::to_string(s.method) + " does not invert rows (method 5 does)");
        s.options |= kInvertOption;
    }
    s.mirrored = o.mirror;
    s.bandRows = o.bandRows;
    if (!o.rect.empty()) {
        s.hasRect = true;
        s.rect = parseRect(o.rect);
    }
    // Bands are separate streams, and without the container's length table nothing would tell
    // where one ends.
    if (o.raw && o.bandRows != 0)
        throw UsageError("--raw writes one stream: it cannot hold bands (drop --band or write a container)");
    // Tested before the input is read, so a long run does not end at an unwritable path.
    checkWritable(o.output);

    const std::string name = displayName(o.input);
    const std::vector<Image> pages = readImages(readInput(o.input), name);
    // The page count is known only once the input has been read, so this check cannot join the
    // earlier ones.
    if (o.raw && pages.size() > 1)
        throw UsageError("--raw writes one stream and " + name + " holds " + std::to_string(pages.size()) +
                         " pages (write a container)");
    for (size_t i = 0; i < pages.size(); ++i)
        checkSettings(s, pages[i], pages.size() > 1 ? name + " page " + std::to_string(i + 1) : name);

    // Only compression is timed, not reading or writing, and the steady clock is unaffected by
    // changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<CompressedPage> compressed = compressPages(pages, s, jobCount(o.jobs));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<uint8_t> bytes = o.raw ? compressed[0].bands[0] : writeContainer(compressed);
    writeOutput(o.output, bytes);
    if (o.verbose) {
        // The ratio compares pixels with band streams alone; container headers, palettes and
        // checksums show up only in the final count of bytes written. The report goes to stderr,
        // which keeps it out of output sent to standard output.
        uint64_t raw = 0, streams = 0;
        for (const CompressedPage& c : compressed) raw += c.rawBytes(), streams += c.streamBytes();
        size_t bands = 0;
        for (const CompressedPage& c : compressed) bands += c.bands.size();
        std::fprintf(stderr,
                     "%s: %zu page%s in %zu band%s, method %s: %llu bytes of pixels -> %llu bytes of streams (%.2f : 1) "
                     "in %.1f ms (%.0f MB/s) on %u thread%s; %zu bytes written\n",
                     name.c_str(), compressed.size(), compressed.size() == 1 ? "" : "s", bands, bands == 1 ? "" : "s",
                     methodLabel(s.method, s.variant).c_str(), static_cast<unsigned long long>(raw),
                     static_cast<unsigned long long>(streams), static_cast<double>(raw) / static_cast<double>(streams),
                     seconds * 1e3, static_cast<double>(raw) / seconds / 1e6, jobCount(o.jobs), jobCount(o.jobs) == 1 ? "" : "s",
                     bytes.size());
    }
    return 0;
}

}  // namespace zvtool
