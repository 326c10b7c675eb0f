// Image files the program reads and writes: PNM (PBM, PGM, PPM, several
// images in one stream), PNG, TIFF (several pages, fax-compressed 1-bit
// pages included) and BMP (uncompressed, BI_RLE8 and BI_RLE4). Files are
// recognised by their first bytes; outputs take their format from the file
// name's extension or --format.
//
// Depths are those of the library: 2-bit images become 4-bit (indices and
// grey levels kept), 16-bit samples keep their high byte, and colour models
// the methods do not know (CMYK, YCbCr, grey with alpha, ...) become 24- or
// 32-bit colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace zvtool {

enum class FileFormat { unknown, pnm, png, tiff, bmp, container };

FileFormat sniffFormat(const std::vector<uint8_t>& bytes);
// From a name such as "PNG" or "tif" (--format) or a file name's extension;
// unknown when neither says.
FileFormat formatFromName(const std::string& name);
const char* formatName(FileFormat format);
// False for PNG or TIFF when the program was built without the library.
bool formatBuiltIn(FileFormat format);
// Whether one file of the format holds several pages.
bool formatHoldsPages(FileFormat format);

// Every page of an image file; throws ToolError prefixed with `name`.
std::vector<Image> readImages(const std::vector<uint8_t>& bytes, const std::string& name);
// The pages as one file; PNG and BMP take exactly one page.
std::vector<uint8_t> writeImages(const std::vector<Image>& pages, FileFormat format);

// Lines describing the file and each page as it stores it, for `info`. A
// bitmap file whose headers parse but whose pixels do not still gets its
// header lines, with the reason in `error`; other failures throw ToolError.
std::vector<std::string> describeImageFile(const std::vector<uint8_t>& bytes, const std::string& name, std::string& error);

// Per format (pnm_format.cpp, png_format.cpp, tiff_format.cpp, bmp_format.cpp).
std::vector<Image> readPnm(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> writePnm(const std::vector<Image>& pages);
Image readPng(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> writePng(const Image& page);
std::vector<Image> readTiff(const std::vector<uint8_t>& bytes, std::vector<std::string>* descriptions = nullptr);
std::vector<uint8_t> writeTiff(const std::vector<Image>& pages);
Image readBmp(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> writeBmp(const Image& page);

// Shared by the readers: 2-bit rows widened to 4 bits, grey levels scaled
// (0..3 -> 0, 5, 10, 15) or indices kept.
void widenTwoBitRow(const uint8_t* in, uint32_t width, bool grey, uint8_t* out);

}  // namespace zvtool
