/*
 * Compresses pages into bands and decodes them back, spreading the bands over several jobs.
 * Settings have to pass checkSettings first, since the compression path does not repeat its
 * checks. compressPages lays out each page with pageFrame, then runs compressBand for each band;
 * decodePages allocates the images and decodes each band straight into its rows. In both
 * directions the result containers get their final size before the parallel part starts, and each
 * task writes only its own band, so the tasks need no lock.
 */
#include "page_codec.h"

#include <algorithm>
#include <cstring>

#include "methods.h"
#include "parallel.h"
#include "stream_decoder.h"
#include "tool_error.h"
#include "zvrpak.h"
#include "zvrpak_bound.h"

namespace zvtool {
namespace {

// Reverses the order of pixels in place, not the order of bits, so unused bits stay at the end of
// the row. Needs a width of at least 1, because the 24- and 32-bit loop starts from width - 1.
void reverseRow(uint8_t* row, uint32_t width, uint32_t bitsPerPixel) {
    if (bitsPerPixel >= 24) {
        const unsigned n = bitsPerPixel / 8;
        for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
            for (unsigned k = 0; k < n; ++k) std::swap(row[a * n + k], row[b * n + k]);
        return;
    }
    if (bitsPerPixel == 8) {
        std::reverse(row, row + width);
        return;
    }
    Image line;  // pixel access on a one-row image
    line.width = width;
    line.height = 1;
    line.bitsPerPixel = bitsPerPixel;
    line.pitch = static_cast<uint32_t>(dibPitch(width, bitsPerPixel));
    line.bits.assign(row, row + line.rowBytes());
    line.bits.resize(line.pitch);
    // Reads come from a copy because the loop overwrites `line` from the left while it still needs
    // the old pixels there. Three 1-bit pixels 110 (0xC0) become 011 (0x60).
    Image copy = line;
    for (uint32_t x = 0; x < width; ++x) setPixel(line, x, 0, pixelAt(copy, width - 1 - x, 0));
    // Copies back only the bytes that hold pixels; the row's padding is not touched.
    std::memcpy(row, line.bits.data(), line.rowBytes());
}

}  // namespace

// The checks, the page layout and the compression calls all take their area from here, so they
// agree on what "the page" is when no rectangle is given.
Rect pageRect(const CompressSettings& settings, const Image& page) {
    return settings.hasRect ? settings.rect : Rect{0, 0, page.width, page.height};
}

void checkSettings(const CompressSettings& s, const Image& page, const std::string& where) {
    // The method must be in the table, as parseMethod ensures for what it returns; the lookup
    // result is used without a null test.
    const MethodInfo& m = *findMethod(s.method);
    const std::string method = "method " + std::to_string(s.method);
    if (!acceptsDepth(m, page.bitsPerPixel))
        throw UsageError(method + " takes " + depthList(m) + "-bit images; " + where + " is " +
                         std::to_string(page.bitsPerPixel) + "-bit");
    const Rect rect = pageRect(s, page);
    // Measured on the rectangle, not on the whole page. At 1 bit the narrowest row allowed is 17
    // pixels: (17 + 7) / 8 = 3, while 16 pixels give 2.
    if (s.method == 5 && (uint64_t{rect.width} * page.bitsPerPixel + 7) / 8 < 3)
        throw UsageError("method 5 takes rows of at least 3 bytes; " + where + " has rows of " +
                         std::to_string(rect.width) + " pixels at " + std::to_string(page.bitsPerPixel) + " bits");
    if (s.mirrored && !m.mirrors) throw UsageError(method + " does not mirror rows (methods 5, 20, 21 and 22 do)");
    if ((s.options & kInvertOption) && s.method == 5 && s.mirrored)
        throw UsageError("method 5 does not invert rows it mirrors: drop --invert or --mirror");
    if (s.hasRect) {
        const Rect& r = s.rect;
        if (r.width == 0 || r.height == 0) throw UsageError("the rectangle is empty");
        // The sums are made in 64 bits, because x + width could wrap around in 32 bits and appear
        // to fit.
        if (uint64_t{r.x} + r.width > page.width || uint64_t{r.y} + r.height > page.height)
            throw UsageError("rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
                             "," + std::to_string(r.height) + " does not fit " + where + " (" + std::to_string(page.width) +
                             " x " + std::to_string(page.height) + ")");
    }
}

size_t compressBand(const Image& page, const CompressSettings& s, const Rect& rect, uint32_t top, uint32_t rows,
                    CallBuffers& buffers) {
    const MethodInfo& m = *findMethod(s.method);
    const uint32_t type = ZV_COMPRESSION_TYPE(s.method, s.variant);
    const uint32_t x = rect.x, y = rect.y + top, width = rect.width;
    const uint32_t bound = ZVMaxCompressedSize(type, width, rows, page.bitsPerPixel);
    if (bound == 0)  // the settings are checked, so the stream could exceed what one call can write
        throw ToolError("rows " + std::to_string(top) + " to " + std::to_string(top + rows - 1) +
                        " are too large for one call of method " + std::to_string(s.method) + ": use --band");
    // The buffer only grows, so later bands of the same or smaller size reuse it. Old contents are
    // dropped, and plain new[] avoids clearing memory the library is about to fill.
    if (buffers.outputSize < bound) {
        buffers.output.reset(new uint8_t[bound]);
        buffers.outputSize = bound;
    }
    uint8_t* const output = buffers.output.get();
    std::vector<uint8_t>& work = buffers.work;
    int32_t written = 0;
    if (m.bitsEntry) {
        // A negative bitmap width is how this entry point is asked for mirrored rows.
        const int32_t bitmapWidth = s.mirrored ? -static_cast<int32_t>(page.width) : static_cast<int32_t>(page.width);
        const int32_t bitmapHeight = static_cast<int32_t>(page.height);  // top-down
        const int32_t size = ZVGetCompressBitsBufferSize(type, x, y, width, rows, bitmapWidth, bitmapHeight,
                                                         page.bitsPerPixel, s.options);
        if (size <= 0) throw ToolError("method " + std::to_string(s.method) + " refused the work-area size query");
        // `work` also keeps its largest size between calls; the library may be given more than it
        // asked for.
        if (work.size() < static_cast<size_t>(size)) work.resize(static_cast<size_t>(size));
        written = ZVCompressBitsImage(type, x, y, width, rows, bitmapWidth, bitmapHeight, page.bitsPerPixel, s.options,
                                      page.bits.data(), static_cast<int32_t>(page.pitch), output,
                                      bound, work.data());
    } else {
        // Taken by method 240, which the other entry point does not reach. Nothing here passes on
        // s.mirrored; checkSettings has already refused mirroring for this method.
        ZVBitmapInfoHeader info{};
        info.biSize = sizeof info;
        info.biWidth = static_cast<int32_t>(page.width);
        info.biHeight = -static_cast<int32_t>(page.height);  // top-down: memory row y is displayed row y
        info.biPlanes = 1;
        info.biBitCount = static_cast<uint16_t>(page.bitsPerPixel);
        const int32_t size = ZVGetCompressBufferSize(type, x, y, width, rows, &info);
        if (size <= 0) throw ToolError("method " + std::to_string(s.method) + " refused the work-area size query");
        if (work.size() < static_cast<size_t>(size)) work.resize(static_cast<size_t>(size));
        written = ZVCompressImage(type, x, y, width, rows, &info, s.options, page.bits.data(), output,
                                  bound, work.data());
    }
    if (written <= 0)
        throw ToolError("method " + methodLabel(s.method, s.variant) + " failed on rows " + std::to_string(top) + " to " +
                        std::to_string(top + rows - 1) + " (the library returned 0)");
    return static_cast<size_t>(written);
}

// Fills in all that describes a compressed page except the streams, whose slots are left empty for
// the tasks to fill.
CompressedPage pageFrame(const Image& image, const CompressSettings& s) {
    const Rect rect = pageRect(s, image);
    CompressedPage c;
    c.method = s.method;
    c.variant = s.variant;
    c.options = s.options;
    c.mirrored = s.mirrored;
    c.width = rect.width;
    c.height = rect.height;
    c.bitsPerPixel = image.bitsPerPixel;
    c.colour = image.colour;
    c.palette = image.palette;
    // Without a palette the indices have no colours to refer to, so the page is labelled ink at 1
    // bit and grey at other depths.
    if (c.colour == Colour::palette && c.palette.empty()) c.colour = image.bitsPerPixel == 1 ? Colour::ink : Colour::grey;
    // Entries that no index can reach are cut off: a 4-bit page with 20 colours keeps the first
    // 16.
    if (c.palette.size() > (1u << std::min(image.bitsPerPixel, 8u))) c.palette.resize(1u << image.bitsPerPixel);
    if (c.colour != Colour::palette) c.palette.clear();
    // Zero means the whole page in one band, and a value above the page height comes down to it.
    c.bandRows = s.bandRows == 0 ? rect.height : std::min(s.bandRows, rect.height);
    // Making the slots now lets each task assign to an existing element, with no vector growing
    // while others use it.
    c.bands.resize(c.bandCount());
    return c;
}

std::vector<CompressedPage> compressPages(const std::vector<Image>& pages, const CompressSettings& s, unsigned jobs) {
    std::vector<CompressedPage> out(pages.size());
    struct Task {
        size_t page;
        uint32_t band;
    };
    std::vector<Task> tasks;
    for (size_t p = 0; p < pages.size(); ++p) {
        out[p] = pageFrame(pages[p], s);
        // Bands of all pages go into one list, so a single tall page can keep several jobs busy
        // just as many small pages do.
        for (uint32_t b = 0; b < out[p].bandCount(); ++b) tasks.push_back({p, b});
    }
    parallelFor(tasks.size(), jobs, [&](size_t i) {
        const Task t = tasks[i];
        CompressedPage& c = out[t.page];
        // With 100 rows in bands of 32 the tops are 0, 32, 64 and 96, and the min below gives the
        // last band its 4 remaining rows.
        const uint32_t top = t.band * c.bandRows;
        try {
            // One set of buffers per thread: bands running at the same time never share them, and
            // a thread's next band reuses the memory.
            thread_local CallBuffers buffers;
            const size_t n = compressBand(pages[t.page], s, pageRect(s, pages[t.page]), top,
                                          std::min(c.bandRows, c.height - top), buffers);
            // Copies just the n bytes written, since the buffer is usually larger and will be
            // overwritten by this thread's next band.
            c.bands[t.band].assign(buffers.output.get(), buffers.output.get() + n);
        } catch (const ToolError& e) {
            // The page number is added only when there are several pages to tell apart.
            throw ToolError((pages.size() > 1 ? "page " + std::to_string(t.page + 1) + ": " : "") + e.what());
        }
    });
    return out;
}

std::vector<Image> decodePages(const std::vector<CompressedPage>& pages, unsigned jobs) {
    std::vector<Image> out;
    struct Task {
        size_t page;
        uint32_t band;
    };
    std::vector<Task> tasks;
    for (size_t p = 0; p < pages.size(); ++p) {
        const CompressedPage& c = pages[p];
        // All images are added before any task runs, because growing `out` later could move them
        // while tasks hold references.
        out.push_back(makeImage(c.width, c.height, c.bitsPerPixel, c.colour));
        out.back().palette = c.palette;
        for (uint32_t b = 0; b < c.bandCount(); ++b) tasks.push_back({p, b});
    }
    parallelFor(tasks.size(), jobs, [&](size_t i) {
        const Task t = tasks[i];
        const CompressedPage& c = pages[t.page];
        Image& image = out[t.page];
        const uint32_t top = t.band * c.bandRows;
        // The band's own height goes in here, not the page's, so a shorter last band is decoded
        // with the rows it really has.
        const StreamShape shape{c.method, c.variant, c.options, c.mirrored, c.width, std::min(c.bandRows, c.height - top),
                                c.bitsPerPixel};
        const std::string error =
            decodeStream(shape, c.bands[t.band].data(), c.bands[t.band].size(), image.row(top), image.pitch);
        // An empty string means success. Otherwise the message gives the place, such as "page 2,
        // band 3 (rows 64 to 95), " before the method, with rows counted from 0.
        if (!error.empty()) {
            std::string where = pages.size() > 1 ? "page " + std::to_string(t.page + 1) + ", " : "";
            if (c.bandCount() > 1) where += "band " + std::to_string(t.band + 1) + " (rows " + std::to_string(top) + " to " +
                                            std::to_string(top + shape.height - 1) + "), ";
            throw ToolError(where + "method " + methodLabel(c.method, c.variant) + ": " + error);
        }
        // The decoder leaves mirrored rows right to left, so each is turned round to match the
        // original. This comes after the error check, once the whole band has been decoded.
        if (c.mirrored)
            for (uint32_t r = 0; r < shape.height; ++r) reverseRow(image.row(top + r), c.width, c.bitsPerPixel);
    }, {});
    return out;
}

}  // namespace zvtool
