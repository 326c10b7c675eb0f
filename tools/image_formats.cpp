/*
 * Chooses the reader or writer for an image file and puts its pages into words for the info
 * command. Inputs are recognised by content through sniffFormat, while formatFromName works from a
 * name or extension alone. readImages and writeImages then pass the work to the per-format
 * functions, and reading errors gain the file's name here because those readers are not given it.
 */
#include "image_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bmp_header.h"
#include "tool_error.h"

namespace zvtool {

FileFormat sniffFormat(const std::vector<uint8_t>& b) {
    // The length is passed in because some signatures contain zero bytes, which would end a C
    // string early. Testing the size first keeps memcmp inside short inputs.
    const auto starts = [&](const char* magic, size_t n) { return b.size() >= n && std::memcmp(b.data(), magic, n) == 0; };
    if (starts("\x89ZVR\r\n\x1A\n", 8)) return FileFormat::container;
    if (starts("\x89PNG\r\n\x1A\n", 8)) return FileFormat::png;
    // Both byte orders, II and MM, each with the classic TIFF mark (*) and the BigTIFF mark (+).
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return FileFormat::tiff;
    if (starts("BM", 2)) return FileFormat::bmp;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return FileFormat::pnm;
    return FileFormat::unknown;
}

FileFormat formatFromName(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    // Without a dot the whole name counts as the extension, so a bare "png" works as a format
    // name.
    std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    // For "scans.png/page" the last dot comes before a slash, so the name has no extension of its
    // own.
    if (name.find('/') != std::string::npos && dot != std::string::npos && name.find('/', dot) != std::string::npos)
        return FileFormat::unknown;  // the dot belongs to a directory
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "png") return FileFormat::png;
    if (ext == "pnm" || ext == "pbm" || ext == "pgm" || ext == "ppm") return FileFormat::pnm;
    if (ext == "tif" || ext == "tiff") return FileFormat::tiff;
    if (ext == "bmp" || ext == "dib") return FileFormat::bmp;
    if (ext == "zvr") return FileFormat::container;
    return FileFormat::unknown;
}

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::pnm: return "PNM";
        case FileFormat::png: return "PNG";
        case FileFormat::tiff: return "TIFF";
        case FileFormat::bmp: return "BMP";
        case FileFormat::container: return "zvrpak container";
        case FileFormat::unknown: break;
    }
    return "unknown";
}

bool formatBuiltIn(FileFormat format) {
#ifndef ZV_HAVE_SPNG
    if (format == FileFormat::png) return false;
#endif
#ifndef ZV_HAVE_TIFF
    if (format == FileFormat::tiff) return false;
#endif
    return format != FileFormat::unknown;
}

bool formatHoldsPages(FileFormat format) { return format == FileFormat::pnm || format == FileFormat::tiff; }

void widenTwoBitRow(const uint8_t* in, uint32_t width, bool grey, uint8_t* out) {
    // The loop ORs half bytes into place, so the output has to start at zero. `out` needs (width +
    // 1) / 2 bytes and must not overlap `in`.
    std::memset(out, 0, (size_t{width} + 1) / 2);
    for (uint32_t x = 0; x < width; ++x) {
        // Four pixels per byte, leftmost in the top bits. The byte 0x1B holds 0, 1, 2, 3 and
        // becomes 0x01 0x23 as indices, or 0x05 0xAF as grey levels.
        uint32_t v = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
        if (grey) v *= 5;
        out[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
    }
}

std::vector<Image> readImages(const std::vector<uint8_t>& bytes, const std::string& name) {
    const FileFormat format = sniffFormat(bytes);
    try {
        switch (format) {
            case FileFormat::pnm: return readPnm(bytes);
            case FileFormat::png: return {readPng(bytes)};
            case FileFormat::tiff: return readTiff(bytes);
            case FileFormat::bmp: return {readBmp(bytes)};
            // Thrown inside the try block so that the handler below adds the file name to it as
            // well.
            case FileFormat::container: throw ToolError("a zvrpak container, not an image (decode it first)");
            case FileFormat::unknown: break;
        }
    } catch (const ToolError& e) {
        throw ToolError(name + ": " + e.what());
    }
    if (bytes.empty()) throw ToolError(name + ": empty file");
    throw ToolError(name + ": not an image this program reads (PNM, PNG, TIFF or BMP)");
}

std::vector<uint8_t> writeImages(const std::vector<Image>& pages, FileFormat format) {
    // Zero pages are refused here too, which is what makes pages[0] valid for PNG and BMP below.
    if (pages.size() != 1 && !formatHoldsPages(format))
        throw UsageError(std::string(formatName(format)) + " holds one page and there are " +
                         std::to_string(pages.size()) + " (write PNM or TIFF, or choose one with --page)");
    switch (format) {
        case FileFormat::pnm: return writePnm(pages);
        case FileFormat::png: return writePng(pages[0]);
        case FileFormat::tiff: return writeTiff(pages);
        case FileFormat::bmp: return writeBmp(pages[0]);
        default: break;
    }
    throw UsageError("cannot write images as " + std::string(formatName(format)));
}

std::vector<std::string> describeImageFile(const std::vector<uint8_t>& bytes, const std::string& name, std::string& error) {
    const FileFormat format = sniffFormat(bytes);
    std::vector<std::string> lines;
    if (format == FileFormat::bmp) {
        try {
            // Headers are parsed on their own first, so their lines are ready even if reading the
            // pixels fails later. A failure here leaves nothing to describe and is thrown.
            lines = describeBmp(parseBmpHeader(bytes));
        } catch (const ToolError& e) {
            throw ToolError(name + ": " + e.what());
        }
    }
    std::vector<std::string> stored;
    std::vector<Image> pages;
    if (format == FileFormat::tiff) {
        try {
            // Calls readTiff directly because readImages has no way to pass back the stored
            // descriptions; the name prefix is therefore added here.
            pages = readTiff(bytes, &stored);
        } catch (const ToolError& e) {
            throw ToolError(name + ": " + e.what());
        }
    } else if (format == FileFormat::bmp) {
        try {
            pages = readImages(bytes, name);
        } catch (const ToolError& e) {
            lines.insert(lines.begin(), "BMP");
            // The message already carries the file name from readImages. Returning instead of
            // throwing lets the caller print the header lines before it reports the failure.
            error = e.what();
            return lines;
        }
    } else {
        pages = readImages(bytes, name);
    }
    // Goes in front of the bitmap header lines collected above, since callers treat the first line
    // as the file's summary.
    lines.insert(lines.begin(), std::string(formatName(format)) + ", " + std::to_string(pages.size()) +
                                    (pages.size() == 1 ? " page" : " pages"));
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string line = "page " + std::to_string(i + 1) + ": " + describe(pages[i]);
        if (pages[i].colour == Colour::palette) line += " (" + std::to_string(pages[i].palette.size()) + " colours)";
        // `stored` is filled for TIFF alone; for other formats it is empty and the test skips this
        // part.
        if (i < stored.size()) line += "; stored as " + stored[i];
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zvtool
