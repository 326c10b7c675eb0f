/*
 * Does the pixel arithmetic for a page held in memory: allocating it, reading and writing single
 * pixels at 1 to 32 bits, cutting out rectangles and flattening it to samples. makeImage fixes the
 * pitch and zeroes the bits, and the accessors then find a pixel from the row pointer and the
 * depth. pixelAt gives the raw value, which rgbAt turns into a visible colour according to the
 * page's Colour. The accessors do not check coordinates, so callers must keep x and y inside the
 * page.
 */
#include "image.h"

#include <cstring>

#include "tool_error.h"

namespace zvtool {

// Adding 31 before dividing rounds the bits up to whole 32-bit words: 33 pixels at 1 bit give 64 /
// 32 = 2 words, or 8 bytes.
uint64_t dibPitch(uint64_t width, uint32_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

bool colourFits(Colour colour, uint32_t bitsPerPixel) {
    switch (colour) {
        case Colour::ink: return bitsPerPixel == 1;
        case Colour::grey: return bitsPerPixel == 4 || bitsPerPixel == 8;
        case Colour::palette: return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
        case Colour::bgr: return bitsPerPixel == 24;
        case Colour::bgra: return bitsPerPixel == 32;
    }
    return false;
}

Image makeImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel, Colour colour) {
    if (width == 0 || height == 0) throw ToolError("empty image (" + std::to_string(width) + " x " +
                                                   std::to_string(height) + ")");
    const uint64_t pitch = dibPitch(width, bitsPerPixel);
    // The limit counts row padding too: a page one pixel wide at 1 bit still costs 4 bytes a row.
    if (pitch * height > kMaxPixelBytes)
        throw ToolError("image too large: " + std::to_string(width) + " x " + std::to_string(height) + " at " +
                        std::to_string(bitsPerPixel) + " bits is more than 2 GiB of pixels");
    Image image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.colour = colour;
    image.pitch = static_cast<uint32_t>(pitch);
    image.bits.assign(static_cast<size_t>(pitch * height), 0);
    return image;
}

const char* colourName(Colour colour) {
    switch (colour) {
        case Colour::ink: return "black and white";
        case Colour::grey: return "grey";
        case Colour::palette: return "palette";
        case Colour::bgr: return "colour";
        case Colour::bgra: return "colour with a fourth byte";
    }
    return "unknown";
}

std::string describe(const Image& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + ", " +
           std::to_string(image.bitsPerPixel) + "-bit " + colourName(image.colour);
}

uint32_t pixelAt(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* row = image.row(y);
    switch (image.bitsPerPixel) {
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        // Even x is the high half of the byte, odd x the low half.
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
        case 8: return row[x];
        case 24: return row[3 * x] | uint32_t{row[3 * x + 1]} << 8 | uint32_t{row[3 * x + 2]} << 16;
        // The fourth byte of a 32-bit pixel is left out, so 24- and 32-bit pages give the same
        // value for the same colour.
        default: return row[4 * x] | uint32_t{row[4 * x + 1]} << 8 | uint32_t{row[4 * x + 2]} << 16;
    }
}

void setPixel(Image& image, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t* row = image.row(y);
    switch (image.bitsPerPixel) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            // Changes just the one bit; the other seven belong to neighbouring pixels.
            row[x >> 3] = static_cast<uint8_t>(value & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
            break;
        }
        case 4: {
            const unsigned shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xFu << shift)) | (value & 0xFu) << shift);
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(value); break;
        // Serves 24 and 32 bits. At 32 bits the fourth byte keeps what it held.
        default: {
            const unsigned bytes = image.bitsPerPixel / 8;
            row[bytes * x] = static_cast<uint8_t>(value);
            row[bytes * x + 1] = static_cast<uint8_t>(value >> 8);
            row[bytes * x + 2] = static_cast<uint8_t>(value >> 16);
        }
    }
}

uint32_t rgbAt(const Image& image, uint32_t x, uint32_t y) {
    const uint32_t v = pixelAt(image, x, y);
    switch (image.colour) {
        case Colour::ink: return v ? 0x000000u : 0xFFFFFFu;
        case Colour::grey: {
            // Multiplying by 17 spreads 0..15 exactly over 0..255: 15 becomes 255 and 8 becomes
            // 136.
            const uint32_t g = image.bitsPerPixel == 4 ? v * 17 : v;
            return g << 16 | g << 8 | g;
        }
        // An index beyond the end of the palette shows as black instead of reading past it.
        case Colour::palette: return v < image.palette.size() ? image.palette[v] & 0xFFFFFFu : 0;
        default: return v & 0xFFFFFFu;
    }
}

bool isGreyRamp(const std::vector<uint32_t>& palette, uint32_t bitsPerPixel) {
    const uint32_t levels = 1u << bitsPerPixel;
    if (palette.size() != levels) return false;
    for (uint32_t i = 0; i < levels; ++i) {
        // At 4 bits the steps are 17 apart (i * 255 / 15), at 8 bits g equals i. The top byte of a
        // palette entry is ignored in the comparison.
        const uint32_t g = i * 255 / (levels - 1);
        if ((palette[i] & 0xFFFFFFu) != (g << 16 | g << 8 | g)) return false;
    }
    return true;
}

std::vector<uint8_t> samples(const Image& image) {
    const unsigned perPixel = image.bitsPerPixel >= 24 ? 3 : 1;
    std::vector<uint8_t> out(size_t{image.width} * image.height * perPixel);
    uint8_t* o = out.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        switch (image.bitsPerPixel) {
            case 8: std::memcpy(o, row, image.width); o += image.width; break;
            case 24: std::memcpy(o, row, size_t{image.width} * 3); o += size_t{image.width} * 3; break;
            case 32:
                // Copies three bytes of every four, dropping the fourth.
                for (uint32_t x = 0; x < image.width; ++x, o += 3) std::memcpy(o, row + 4 * x, 3);
                break;
            default:
                for (uint32_t x = 0; x < image.width; ++x) *o++ = static_cast<uint8_t>(pixelAt(image, x, y));
        }
    }
    return out;
}

Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    Image out = makeImage(width, height, image.bitsPerPixel, image.colour);
    out.palette = image.palette;
    const uint64_t firstBit = uint64_t{x} * image.bitsPerPixel;
    for (uint32_t r = 0; r < height; ++r) {
        // Holds for any x at 8 bits and more; below that it depends on x. At 4 bits, x = 3 starts
        // at bit 12, in the middle of a byte, so those pixels are moved one at a time.
        if (firstBit % 8 == 0) {
            std::memcpy(out.row(r), image.row(y + r) + firstBit / 8, out.rowBytes());
            // Ten 1-bit pixels leave a tail of 2, and 0xFF00 >> 2 cut to a byte is 0xC0, which
            // keeps the top two bits.
            if (const uint32_t tail = (width * image.bitsPerPixel) % 8)  // clear bits past the last pixel
                out.row(r)[out.rowBytes() - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
        } else {
            for (uint32_t c = 0; c < width; ++c) setPixel(out, c, r, pixelAt(image, x + c, y + r));
        }
    }
    return out;
}

}  // namespace zvtool
