// zvrpak compare: every method that takes each image's depth, timed through
// the library's entry points and checked by decoding.
#include <chrono>
#include <cstdio>

#include "commands.h"
#include "comparison.h"
#include "files.h"
#include "image_metrics.h"
#include "methods.h"
#include "page_codec.h"
#include "parallel.h"
#include "progress.h"
#include "test_page.h"
#include "tool_error.h"

namespace zvtool {
namespace {

// Timed runs: at least one, more while they take less than this in all.
constexpr double kTimingBudgetSeconds = 0.3;
// Upper limit for very quick calls, which would otherwise repeat many times within the time
// budget.
constexpr int kMaxTimedRuns = 5;

ComparedImage builtInPage(uint32_t bitsPerPixel) {
    const zv::test::Image page = zv::test::makeTestPage(bitsPerPixel);
    const Colour colour = bitsPerPixel == 1 ? Colour::ink : bitsPerPixel <= 8 ? Colour::grey
                          : bitsPerPixel == 24 ? Colour::bgr : Colour::bgra;
    ComparedImage out{"test page " + std::to_string(bitsPerPixel) + "-bit", makeImage(page.width, page.height, bitsPerPixel, colour)};
    out.image.bits = page.bits;  // the same top-down rows of whole 32-bit words
    return out;
}

// -m selections: "22" picks every variant worth comparing, "22.1" one.
std::vector<MethodChoice> selectedMethods(const std::vector<std::string>& texts) {
    // Built in two passes: whole methods in table order, then single variants not yet present.
    // Asking for "22" and "22.1" therefore lists 22.1 once, and a variant outside the table's list
    // can still be named explicitly.
    std::vector<MethodChoice> choices;
    for (const MethodInfo& m : allMethods()) {
        bool wanted = texts.empty();
        for (const std::string& t : texts)
            if (t.find('.') == std::string::npos && parseMethod(t).method == m.number) wanted = true;
        if (wanted)
            for (uint16_t v : m.variants) choices.push_back({m.number, v});
    }
    for (const std::string& t : texts) {
        if (t.find('.') == std::string::npos) continue;
        const MethodChoice c = parseMethod(t);
        bool known = false;
        for (const MethodChoice& k : choices) known |= k.method == c.method && k.variant == c.variant;
        if (!known) choices.push_back(c);
    }
    return choices;
}

// Fills in one row. Calls run side by side, so it writes to nothing shared but its own row and
// only reads the image. A ToolError ends up in row.error, which lets the other comparisons carry
// on.
void runComparison(const Image& image, uint32_t bandRows, bool keepDecoded, ComparisonRow& row) {
    CompressSettings s;
    s.method = row.method;
    s.variant = row.variant;
    s.bandRows = bandRows;
    const Rect rect{0, 0, image.width, image.height};
    CompressedPage page = pageFrame(image, s);
    // Taken from the page frame, not from the argument, so that the bands compressed here match
    // the ones the page expects.
    const uint32_t band = page.bandRows;
    row.rawBytes = image.rawBytes();
    try {
        // Only the calls are timed; the work area and output buffer are
        // allocated once, as a driver does.
        CallBuffers buffers;
        double total = 0;
        // The first run is unconditional; more follow while the total is under budget. Runs of
        // 0.12 s stop after the third, at 0.36 s.
        for (int run = 0; run < kMaxTimedRuns && (run == 0 || total < kTimingBudgetSeconds); ++run) {
            double seconds = 0;
            for (uint32_t b = 0; b < page.bandCount(); ++b) {
                const uint32_t top = b * band;
                const auto start = std::chrono::steady_clock::now();
                // The last band takes what remains: 3508 rows in bands of 1000 end with one of
                // 508.
                const size_t n = compressBand(image, s, rect, top, std::min(band, image.height - top), buffers);
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // Copied after the clock is read, so it is not timed, and before the next band
                // reuses the buffer. Later runs serve only for timing.
                if (run == 0) page.bands[b].assign(buffers.output.get(), buffers.output.get() + n);
            }
            total += seconds;
            // Keeps the fastest complete run, summed over all bands, which is the one least
            // disturbed by other load.
            row.encodeSeconds = run == 0 ? seconds : std::min(row.encodeSeconds, seconds);
        }
        row.bytes = page.streamBytes();
        Image decoded = decodePages({page}, 1)[0];
        const std::vector<uint8_t> expected = samples(image), got = samples(decoded);
        row.exact = expected == got;
        row.psnr = zv::test::psnr(expected, got);
        // A difference is an error only for a lossless method; lossy rows report it through psnr.
        if (!row.lossy && !row.exact) {
            size_t i = 0;
            while (expected[i] == got[i]) ++i;
            const size_t perPixel = image.bitsPerPixel >= 24 ? 3 : 1;
            // Turns a sample index into x,y. At 24 bits and width 100, sample 754 belongs to pixel
            // 251, reported as 51,2.
            row.error = "MISMATCH at pixel " + std::to_string(i / perPixel % image.width) + "," +
                        std::to_string(i / perPixel / image.width);
        }
        // Only lossy rows keep their picture, and only when a report is wanted. This is the last
        // use of decoded, so it can be moved.
        if (keepDecoded && row.lossy) row.decoded = std::move(decoded);
    } catch (const ToolError& e) {
        row.error = e.what();
    }
}

}  // namespace

// Plans all rows first, runs them in parallel, then prints in the planned order whatever order
// they finished in.
int runCompare(const CompareOptions& o) {
    const std::vector<MethodChoice> methods = selectedMethods(o.methods);
    if (!o.report.empty()) prepareReport(o.report);
    std::vector<ComparedImage> images;
    if (o.inputs.empty()) {
        for (uint32_t bpp : {1u, 4u, 8u, 24u}) images.push_back(builtInPage(bpp));
    }
    for (const std::string& input : o.inputs) {
        const std::string name = displayName(input);
        std::vector<Image> pages = readImages(readInput(input), name);
        for (size_t i = 0; i < pages.size(); ++i)
            images.push_back({pages.size() > 1 ? name + " p" + std::to_string(i + 1) : name, std::move(pages[i])});
    }
    std::vector<ComparisonRow> rows;
    for (size_t i = 0; i < images.size(); ++i) {
        for (const MethodChoice& c : methods) {
            const MethodInfo& m = *findMethod(c.method);
            // A method that cannot take this depth is left out without counting as a failure; only
            // an entirely empty plan is an error.
            if (!acceptsDepth(m, images[i].image.bitsPerPixel)) continue;
            if (c.method == 5 && images[i].image.rowBytes() < 3) continue;  // method 5 needs rows of 3 bytes
            ComparisonRow row;
            // Stored as an index into images, which the table, JSON and report writers receive
            // together with the rows.
            row.image = i;
            row.method = c.method;
            row.variant = c.variant;
            row.lossy = m.lossy;
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty()) throw UsageError("no selected method takes the depth of these images");

    ProgressBar progress(rows.size(), "comparing", !o.noProgress);
    // Both vectors are complete by now and no longer grow, so the references each job holds into
    // them stay valid.
    parallelFor(rows.size(), jobCount(o.jobs),
                [&](size_t i) { runComparison(images[rows[i].image].image, o.bandRows, !o.report.empty(), rows[i]); },
                [&](size_t done) { progress.update(done); });
    progress.finish();

    const std::string text = o.json ? comparisonJson(images, rows) : comparisonTable(images, rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!o.report.empty()) writeReport(o.report, images, rows);
    size_t failures = 0;
    // Counted after the table and report are out, so a failed comparison still shows its results
    // before the throw turns it into an error.
    for (const ComparisonRow& r : rows) failures += !r.error.empty();
    if (failures) throw ToolError(std::to_string(failures) + " of " + std::to_string(rows.size()) + " comparisons failed");
    return 0;
}

}  // namespace zvtool
