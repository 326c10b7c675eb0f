// The program's picture of one page: pixels at the depth the library takes
// (1, 4, 8, 24 or 32 bits), top row first, rows padded to a multiple of 4
// bytes like a top-down device-independent bitmap, so a page goes to either
// compression entry point as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtool {

// What the pixel values mean.
enum class Colour : uint8_t {
    ink = 0,      // 1 bit: 1 is black ink, 0 white paper (PBM, fax TIFF)
    grey = 1,     // 4 or 8 bits: 0 black up to 15 or 255 white
    palette = 2,  // 1, 4 or 8 bits: indices into `palette`
    bgr = 3,      // 24 bits: blue, green, red
    bgra = 4,     // 32 bits: blue, green, red and a fourth byte no method sends
};

// Pages larger than this are outside the library's range: row offsets and
// pitches are 32-bit signed numbers there.
inline constexpr uint64_t kMaxPixelBytes = 0x7FFFFFFF;

// A rectangle of a page; y counts from the top row.
struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    Colour colour = Colour::grey;
    std::vector<uint32_t> palette;  // 0x00RRGGBB, for Colour::palette
    uint32_t pitch = 0;             // bytes per row, a multiple of 4
    std::vector<uint8_t> bits;

    uint8_t* row(uint32_t y) { return bits.data() + size_t{y} * pitch; }
    const uint8_t* row(uint32_t y) const { return bits.data() + size_t{y} * pitch; }
    // Bytes of a row that hold pixels (the rest is padding).
    uint32_t rowBytes() const { return static_cast<uint32_t>((uint64_t{width} * bitsPerPixel + 7) / 8); }
    // Bytes of pixel data without padding: the size the ratios refer to.
    uint64_t rawBytes() const { return uint64_t{rowBytes()} * height; }
};

// Bytes per row of a device-independent bitmap: whole 32-bit words.
uint64_t dibPitch(uint64_t width, uint32_t bitsPerPixel);

// A zeroed page; throws ToolError when it is empty or too large.
Image makeImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel, Colour colour);

bool colourFits(Colour colour, uint32_t bitsPerPixel);
const char* colourName(Colour colour);
// "2480 x 3508, 8-bit grey"
std::string describe(const Image& image);

// The raw value of a pixel: an index, a grey level, ink bit or B | G << 8 | R << 16.
uint32_t pixelAt(const Image& image, uint32_t x, uint32_t y);
void setPixel(Image& image, uint32_t x, uint32_t y, uint32_t value);
// The colour a pixel shows, 0x00RRGGBB.
uint32_t rgbAt(const Image& image, uint32_t x, uint32_t y);

// True when every palette entry is grey and entry i is the i-th step of the
// ramp from black to white, so the indices can be read as grey levels.
bool isGreyRamp(const std::vector<uint32_t>& palette, uint32_t bitsPerPixel);

// One byte per sample, rows packed, top row first: the pixel value for 1,
// 4 and 8 bits, the three colour bytes (blue, green, red) for 24 and 32 bits.
// These are the samples the methods carry, so a lossless round trip gives
// them back exactly and a lossy one is measured on them.
std::vector<uint8_t> samples(const Image& image);

// The rectangle (x, y, width, height; y counts from the top row) as a page
// of its own.
Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

}  // namespace zvtool
