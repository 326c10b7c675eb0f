// Inputs and checks for the example programs:
//   example_images write BITS WIDTH HEIGHT bottom-up|top-down FILE.bmp
//     writes the test page at that depth and size as an uncompressed BMP;
//   example_images compare ORIGINAL.bmp DECODED.bmp exact|lossy
//     compares the pixels of two BMPs of any row order: exactly, or (lossy)
//     at a peak signal-to-noise ratio of at least 20 dB.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "image_metrics.h"
#include "test_page.h"

namespace {

using namespace zv::test;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int write(uint32_t bits, uint32_t width, uint32_t height, bool bottomUp, const std::string& path) {
    const Image page = makeTestPage(bits, width, height);
    const std::vector<uint32_t> palette = bits <= 8 ? greyPalette(bits) : std::vector<uint32_t>{};
    const uint32_t offset = 54 + static_cast<uint32_t>(palette.size()) * 4;
    const uint32_t imageSize = page.pitch * height;
    std::vector<uint8_t> file = {'B', 'M'};
    put32(file, offset + imageSize);
    put32(file, 0);
    put32(file, offset);
    put32(file, 40);
    put32(file, width);
    put32(file, bottomUp ? height : 0u - height);
    file.insert(file.end(), {1, 0, static_cast<uint8_t>(bits), 0});
    put32(file, 0);  // BI_RGB
    put32(file, imageSize);
    for (int i = 0; i < 4; ++i) put32(file, 0);
    for (const uint32_t colour : palette) put32(file, colour);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = page.row(bottomUp ? height - 1 - r : r);
        file.insert(file.end(), row, row + page.pitch);
    }
    writeFile(path, file);
    return 0;
}

// The pixel bytes of a BMP, top row first, rows packed, padding bits of the
// last byte of 1- and 4-bit rows cleared.
bool topDownPixels(const std::string& path, BmpFile& bmp, std::vector<uint8_t>& pixels) {
    if (!parseBmp(readFile(path), bmp)) return false;
    const uint32_t width = static_cast<uint32_t>(bmp.info.biWidth), bits = bmp.info.biBitCount;
    const uint32_t height = static_cast<uint32_t>(bmp.info.biHeight < 0 ? -bmp.info.biHeight : bmp.info.biHeight);
    const size_t pitch = (size_t{width} * bits + 31) / 32 * 4, rowBytes = (size_t{width} * bits + 7) / 8;
    if (bmp.data.size() < pitch * height) return false;
    const unsigned padding = static_cast<unsigned>(rowBytes * 8 - size_t{width} * bits);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = bmp.data.data() + pitch * (bmp.info.biHeight < 0 ? r : height - 1 - r);
        pixels.insert(pixels.end(), row, row + rowBytes);
        pixels.back() &= static_cast<uint8_t>(0xFF << padding);
    }
    return true;
}

int compare(const std::string& originalPath, const std::string& decodedPath, bool lossy) {
    BmpFile original, decoded;
    std::vector<uint8_t> a, b;
    if (!topDownPixels(originalPath, original, a) || !topDownPixels(decodedPath, decoded, b)) {
        std::fprintf(stderr, "cannot read the two bitmaps\n");
        return 1;
    }
    if (original.info.biWidth != decoded.info.biWidth || a.size() != b.size() ||
        original.info.biBitCount != decoded.info.biBitCount) {
        std::fprintf(stderr, "the bitmaps differ in size or depth\n");
        return 1;
    }
    if (original.info.biBitCount == 32)  // byte 3 of a 32-bit pixel is not compressed
        for (size_t i = 3; i < a.size(); i += 4) a[i] = b[i] = 0;
    const double quality = psnr(a, b);
    if (lossy ? quality < 20 : a != b) {
        std::fprintf(stderr, "the decoded pixels differ (%.1f dB)\n", quality);
        return 1;
    }
    std::printf("pixels match (%.1f dB)\n", quality);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "write") == 0)
        return write(static_cast<uint32_t>(std::stoul(argv[2])), static_cast<uint32_t>(std::stoul(argv[3])),
                     static_cast<uint32_t>(std::stoul(argv[4])), std::strcmp(argv[5], "bottom-up") == 0, argv[6]);
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], std::strcmp(argv[4], "lossy") == 0);
    std::fprintf(stderr, "usage: example_images write BITS WIDTH HEIGHT bottom-up|top-down FILE\n"
                         "       example_images compare ORIGINAL DECODED exact|lossy\n");
    return 2;
}
