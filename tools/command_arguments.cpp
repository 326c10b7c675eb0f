/*
 * Turns the text of command-line arguments into checked values and throws UsageError, quoting the
 * text, when one does not fit. The rectangle and size readers split their text and pass each piece
 * to parseNumber, so number syntax and range are decided in one place, and then refuse zero
 * extents themselves. The output format comes from an explicit name first, then from the file
 * name.
 */
#include <cerrno>
#include <cstdlib>

#include "commands.h"
#include "image.h"
#include "image_formats.h"
#include "parallel.h"
#include "tool_error.h"

namespace zvtool {

uint32_t parseNumber(const std::string& text, const char* what) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an earlier error would look like a
    // bad number.
    errno = 0;
    // Base 0 also makes a leading zero octal: "010" is 8.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || text[0] == '-' || errno != 0 || v > 0xFFFFFFFFull)
        throw UsageError(std::string("bad ") + what + " \"" + text + "\": expected a number from 0 to 4294967295");
    return static_cast<uint32_t>(v);
}

Rect parseRect(const std::string& text) {
    uint32_t v[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        // A comma must follow each of the first three fields and none the fourth, so "1,2,3" fails
        // at i = 2 and "1,2,3,4,5" at i = 3.
        if ((i < 3) == (comma == std::string::npos))
            throw UsageError("bad rectangle \"" + text + "\": expected X,Y,WIDTH,HEIGHT");
        v[i] = parseNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), "rectangle");
        start = comma + 1;
    }
    if (v[2] == 0 || v[3] == 0) throw UsageError("bad rectangle \"" + text + "\": width and height must be at least 1");
    return Rect{v[0], v[1], v[2], v[3]};
}

void parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) throw UsageError("bad size \"" + text + "\": expected WIDTHxHEIGHT, e.g. 2480x3508");
    width = parseNumber(text.substr(0, x), "width");
    height = parseNumber(text.substr(x + 1), "height");
    if (width == 0 || height == 0) throw UsageError("bad size \"" + text + "\": width and height must be at least 1");
}

FileFormat outputFormat(const std::string& output, const std::string& format) {
    FileFormat f = FileFormat::unknown;
    if (!format.empty()) {
        f = formatFromName(format);
        if (f == FileFormat::unknown || f == FileFormat::container)
            throw UsageError("unknown image format \"" + format + "\" (png, pnm, tiff or bmp)");
    } else if (output == "-") {
        f = FileFormat::pnm;
    } else {
        f = formatFromName(output);
        if (f == FileFormat::unknown || f == FileFormat::container)
            throw UsageError("cannot tell the image format from \"" + output +
                             "\": name it .png, .pnm, .tiff or .bmp, or use --format");
    }
    // Comes last so that it covers a format from any of the three sources.
    if (!formatBuiltIn(f))
        throw UsageError(std::string(formatName(f)) + " support was left out of this build (install " +
                         (f == FileFormat::png ? "libspng-dev" : "libtiff-dev") + " and rebuild)");
    return f;
}

unsigned jobCount(unsigned requested) { return requested ? requested : processorCount(); }

}  // namespace zvtool
