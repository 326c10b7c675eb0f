/*
 * Renders the measured rows in two forms: a padded text table for reading and a JSON array for
 * other programs. Both walk the rows in the order given and find the name and dimensions through
 * the row's image index, which must lie within the image list. The table is gathered in full
 * before it is printed, as column widths depend on every cell, while the JSON is appended row by
 * row. Neither keeps state between calls.
 */
#include <cstdio>

#include "comparison.h"
#include "methods.h"

namespace zvtool {
namespace {

// The format must take exactly one double. Results longer than 63 characters are cut by snprintf.
std::string format(const char* f, double v) {
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

// Speed counts uncompressed bytes in decimal megabytes: 3,000,000 raw bytes in 0.5 s gives 6. A
// time of zero gives 0 instead of a division by zero.
double megabytesPerSecond(const ComparisonRow& r) {
    return r.encodeSeconds > 0 ? static_cast<double>(r.rawBytes) / r.encodeSeconds / 1e6 : 0;
}

// The order decides: an error hides any quality figure, and the PSNR appears only for a row that
// neither failed nor matched exactly.
std::string check(const ComparisonRow& r) {
    if (!r.error.empty()) return r.error;
    if (r.exact) return "exact";
    return format("%.2f dB", r.psnr);
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string comparisonTable(const std::vector<ComparedImage>& images, const std::vector<ComparisonRow>& rows) {
    const std::vector<std::string> header = {"image", "", "method", "bytes", "ratio", "MB/s", "check"};
    const bool right[] = {false, false, false, true, true, true, false};
    std::vector<std::vector<std::string>> cells;
    // No row has this index, so the first row always shows its image name. Later rows leave name
    // and size blank while the index stays the same, so the rows of one image need to be adjacent.
    size_t previous = SIZE_MAX;
    for (const ComparisonRow& r : rows) {
        const Image& image = images[r.image].image;
        const bool first = r.image != previous;
        previous = r.image;
        cells.push_back({first ? images[r.image].name : "",
                         first ? std::to_string(image.width) + " x " + std::to_string(image.height) + ", " +
                                     std::to_string(image.bitsPerPixel) + "-bit"
                               : "",
                         methodLabel(r.method, r.variant) + (r.lossy ? " (lossy)" : ""),
                         r.error.empty() || r.bytes ? std::to_string(r.bytes) : "-",
                         r.bytes ? format("%.2f", static_cast<double>(r.rawBytes) / static_cast<double>(r.bytes)) : "-",
                         r.bytes ? format("%.0f", megabytesPerSecond(r)) : "-", check(r)});
    }
    // Widths are counted in bytes and start from the headings, so a column is never narrower than
    // its title.
    std::vector<size_t> width(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto& row : cells) width[c] = std::max(width[c], row[c].size());
    }
    std::string out;
    const auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) text += "  ";
            // The width is the maximum over this column, so the subtraction cannot wrap below
            // zero.
            const std::string pad(width[c] - row[c].size(), ' ');
            text += right[c] ? pad + row[c] : c + 1 == row.size() ? row[c] : row[c] + pad;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    };
    line(header);
    for (const auto& row : cells) line(row);
    return out;
}

// Unlike the table, each object repeats its image's name and size, so it can be read alone. Ratio
// and speed are null when there are no compressed bytes, and psnr is null for lossless or failed
// rows.
std::string comparisonJson(const std::vector<ComparedImage>& images, const std::vector<ComparisonRow>& rows) {
    std::string out = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ComparisonRow& r = rows[i];
        const Image& image = images[r.image].image;
        out += "  {\"image\": " + jsonString(images[r.image].name) + ", \"width\": " + std::to_string(image.width) +
               ", \"height\": " + std::to_string(image.height) + ", \"bitsPerPixel\": " + std::to_string(image.bitsPerPixel) +
               ", \"method\": " + std::to_string(r.method) + ", \"variant\": " + std::to_string(r.variant) +
               ", \"lossy\": " + (r.lossy ? "true" : "false") + ", \"rawBytes\": " + std::to_string(r.rawBytes) +
               ", \"bytes\": " + std::to_string(r.bytes) + ", \"ratio\": " +
               (r.bytes ? format("%.4f", static_cast<double>(r.rawBytes) / static_cast<double>(r.bytes)) : "null") +
               ", \"encodeMBps\": " + (r.bytes ? format("%.1f", megabytesPerSecond(r)) : "null") +
               ", \"exact\": " + (r.exact ? "true" : "false") + ", \"psnr\": " +
               (r.error.empty() && r.lossy ? format("%.3f", r.psnr) : "null") +
               ", \"error\": " + (r.error.empty() ? "null" : jsonString(r.error)) + "}" + (i + 1 < rows.size() ? "," : "") + "\n";
    }
    return out + "]\n";
}

}  // namespace zvtool
