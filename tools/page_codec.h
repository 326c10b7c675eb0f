// Pages through the library: compressed band by band with the real entry
// points (size query, work area, output buffer of the worst-case size), as
// a driver does, and decoded back band by band; bands run in parallel, each
// call with its own work area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compressed_page.h"
#include "image.h"

namespace zvtool {

struct CompressSettings {
    uint16_t method = 0;
    uint16_t variant = 0;
    uint32_t options = 0;
    bool mirrored = false;
    uint32_t bandRows = 0;  // 0: each page in one call
    bool hasRect = false;
    Rect rect;              // with hasRect: the part of every page to compress
};

// The rectangle a page is compressed in (the whole page without --rect).
Rect pageRect(const CompressSettings& settings, const Image& page);

// Throws UsageError when the settings do not suit the page: a depth the
// method does not take, a rectangle outside the page, mirroring or
// inversion the method does not do. `page` is named in the message as
// "<name> page <number>" (or just <name> for a file of one page).
void checkSettings(const CompressSettings& settings, const Image& page, const std::string& where);

// A call's work area and output buffer, kept from call to call as a
// driver keeps them.
// The output buffer is left uninitialised: a call writes only what it
// returns, and the worst-case bound is far above that.
struct CallBuffers {
    std::vector<uint8_t> work;
    std::unique_ptr<uint8_t[]> output;
    size_t outputSize = 0;
};

// Compresses one band (rows `top` to `top` + `rows` - 1 of the page's
// rectangle) with one call into buffers.output, of the worst-case
// bound, and returns the number of bytes written; throws ToolError when the
// library returns 0.
size_t compressBand(const Image& page, const CompressSettings& settings, const Rect& rect, uint32_t top, uint32_t rows,
                    CallBuffers& buffers);

// The page's container entry before its bands are compressed: the call's
// parameters, the rectangle's size, colour and palette, and one empty
// stream per band.
CompressedPage pageFrame(const Image& page, const CompressSettings& settings);

std::vector<CompressedPage> compressPages(const std::vector<Image>& pages, const CompressSettings& settings,
                                          unsigned jobs);

// Rebuilds each page: mirrored or inverted rows are turned back, so a
// lossless page equals its source rectangle. A 32-bit page's fourth byte,
// which no method sends, comes back as 0. Throws
// ToolError naming page and band for a stream that does not decode.
std::vector<Image> decodePages(const std::vector<CompressedPage>& pages, unsigned jobs);

}  // namespace zvtool
