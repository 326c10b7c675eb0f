// The HTML report of `zvrpak compare --report DIR`: the table, and for
// every lossy method the decoded image beside a map of its error, magnified
// so that differences of a few levels show.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comparison.h"
#include "files.h"
#include "image_formats.h"
#include "methods.h"
#include "tool_error.h"

namespace zvtool {
namespace {

// Error levels are multiplied by this before they are coloured: an error
// of 32 levels or more is white.
constexpr uint32_t kErrorGain = 8;

// Escapes text for element content and for double-quoted attributes. Each input character is
// handled once, so the ampersands of the entities it adds are not escaped again.
std::string html(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Drops the fourth byte of 32-bit pages. Decoding returns it as 0, which a PNG viewer would take
// as alpha and show as a fully transparent picture.
Image displayable(const Image& image) {
    if (image.bitsPerPixel != 32) return image;
    Image out = makeImage(image.width, image.height, 24, Colour::bgr);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) std::memcpy(out.row(y) + 3 * x, image.row(y) + 4 * x, 3);
    return out;
}

// Black where the decoded image is exact, through red and yellow to white
// as the largest error of a pixel's samples grows.
Image errorMap(const Image& source, const Image& decoded) {
    // The size and pixel layout come from `source` alone, so `decoded` must have the same
    // dimensions and depth.
    Image map = makeImage(source.width, source.height, 24, Colour::bgr);
    const unsigned perPixel = source.bitsPerPixel >= 24 ? source.bitsPerPixel / 8 : 1;
    // A 32-bit pixel is stepped over by 4 bytes but compared in 3, since the fourth byte does not
    // survive compression and would count as an error.
    const unsigned samplesPerPixel = source.bitsPerPixel >= 24 ? 3 : 1;
    for (uint32_t y = 0; y < source.height; ++y) {
        const uint8_t* a = source.row(y);
        const uint8_t* b = decoded.row(y);
        uint8_t* out = map.row(y);
        for (uint32_t x = 0; x < source.width; ++x) {
            uint32_t error = 0;
            for (unsigned k = 0; k < samplesPerPixel; ++k) {
                const int d = a[x * perPixel + k] - b[x * perPixel + k];
                error = std::max<uint32_t>(error, static_cast<uint32_t>(d < 0 ? -d : d));
            }
            // The three channels light up one after the other, each over a third of the range. An
            // error of 10 gives v = 80 and red 240 alone; 20 gives v = 160, red 255 and green 225;
            // 32 is capped at v = 255, where all three reach 255.
            const uint32_t v = std::min<uint32_t>(255, error * kErrorGain);
            const uint8_t red = static_cast<uint8_t>(std::min<uint32_t>(255, v * 3));
            const uint8_t green = static_cast<uint8_t>(v < 85 ? 0 : std::min<uint32_t>(255, (v - 85) * 3));
            const uint8_t blue = static_cast<uint8_t>(v < 170 ? 0 : std::min<uint32_t>(255, (v - 170) * 3));
            out[3 * x] = blue, out[3 * x + 1] = green, out[3 * x + 2] = red;
        }
    }
    return map;
}

}  // namespace

// Creates the directory, or accepts an existing one, and tests index.html, so that an unusable
// target can be reported before any results exist. mkdir makes only the last level; its parent
// must be there already.
void prepareReport(const std::string& directory) {
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
        throw ToolError("cannot create " + directory + ": " + std::strerror(errno));
    checkWritable(directory + "/index.html");
}

// Builds the page in memory while the pictures it links to are written one by one, then writes
// index.html last. `image` in a row is an index into `images`, so it must be within that vector.
void writeReport(const std::string& directory, const std::vector<ComparedImage>& images,
                 const std::vector<ComparisonRow>& rows) {
    // Falls back to BMP when PNG support is not built in, so the report does not depend on
    // libspng.
    const FileFormat format = formatBuiltIn(FileFormat::png) ? FileFormat::png : FileFormat::bmp;
    const std::string ext = format == FileFormat::png ? ".png" : ".bmp";
    // Returns the bare file name, which serves as a link relative to index.html, so the report
    // still works after its directory is moved.
    const auto save = [&](const std::string& file, const Image& image) {
        writeOutput(directory + "/" + file, writeImages({displayable(image)}, format));
        return file;
    };

    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>zvrpak comparison</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#222}table{border-collapse:collapse}"
        "td,th{padding:.2em .8em;border-bottom:1px solid #ddd}td.n{text-align:right;font-variant-numeric:tabular-nums}"
        ".pair{display:flex;gap:1em;margin-bottom:2em}.pair figure{margin:0;flex:1}.pair img{width:100%;"
        "image-rendering:pixelated;border:1px solid #ccc}figcaption{font-size:.9em;color:#555}\n"
        "</style></head><body>\n<h1>zvrpak comparison</h1>\n<table>\n<tr><th>image</th><th>method</th><th>bytes</th>"
        "<th>ratio</th><th>MB/s</th><th>check</th></tr>\n";
    for (const ComparisonRow& r : rows) {
        char numbers[160];
        // A row without bytes or without measured time shows 0 instead of dividing by zero.
        // 1,000,000 raw bytes packed into 250,000 in 0.01 s show as a ratio of 4.00 and 100 MB/s.
        std::snprintf(numbers, sizeof numbers, "<td class=n>%llu</td><td class=n>%.2f</td><td class=n>%.0f</td>",
                      static_cast<unsigned long long>(r.bytes),
                      r.bytes ? static_cast<double>(r.rawBytes) / static_cast<double>(r.bytes) : 0.0,
                      r.encodeSeconds > 0 ? static_cast<double>(r.rawBytes) / r.encodeSeconds / 1e6 : 0.0);
        char checkText[64];
        // With the format "exact" the extra psnr argument is ignored, which printf allows. A row
        // with an error shows its message instead of this text.
        std::snprintf(checkText, sizeof checkText, r.exact ? "exact" : "%.2f dB", r.psnr);
        page += "<tr><td>" + html(images[r.image].name) + "</td><td>" + methodLabel(r.method, r.variant) +
                (r.lossy ? " (lossy)" : "") + "</td>" + numbers + "<td>" + html(r.error.empty() ? checkText : r.error) +
                "</td></tr>\n";
    }
    page += "</table>\n<p>Error maps: the largest error of each pixel's samples, multiplied by " +
            std::to_string(kErrorGain) + "; black is exact, red about 10 levels off, yellow about 20, white 32 or more.</p>\n";

    for (size_t i = 0; i < images.size(); ++i) {
        bool any = false;
        // A zero width marks a row that carries no decoded image. Images without a single lossy
        // row to show get no section, and their source file is not written.
        for (const ComparisonRow& r : rows) any |= r.image == i && r.lossy && r.error.empty() && r.decoded.width;
        if (!any) continue;
        // Files are numbered by position from 1, not named after the image, so equal names or
        // names with slashes cannot clash or lead out of the directory.
        const std::string stem = "image" + std::to_string(i + 1);
        const std::string source = save(stem + "-source" + ext, images[i].image);
        page += "<h2>" + html(images[i].name) + "</h2>\n<p><a href=\"" + source + "\">source image</a> (" +
                html(describe(images[i].image)) + ")</p>\n";
        for (const ComparisonRow& r : rows) {
            // The same conditions as in the test above, so a section that was opened has at least
            // one pair of pictures.
            if (r.image != i || !r.lossy || !r.error.empty() || !r.decoded.width) continue;
            const std::string label = methodLabel(r.method, r.variant);
            const std::string decoded = save(stem + "-method" + label + "-decoded" + ext, r.decoded);
            // The map is computed from the original source image, not from the saved copy, so the
            // conversion for display has no influence on it.
            const std::string error = save(stem + "-method" + label + "-error" + ext, errorMap(images[i].image, r.decoded));
            char caption[128];
            std::snprintf(caption, sizeof caption, "method %s: %llu bytes, %.2f dB", label.c_str(),
                          static_cast<unsigned long long>(r.bytes), r.psnr);
            page += "<div class=pair><figure><a href=\"" + decoded + "\"><img src=\"" + decoded + "\" alt=\"decoded\"></a>"
                    "<figcaption>" + caption + ": decoded</figcaption></figure><figure><a href=\"" + error + "\"><img src=\"" +
                    error + "\" alt=\"error map\"></a><figcaption>" + caption + ": error &times; " +
                    std::to_string(kErrorGain) + "</figcaption></figure></div>\n";
        }
    }
    page += "</body></html>\n";
    // Written after the pictures, so if saving one of them throws, no new index.html with dead
    // links is left behind.
    writeOutput(directory + "/index.html", std::vector<uint8_t>(page.begin(), page.end()));
}

}  // namespace zvtool
