// The typeset document the real-page benchmarks rasterise with Ghostscript:
// two A4 pages of made-up prose in Times and Helvetica, the first all text
// (headings, justified columns, a table), the second with a coloured banner
// and headings and two frames left white where photographs are pasted in.
#pragma once

#include <string>

namespace zv::bench {

// A rectangle in PostScript points, origin at the bottom left of the page.
struct Rect {
    double x, y, width, height;
};

struct TextDocument {
    std::string postScript;
    Rect figures[2];  // on page 2
};

TextDocument makeTextDocument();

}  // namespace zv::bench
