// The headers of a bitmap file, checked against the file's size, for the
// BMP reader, `expand` and `info`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "zvrpak.h"

namespace zvtool {

struct BmpHeader {
    uint32_t fileSize = 0;     // bfSize as stored
    uint32_t dataOffset = 0;   // bfOffBits: where the pixel data starts
    uint32_t headerSize = 0;   // of the info header: 12 (core), 40, 52, 56, 64, 108 or 124
    ZVBitmapInfoHeader info{}; // a core header's fields are copied in
    bool hasMasks = false;     // BI_BITFIELDS masks present (red, green, blue, alpha)
    uint32_t masks[4] = {0, 0, 0, 0};
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    uint64_t bytesAfterOffset = 0;  // bytes of the file from dataOffset to its end
};

// Throws ToolError for a file that is not a bitmap file or whose headers or
// palette are cut short.
BmpHeader parseBmpHeader(const std::vector<uint8_t>& file);

bool isRle(const BmpHeader& header);

// Bytes of the RLE stream the expander may read: biSizeImage, or all bytes
// after the pixel-data offset when biSizeImage is 0. Throws ToolError when
// the depth does not match the encoding or the stream would run past the
// end of the file.
uint32_t rleStreamSize(const BmpHeader& header);

// The image of an RLE bitmap expanded by the library: the whole bitmap by
// ZVExpandRLE, or with `rect` that rectangle by ZVExpandBitsRLE. Throws
// ToolError when the stream ends before the image (or rectangle) is
// complete or the rectangle does not fit.
Image expandRleBitmap(const BmpHeader& header, const std::vector<uint8_t>& file, const Rect* rect = nullptr);

// "BI_RLE8", "BI_RGB", ...
std::string compressionName(uint32_t compression);

// Lines describing the headers, for `info`.
std::vector<std::string> describeBmp(const BmpHeader& header);

}  // namespace zvtool
