/*
 * Builds RLE bitmap files in memory, parses bitmap files back into header, palette and pixel data,
 * and moves whole files to and from disk. The put helpers append fields in little-endian order, so
 * the order of calls in makeRleBmp is the file layout itself, and parseBmp reads the same layout
 * back.
 */
#include "bmp_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace zv::test {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Does no bounds check: the caller must make sure that at + 3 lies inside the vector.
uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 | uint32_t{in[at + 3]} << 24;
}

constexpr uint32_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40;

}  // namespace

std::vector<uint32_t> greyPalette(uint32_t bitsPerPixel) {
    const uint32_t entries = 1u << bitsPerPixel;
    std::vector<uint32_t> palette(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // Needs at least 1 bit per pixel, or the divisor is 0. With 4 bits the step is 17, so
        // index 15 reaches 255.
        const uint32_t grey = i * 255 / (entries - 1);
        palette[i] = grey << 16 | grey << 8 | grey;
    }
    return palette;
}

std::vector<uint32_t> colourPalette(uint32_t bitsPerPixel) {
    std::vector<uint32_t> palette(1u << bitsPerPixel);
    // Red is the index itself, which keeps the entries distinct up to 8 bits; index 1 gives
    // 0x01FE25.
    for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = i << 16 | (255 - i) << 8 | ((i * 37) & 0xFF);
    return palette;
}

std::vector<uint8_t> makeRleBmp(uint32_t bitsPerPixel, uint32_t width, uint32_t height,
                                const std::vector<uint8_t>& stream, const std::vector<uint32_t>& palette) {
    // Pixel data follows the palette directly: 54 + 4 * 256 = 1078 for 256 colours.
    const auto offset = static_cast<uint32_t>(kFileHeaderBytes + kInfoHeaderBytes + 4 * palette.size());
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + static_cast<uint32_t>(stream.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, kInfoHeaderBytes);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, bitsPerPixel);
    put32(out, bitsPerPixel == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4);
    put32(out, static_cast<uint32_t>(stream.size()));
    // Horizontal and vertical resolution in pixels per metre, about 72 per inch.
    put32(out, 2835);
    put32(out, 2835);
    put32(out, static_cast<uint32_t>(palette.size()));
    put32(out, 0);
    for (uint32_t colour : palette) put32(out, colour);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

bool parseBmp(const std::vector<uint8_t>& file, BmpFile& bmp) {
    // The size test comes first because the header reads after it are unchecked.
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') return false;
    if (get32(file, kFileHeaderBytes) != kInfoHeaderBytes) return false;
    // Copies raw bytes, so the struct must match the file's field layout on a little-endian host.
    // A rejection further down leaves info already overwritten, but palette and data untouched.
    std::memcpy(&bmp.info, file.data() + kFileHeaderBytes, sizeof bmp.info);
    const uint32_t offset = get32(file, 10);
    uint32_t entries = bmp.info.biClrUsed;
    // A zero colour count stands for the full palette, 256 entries at 8 bits.
    if (entries == 0 && bmp.info.biBitCount <= 8) entries = 1u << bmp.info.biBitCount;
    const size_t paletteAt = kFileHeaderBytes + kInfoHeaderBytes;
    // Widening to size_t before multiplying keeps a huge entry count from wrapping in 32 bits
    // where size_t is 64 bits wide.
    if (offset > file.size() || paletteAt + size_t{entries} * 4 > offset) return false;
    bmp.palette.clear();
    for (uint32_t i = 0; i < entries; ++i) bmp.palette.push_back(get32(file, paletteAt + 4 * i) & 0xFFFFFF);
    bmp.data.assign(file.begin() + offset, file.end());
    return true;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zv::test
