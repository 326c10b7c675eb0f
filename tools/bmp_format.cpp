// BMP files: uncompressed rows at 1, 4, 8, 16, 24 and 32 bits (BI_RGB and
// BI_BITFIELDS), and BI_RLE8 / BI_RLE4 streams expanded by the library's own
// ZVExpandRLE, their size bounded by the file.
#include <cstring>

#include "bmp_header.h"
#include "image_formats.h"
#include "little_endian_fields.h"
#include "tool_error.h"
#include "zvrpak.h"

namespace zvtool {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kBitfields = 3;


[[noreturn]] void fail(const std::string& what) { throw ToolError("BMP: " + what); }

// The value of a masked field scaled to 8 bits.
uint8_t maskedChannel(uint32_t pixel, uint32_t mask) {
    // Without this return the loop below would find no set bit and shift past the width of the
    // type. An absent channel reads as 0.
    if (mask == 0) return 0;
    unsigned shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The shifted mask doubles as the largest field value, which holds for a mask of adjacent
    // bits: 0x7C00 gives shift 10 and max 31.
    const uint32_t max = mask >> shift;
    const uint32_t v = (pixel & mask) >> shift;
    // Adding max / 2 rounds to nearest: v = 16 of 31 gives (4080 + 15) / 31 = 132. The product is
    // 64-bit because a wide mask could overflow 32 bits.
    return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
}

// 1-bit white-and-black and full grey-ramp palettes read as ink and grey.
void settleColour(Image& image) {
    // Needs the palette already in place. Anything that fits neither test, such as a 1-bit palette
    // with black first, stays a palette image with its colours untouched.
    if (image.colour != Colour::palette) return;
    if (image.bitsPerPixel == 1 && image.palette.size() == 2 && (image.palette[0] & 0xFFFFFF) == 0xFFFFFF &&
        (image.palette[1] & 0xFFFFFF) == 0) {
        image.colour = Colour::ink;
        // The colour kind now carries the meaning, and writeBmp builds the same white-and-black
        // palette again from it.
        image.palette.clear();
    } else if (image.bitsPerPixel > 1 && isGreyRamp(image.palette, image.bitsPerPixel)) {
        image.colour = Colour::grey;
        image.palette.clear();
    }
}

}  // namespace

std::string compressionName(uint32_t compression) {
    switch (compression) {
        case 0: return "BI_RGB";
        case 1: return "BI_RLE8";
        case 2: return "BI_RLE4";
        case 3: return "BI_BITFIELDS";
        case 4: return "BI_JPEG";
        case 5: return "BI_PNG";
        case 6: return "BI_ALPHABITFIELDS";
    }
    // An unlisted value still gets a text, such as "compression 9", so describeBmp can print a
    // header that readBmp refuses.
    return "compression " + std::to_string(compression);
}

// Expands into a top-down image by one of two library calls, then clears spare bits and attaches
// the palette. The stream size is settled first, since that check keeps the expander's reads
// inside the file.
Image expandRleBitmap(const BmpHeader& header, const std::vector<uint8_t>& file, const Rect* rect) {
    const uint32_t size = rleStreamSize(header);
    const ZVBitmapInfoHeader& info = header.info;
    // INT32_MIN is refused because its negation below does not fit in an int32_t.
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN)
        fail("bad RLE bitmap size " + std::to_string(info.biWidth) + " x " + std::to_string(info.biHeight));
    const uint32_t width = static_cast<uint32_t>(info.biWidth);
    const uint32_t height = static_cast<uint32_t>(info.biHeight < 0 ? -info.biHeight : info.biHeight);
    const uint8_t* stream = file.data() + header.dataOffset;
    const std::string incomplete = "the " + compressionName(info.biCompression) + " stream of " + std::to_string(size) +
                                   " bytes ends before the ";
    Image image;
    if (rect) {
        if (rect->width == 0 || rect->height == 0) throw UsageError("the rectangle is empty");
        // The sums are 64-bit so that a huge origin cannot wrap: x = 4294967295 with width 2 would
        // otherwise come to 1 and pass. Once this holds, the int32_t casts below keep their
        // values.
        if (uint64_t{rect->x} + rect->width > width || uint64_t{rect->y} + rect->height > height)
            throw UsageError("rectangle " + std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                             std::to_string(rect->width) + "," + std::to_string(rect->height) + " does not fit the " +
                             std::to_string(width) + " x " + std::to_string(height) + " bitmap");
        image = makeImage(rect->width, rect->height, info.biBitCount, Colour::palette);
        if (ZVExpandBitsRLE(static_cast<int32_t>(rect->x), static_cast<int32_t>(rect->y), static_cast<int32_t>(rect->width),
                            static_cast<int32_t>(rect->height), static_cast<int32_t>(width), static_cast<int32_t>(height),
                            info.biCompression, stream, size, image.bits.data(), static_cast<int32_t>(image.pitch)) != 1)
            fail(incomplete + "rectangle is complete");
    } else {
        image = makeImage(width, height, info.biBitCount, Colour::palette);
        // The expander reads its limit from biSizeImage, where 0 means none. The copy carries the
        // checked size in its place, and the caller's header stays as it was.
        ZVBitmapInfoHeader bounded = info;
        bounded.biSizeImage = size;
        if (ZVExpandRLE(&bounded, stream, image.bits.data()) != 1) fail(incomplete + "image is complete (no end of bitmap)");
        if (info.biHeight > 0) {  // bottom-up: memory row 0 is the bottom row
            std::vector<uint8_t> swap(image.pitch);
            // Swaps rows from the outside in through one spare row. Stopping at height / 2 leaves
            // the middle row of an odd height alone: with 5 rows, 0 swaps with 4 and 1 with 3.
            for (uint32_t y = 0; y < height / 2; ++y) {
                std::memcpy(swap.data(), image.row(y), image.pitch);
                std::memcpy(image.row(y), image.row(height - 1 - y), image.pitch);
                std::memcpy(image.row(height - 1 - y), swap.data(), image.pitch);
            }
        }
    }
    // An odd width at 4 bits ends in a byte whose high nibble is the last pixel, so 0xF0 keeps
    // that pixel and clears the rest. With a rectangle it is the rectangle's width that counts.
    if (image.width % 2 && image.bitsPerPixel == 4)  // the expander may leave the spare nibble set
        for (uint32_t y = 0; y < image.height; ++y) image.row(y)[image.rowBytes() - 1] &= 0xF0;
    image.palette = header.palette;
    settleColour(image);
    return image;
}

bool isRle(const BmpHeader& header) {
    return header.info.biCompression == ZV_BI_RLE8 || header.info.biCompression == ZV_BI_RLE4;
}

// Reads the headers front to back and checks the file's length before each part. Size, depth and
// encoding are not judged here but in readBmp and rleStreamSize, so describeBmp can still report
// on a bitmap that cannot be decoded.
BmpHeader parseBmpHeader(const std::vector<uint8_t>& file) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') fail("not a bitmap file (no BM signature)");
    // 18 bytes reach just past the info header's own size field at byte 14, which is needed before
    // the rest can be measured.
    if (file.size() < kFileHeaderSize + 4) fail("truncated file header");
    BmpHeader h;
    h.fileSize = get32(&file[2]);
    h.dataOffset = get32(&file[10]);
    h.headerSize = get32(&file[14]);
    const uint8_t* p = &file[14];
    const bool core = h.headerSize == 12;
    // Every accepted size other than 12 is at least 40, which is what makes the fixed reads up to
    // p + 36 valid once the length check below has passed.
    if (!core && h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56 && h.headerSize != 64 &&
        h.headerSize != 108 && h.headerSize != 124)
        fail("unknown info header size " + std::to_string(h.headerSize));
    if (file.size() < kFileHeaderSize + uint64_t{h.headerSize}) fail("truncated info header");
    ZVBitmapInfoHeader& info = h.info;
    info.biSize = h.headerSize;
    if (core) {
        // A core header has 16-bit dimensions and no further fields. The rest of info keeps its
        // zeros, so the bitmap counts as BI_RGB with a full palette.
        info.biWidth = static_cast<int32_t>(get16(p + 4));
        info.biHeight = static_cast<int32_t>(get16(p + 6));
        info.biPlanes = static_cast<uint16_t>(get16(p + 8));
        info.biBitCount = static_cast<uint16_t>(get16(p + 10));
    } else {
        info.biWidth = static_cast<int32_t>(get32(p + 4));
        info.biHeight = static_cast<int32_t>(get32(p + 8));
        info.biPlanes = static_cast<uint16_t>(get16(p + 12));
        info.biBitCount = static_cast<uint16_t>(get16(p + 14));
        info.biCompression = get32(p + 16);
        info.biSizeImage = get32(p + 20);
        info.biXPelsPerMeter = static_cast<int32_t>(get32(p + 24));
        info.biYPelsPerMeter = static_cast<int32_t>(get32(p + 28));
        info.biClrUsed = get32(p + 32);
        info.biClrImportant = get32(p + 36);
    }
    // Offset of the first byte after the info header. It moves past any separate colour masks, so
    // it must be final before the palette is read from it.
    size_t next = kFileHeaderSize + h.headerSize;
    if (info.biCompression == kBitfields || info.biCompression == 6) {
        h.hasMasks = true;
        const unsigned count = info.biCompression == 6 ? 4 : 3;
        if (h.headerSize >= 52) {  // the masks are part of the larger headers
            // The bound takes only masks that lie inside the header: a 52-byte header yields three
            // and leaves alpha at 0, larger ones yield four.
            for (unsigned i = 0; i < 4 && 40 + 4 * i + 4 <= h.headerSize; ++i) h.masks[i] = get32(p + 40 + 4 * i);
        } else {
            if (file.size() < next + 4 * count) fail("truncated colour masks");
            // After a 40-byte header the masks stand on their own, so the palette starts 12 bytes
            // later, or 16 with an alpha mask.
            for (unsigned i = 0; i < count; ++i) h.masks[i] = get32(&file[next + 4 * i]);
            next += 4 * count;
        }
    }
    if (info.biBitCount <= 8) {
        const uint64_t levels = uint64_t{1} << (info.biBitCount > 8 ? 8 : info.biBitCount);
        // A biClrUsed of 0 or above the depth's range means a full palette. At 4 bits, 0 gives 16
        // entries, 10 gives 10 and 300 gives 16.
        const uint64_t count = info.biClrUsed != 0 && info.biClrUsed < levels ? info.biClrUsed : levels;
        // Core palettes store three bytes per colour, the others four.
        const unsigned entry = core ? 3 : 4;
        if (file.size() < next + count * entry) fail("truncated palette");
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = &file[next + i * entry];
            // File order is blue, green, red; a fourth byte is dropped.
            h.palette.push_back(e[0] | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16);
        }
    }
    // Also keeps the subtraction below from wrapping. An offset equal to the file size passes and
    // leaves 0 bytes after it.
    if (h.dataOffset > file.size())
        fail("pixel data offset " + std::to_string(h.dataOffset) + " lies past the end of the " +
             std::to_string(file.size()) + "-byte file");
    h.bytesAfterOffset = file.size() - h.dataOffset;
    return h;
}

uint32_t rleStreamSize(const BmpHeader& header) {
    const ZVBitmapInfoHeader& info = header.info;
    // Expects isRle to hold already, as any value but ZV_BI_RLE8 is taken for the 4-bit encoding.
    const uint32_t depth = info.biCompression == ZV_BI_RLE8 ? 8 : 4;
    if (info.biBitCount != depth)
        fail(compressionName(info.biCompression) + " needs " + std::to_string(depth) + " bits per pixel, biBitCount is " +
             std::to_string(info.biBitCount));
    if (info.biSizeImage > header.bytesAfterOffset)
        fail("the RLE stream runs past the end of the file: biSizeImage is " + std::to_string(info.biSizeImage) +
             " bytes, the file holds " + std::to_string(header.bytesAfterOffset) + " after the pixel-data offset");
    // Kept in 64 bits because the remainder of a file may exceed 4 GiB; the check below comes
    // before the narrowing cast.
    const uint64_t size = info.biSizeImage != 0 ? info.biSizeImage : header.bytesAfterOffset;
    // The expander takes a size of 0 as "no limit", so an empty stream never reaches it.
    if (size == 0) fail("the RLE stream is empty");
    if (size > UINT32_MAX) fail("the RLE stream is larger than 4 GiB");
    return static_cast<uint32_t>(size);
}

std::vector<std::string> describeBmp(const BmpHeader& h) {
    const ZVBitmapInfoHeader& i = h.info;
    std::vector<std::string> lines;
    lines.push_back("BMP, " + std::to_string(h.headerSize) + "-byte info header, pixel data at byte " +
                    std::to_string(h.dataOffset) + " (" + std::to_string(h.bytesAfterOffset) + " bytes from there to the end)");
    lines.push_back("biWidth " + std::to_string(i.biWidth) + ", biHeight " + std::to_string(i.biHeight) +
                    (i.biHeight < 0 ? " (top-down)" : " (bottom-up)") + ", biBitCount " + std::to_string(i.biBitCount) +
                    ", biPlanes " + std::to_string(i.biPlanes));
    lines.push_back("biCompression " + std::to_string(i.biCompression) + " (" + compressionName(i.biCompression) +
                    "), biSizeImage " + std::to_string(i.biSizeImage) + ", biClrUsed " + std::to_string(i.biClrUsed) +
                    ", palette of " + std::to_string(h.palette.size()) + " entries");
    if (isRle(h)) {
        // A bad stream size becomes one more line of the description instead of ending it.
        try {
            const uint32_t size = rleStreamSize(h);
            lines.push_back("RLE stream of " + std::to_string(size) + " bytes" +
                            (i.biSizeImage == 0 ? " (biSizeImage 0: bounded by the end of the file)" : ""));
        } catch (const ToolError& e) {
            lines.push_back(std::string("RLE stream unusable: ") + e.what());
        }
    }
    return lines;
}

// RLE bitmaps go to expandRleBitmap. The rest are checked for encoding, depth, size and length in
// that order, then copied row by row up to 8 bits and at 24, or converted through colour masks at
// 16 and 32.
Image readBmp(const std::vector<uint8_t>& file) {
    const BmpHeader h = parseBmpHeader(file);
    const ZVBitmapInfoHeader& info = h.info;
    if (isRle(h)) return expandRleBitmap(h, file);
    const uint32_t depth = info.biBitCount;
    // Bit masks are accepted only at 16 and 32 bits. Encoding 6 is refused here, although
    // parseBmpHeader reads its masks.
    if (info.biCompression != 0 && !(info.biCompression == kBitfields && (depth == 16 || depth == 32)))
        fail(compressionName(info.biCompression) + " at " + std::to_string(depth) + " bits is not supported");
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        fail(std::to_string(depth) + " bits per pixel is not supported");
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN)
        fail("bad bitmap size " + std::to_string(info.biWidth) + " x " + std::to_string(info.biHeight));
    const bool topDown = info.biHeight < 0;
    const uint32_t width = static_cast<uint32_t>(info.biWidth);
    const uint32_t height = static_cast<uint32_t>(topDown ? -info.biHeight : info.biHeight);
    const uint64_t pitch = dibPitch(width, depth);
    // Must come before any use of fileRow, which does no checking of its own. The last row has to
    // be present at its full pitch too.
    if (pitch * height > h.bytesAfterOffset)
        fail("truncated: the pixel rows need " + std::to_string(pitch * height) + " bytes, the file holds " +
             std::to_string(h.bytesAfterOffset) + " after the pixel-data offset");
    const uint8_t* data = file.data() + h.dataOffset;
    // Maps a top-down row number to its place in the file: in a bottom-up bitmap of 3 rows, row 0
    // is the third one stored.
    const auto fileRow = [&](uint32_t y) { return data + (topDown ? y : height - 1 - y) * pitch; };

    if (depth <= 8 || depth == 24) {
        Image image = makeImage(width, height, depth, depth == 24 ? Colour::bgr : Colour::palette);
        for (uint32_t y = 0; y < height; ++y) std::memcpy(image.row(y), fileRow(y), image.rowBytes());
        // Clears the bits after the last pixel. For width 10 at 1 bit, tail is 2 and 0xFF00 >> 2
        // ends in 0xC0, which keeps the top two bits. At 24 bits tail is 0 and nothing is masked.
        if (const uint32_t tail = (uint64_t{width} * depth) % 8)
            for (uint32_t y = 0; y < height; ++y) image.row(y)[image.rowBytes() - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
        image.palette = h.palette;
        settleColour(image);
        return image;
    }
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};  // BI_RGB at 16 bits: 5-5-5
    if (depth == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0;
    }
    // Replaces all four defaults at once, so a file without an alpha mask gets 0 for it.
    if (h.hasMasks) std::memcpy(masks, h.masks, sizeof masks);
    // The stored layout already matches the output, so rows can be copied whole. The alpha mask
    // plays no part in the test, and the fourth byte is copied as it stands.
    const bool plain32 = depth == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    // 16-bit pixels widen to 24-bit ones; only 32-bit input keeps a fourth channel.
    Image image = makeImage(width, height, depth == 32 ? 32 : 24, depth == 32 ? Colour::bgra : Colour::bgr);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = fileRow(y);
        uint8_t* out = image.row(y);
        if (plain32) {
            std::memcpy(out, in, size_t{width} * 4);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = depth == 16 ? get16(in + 2 * x) : get32(in + 4 * x);
            uint8_t* o = out + (depth == 32 ? 4 : 3) * size_t{x};
            // Masks run red, green, blue while output bytes run blue, green, red, hence the
            // reversed indexes.
            o[0] = maskedChannel(v, masks[2]);
            o[1] = maskedChannel(v, masks[1]);
            o[2] = maskedChannel(v, masks[0]);
            if (depth == 32) o[3] = maskedChannel(v, masks[3]);
        }
    }
    return image;
}

// Appends the file strictly in order with nothing patched afterwards, so palette size, pixel
// offset and total must be known before the first byte is written.
std::vector<uint8_t> writeBmp(const Image& page) {
    std::vector<uint32_t> palette = page.palette;
    if (page.colour == Colour::ink) palette = {0xFFFFFF, 0x000000};
    if (page.colour == Colour::grey) {
        const uint32_t levels = 1u << page.bitsPerPixel;
        palette.clear();
        for (uint32_t i = 0; i < levels; ++i) {
            // Spreads the levels evenly from 0 to 255: at 4 bits the step is 255 / 15 = 17, so
            // entry 1 is 0x111111.
            const uint32_t g = i * 255 / (levels - 1);
            palette.push_back(g << 16 | g << 8 | g);
        }
    }
    if (page.bitsPerPixel > 8) palette.clear();
    // A 1-bit ink page has two palette entries, so its pixels start at 14 + 40 + 8 = 62.
    const uint32_t offset = kFileHeaderSize + 40 + static_cast<uint32_t>(palette.size()) * 4;
    const uint64_t dataSize = uint64_t{page.pitch} * page.height;
    // The file stores these sizes in 32-bit fields, so the limit is tested on the 64-bit sum
    // before it is narrowed.
    if (offset + dataSize > UINT32_MAX) throw ToolError("image too large for a BMP file");
    std::vector<uint8_t> out;
    out.reserve(offset + dataSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<uint32_t>(offset + dataSize));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, page.width);
    put32(out, page.height);  // bottom-up
    put16(out, 1);
    put16(out, page.bitsPerPixel);
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<uint32_t>(dataSize));
    put32(out, 11811);  // 300 dpi
    put32(out, 11811);
    put32(out, static_cast<uint32_t>(palette.size()));
    put32(out, 0);
    for (uint32_t c : palette) put32(out, c & 0xFFFFFF);
    // Last row first, to agree with the positive height written above. Testing before the
    // decrement lets the unsigned counter stop after row 0. Whole pitches are written, as dataSize
    // assumes.
    for (uint32_t y = page.height; y-- > 0;) out.insert(out.end(), page.row(y), page.row(y) + page.pitch);
    return out;
}

}  // namespace zvtool
