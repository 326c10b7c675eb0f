/*
 * Turns test images into PNM or BMP files in memory and reads PNM streams back into plain samples.
 * A test writes pnmFile or bmp32File output to disk for the program to read; readPnmPages parses
 * what the program wrote, and its samples can be compared with those of pnmSamples, which puts the
 * expected pixels in the same channel order.
 */
#include "pnm_pages.h"

#include <cctype>
#include <string>

namespace zv::programtest {

std::vector<uint8_t> pnmFile(const zv::test::Image& image) {
    const uint32_t bpp = image.bitsPerPixel;
    // The comment line after the kind makes the program's reader prove that it skips comments. P4
    // has no maximum value, so its header ends after the size.
    const std::string header = std::string(bpp == 1 ? "P4" : bpp == 24 ? "P6" : "P5") + "\n# test image\n" +
                               std::to_string(image.width) + " " + std::to_string(image.height) + "\n" +
                               (bpp == 1 ? "" : bpp == 4 ? "15\n" : "255\n");
    std::vector<uint8_t> out(header.begin(), header.end());
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t v = zv::test::pixelAt(image, x, y);
            if (bpp == 1) {
                // A new byte every eight pixels, and at x = 0, so each row starts on a byte of its
                // own. The first pixel goes to the top bit.
                if (x % 8 == 0) out.push_back(0);
                out.back() = static_cast<uint8_t>(out.back() | v << (7 - x % 8));
            } else if (bpp == 24) {
                // P6 wants red first, and red is in the highest of the three bytes.
                out.push_back(static_cast<uint8_t>(v >> 16));
                out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v));
            } else {
                out.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    return out;
}

std::vector<PnmPage> readPnmPages(const std::vector<uint8_t>& b) {
    std::vector<PnmPage> pages;
    size_t at = 0;
    const auto skip = [&] {
        // White space and comments may alternate, so after a comment the loop looks for white
        // space again.
        for (;;) {
            while (at < b.size() && std::isspace(b[at])) ++at;
            if (at < b.size() && b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
                continue;
            }
            return;
        }
    };
    // Gives 0 when no digit follows, and stops at the first byte that is not a digit.
    const auto number = [&]() -> uint32_t {
        skip();
        uint32_t v = 0;
        while (at < b.size() && std::isdigit(b[at])) v = v * 10 + (b[at++] - '0');
        return v;
    };
    for (;;) {
        skip();
        if (at >= b.size()) return pages;
        // A fault in a later image also drops the images already read, so a caller never takes
        // part of a stream for the whole.
        if (b.size() - at < 2 || b[at] != 'P' || (b[at + 1] != '4' && b[at + 1] != '5' && b[at + 1] != '6')) return {};
        PnmPage p;
        p.kind = static_cast<char>(b[at + 1]);
        at += 2;
        p.width = number();
        p.height = number();
        p.maxval = p.kind == '4' ? 1 : number();
        ++at;  // the one whitespace byte before the pixels
        if (p.kind == '4') {
            // Rows are padded to whole bytes: a width of 10 takes 2 bytes, and pixel 9 is the
            // second byte shifted right by 6.
            const size_t rowBytes = (p.width + 7) / 8;
            if (b.size() - at < rowBytes * p.height) return {};
            for (uint32_t y = 0; y < p.height; ++y, at += rowBytes)
                for (uint32_t x = 0; x < p.width; ++x) p.samples.push_back((b[at + x / 8] >> (7 - x % 8)) & 1);
        } else {
            const size_t n = size_t{p.width} * p.height * (p.kind == '6' ? 3 : 1);
            if (b.size() - at < n) return {};
            p.samples.assign(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
            at += n;
        }
        pages.push_back(std::move(p));
    }
}

std::vector<uint8_t> pnmSamples(const std::vector<uint8_t>& samples, uint32_t bitsPerPixel) {
    if (bitsPerPixel < 24) return samples;
    const size_t step = bitsPerPixel / 8;
    std::vector<uint8_t> out;
    // Samples come as blue, green, red; with a step of 4 the fourth byte is passed over.
    for (size_t i = 0; i + step <= samples.size(); i += step) {
        out.push_back(samples[i + 2]);
        out.push_back(samples[i + 1]);
        out.push_back(samples[i]);
    }
    return out;
}

std::vector<uint8_t> bmp32File(const zv::test::Image& image) {
    std::vector<uint8_t> out;
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Rows of 4-byte pixels need no padding. The pixels follow 14 + 40 = 54 header bytes, so a 2 x
    // 1 image makes a file of 62 bytes.
    const uint32_t data = image.width * 4 * image.height;
    out.push_back('B');
    out.push_back('M');
    put(54 + data, 4), put(0, 4), put(54, 4);
    put(40, 4), put(image.width, 4), put(image.height, 4), put(1, 2), put(32, 2);
    put(0, 4), put(data, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    // A positive height in the header means bottom-up rows, so the last row is written first.
    for (uint32_t y = image.height; y-- > 0;) out.insert(out.end(), image.row(y), image.row(y) + image.width * 4);
    return out;
}

}  // namespace zv::programtest
