// PNM: PBM (P1, P4), PGM (P2, P5) and PPM (P3, P6), several images one
// after the other in one stream, as Ghostscript and the netpbm tools write
// them.
#include <cstring>

#include "image_formats.h"
#include "tool_error.h"

namespace zvtool {
namespace {

// A cursor over the whole stream. Each page() call starts where the one before stopped, and
// position_ never passes the end of the bytes, so the subtractions of it from the size cannot
// wrap.
class PnmParser {
public:
    explicit PnmParser(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // Moves the cursor as well as testing it: whitespace between images is skipped, so the next
    // page() starts on its "P", and a newline after the last image does not count as another page.
    bool atEnd() {
        while (position_ < bytes_.size() && isSpace(bytes_[position_])) ++position_;
        return position_ == bytes_.size();
    }

    // Reads one image, header and pixels, and leaves the cursor behind it. `number` serves only
    // the error messages.
    Image page(unsigned number) {
        page_ = number;
        if (bytes_.size() - position_ < 2 || bytes_[position_] != 'P' || bytes_[position_ + 1] < '1' ||
            bytes_[position_ + 1] > '6')
            fail("not a PNM image (no P1..P6 header)");
        // Kinds 1 to 3 hold their pixels as text and 4 to 6 as binary, each in the order bitmap,
        // grey, colour.
        const unsigned kind = bytes_[position_ + 1] - '0';
        position_ += 2;
        const uint32_t width = number_("width");
        const uint32_t height = number_("height");
        const bool bitmap = kind == 1 || kind == 4;
        // Bitmaps have no maximum value in their header; asking for one would eat into the pixels.
        const uint32_t maxval = bitmap ? 1 : number_("maximum value");
        if (maxval == 0 || maxval > 65535) fail("maximum value " + std::to_string(maxval) + " out of range");
        if (width == 0 || height == 0) fail("empty image");
        // One whitespace byte ends the header of the binary forms.
        if (position_ >= bytes_.size() || !isSpace(bytes_[position_])) fail("truncated header");
        // Skips exactly one byte: in the binary forms a following byte that looks like whitespace
        // is already a pixel.
        ++position_;

        const bool colour = kind == 3 || kind == 6;
        const bool plain = kind <= 3;
        if (bitmap) return readBitmap(width, height, plain);
        const Colour model = colour ? Colour::bgr : Colour::grey;
        // A grey maximum of 15 gives a 4-bit page that keeps its values; other grey pages get 8
        // bits.
        const uint32_t depth = colour ? 24 : maxval == 15 ? 4 : 8;
        const unsigned channels = colour ? 3 : 1;
        const unsigned sampleBytes = maxval > 255 ? 2 : 1;
        if (!plain) {  // checked before the page is allocated
            const uint64_t needed = uint64_t{width} * height * channels * sampleBytes;
            if (needed > bytes_.size() - position_)
                fail("truncated: the pixels need " + std::to_string(needed) + " bytes, " +
                     std::to_string(bytes_.size() - position_) + " are left");
        }
        Image image = wrap([&] { return makeImage(width, height, depth, model); });
        // Maps 0..maxval to 0..255, rounded to nearest. With a maximum of 1023, a sample of 500
        // gives (127500 + 511) / 1023 = 125. The largest product, 65535 * 255 plus half the
        // maximum, still fits in 32 bits.
        const auto scale = [&](uint32_t v) -> uint32_t {
            if (v > maxval) fail("sample " + std::to_string(v) + " above the maximum value");
            if (depth == 4 || maxval == 255) return v;
            return (v * 255 + maxval / 2) / maxval;
        };
        const auto sample = [&]() -> uint32_t {
            if (plain) return scale(number_("sample"));
            uint32_t v = bytes_[position_++];
            // Two-byte samples come high byte first: 0x01 0x02 is 258.
            if (sampleBytes == 2) v = v << 8 | bytes_[position_++];
            return scale(v);
        };
        for (uint32_t y = 0; y < image.height; ++y) {
            uint8_t* row = image.row(y);
            if (!plain && depth == 8 && sampleBytes == 1) {
                std::memcpy(row, bytes_.data() + position_, width);
                position_ += width;
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) {
                if (colour) {
                    // Declarators are evaluated from left to right, so the three reads follow the
                    // stream's order; as arguments of a single call their order would not be
                    // fixed.
                    const uint32_t r = sample(), g = sample(), b = sample();
                    row[3 * x] = static_cast<uint8_t>(b);
                    row[3 * x + 1] = static_cast<uint8_t>(g);
                    row[3 * x + 2] = static_cast<uint8_t>(r);
                } else {
                    setPixel(image, x, y, sample());
                }
            }
        }
        return image;
    }

private:
    static bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError("PNM image " + std::to_string(page_) + ": " + what);
    }

    // Runs `make` and rethrows its ToolError through fail(), so that an error from makeImage names
    // the image it belongs to.
    template <class Make>
    Image wrap(Make&& make) const {
        try {
            return make();
        } catch (const ToolError& e) {
            fail(e.what());
        }
    }

    // A decimal number after whitespace and comments.
    uint32_t number_(const char* what) {
        // Whitespace and comments may alternate, so both are skipped until neither is found. A
        // comment stops at its newline, which the next round skips as whitespace.
        for (;;) {
            while (position_ < bytes_.size() && isSpace(bytes_[position_])) ++position_;
            if (position_ < bytes_.size() && bytes_[position_] == '#') {
                while (position_ < bytes_.size() && bytes_[position_] != '\n') ++position_;
                continue;
            }
            break;
        }
        if (position_ >= bytes_.size()) fail(std::string("truncated before the ") + what);
        if (bytes_[position_] < '0' || bytes_[position_] > '9') fail(std::string("bad ") + what);
        uint64_t v = 0;
        while (position_ < bytes_.size() && bytes_[position_] >= '0' && bytes_[position_] <= '9') {
            v = v * 10 + (bytes_[position_++] - '0');
            // Tested after each digit, so v stays below 2^32 before the next multiplication and
            // the 64-bit sum cannot overflow.
            if (v > 0xFFFFFFFFu) fail(std::string(what) + " out of range");
        }
        return static_cast<uint32_t>(v);
    }

    // PBM and ink both use 1 for black, so bits are taken over without inversion, as packed rows
    // or as one character per pixel.
    Image readBitmap(uint32_t width, uint32_t height, bool plain) {
        const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
        if (!plain && rowBytes * height > bytes_.size() - position_)
            fail("truncated: the pixels need " + std::to_string(rowBytes * height) + " bytes, " +
                 std::to_string(bytes_.size() - position_) + " are left");
        Image image = wrap([&] { return makeImage(width, height, 1, Colour::ink); });
        for (uint32_t y = 0; y < height; ++y) {
            if (!plain) {
                std::memcpy(image.row(y), bytes_.data() + position_, rowBytes);
                position_ += rowBytes;
                // The file may hold anything in the padding bits. For a width of 12 the mask is
                // 0xF0, which keeps the last four pixels.
                if (width % 8) image.row(y)[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) {
                // Plain PBM pixels need no separators: "1011" is four pixels, which number_()
                // would read as one number.
                while (position_ < bytes_.size() && (isSpace(bytes_[position_]) || bytes_[position_] == '#')) {
                    if (bytes_[position_] == '#')
                        while (position_ < bytes_.size() && bytes_[position_] != '\n') ++position_;
                    else
                        ++position_;
                }
                if (position_ >= bytes_.size()) fail("truncated pixels");
                const uint8_t c = bytes_[position_++];
                if (c != '0' && c != '1') fail("bad PBM pixel");
                setPixel(image, x, y, c - '0');
            }
        }
        return image;
    }

    // Only a reference, so the vector has to outlive the parser.
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    unsigned page_ = 1;
};

// A `maxval` of 0 leaves out the third line, as P4 requires. A grey page of 640 by 480 gets "P5",
// "640 480" and "255", each on its own line.
void appendHeader(std::vector<uint8_t>& out, const char* magic, const Image& page, uint32_t maxval) {
    std::string header = std::string(magic) + "\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    if (maxval) header += std::to_string(maxval) + "\n";
    out.insert(out.end(), header.begin(), header.end());
}

}  // namespace

// The first page is parsed before the end is tested, so an empty file fails with the
// missing-header error instead of giving an empty list.
std::vector<Image> readPnm(const std::vector<uint8_t>& bytes) {
    PnmParser parser(bytes);
    std::vector<Image> pages;
    do pages.push_back(parser.page(static_cast<unsigned>(pages.size() + 1)));
    while (!parser.atEnd());
    return pages;
}

// Picks the format for each page on its own, so one stream can mix them: P4 for ink and 1-bit grey
// ramps, P5 for other grey, P6 for the rest. Palettes that are not grey ramps are written as
// colours.
std::vector<uint8_t> writePnm(const std::vector<Image>& pages) {
    std::vector<uint8_t> out;
    for (const Image& page : pages) {
        const bool greyRamp = page.colour == Colour::palette && isGreyRamp(page.palette, page.bitsPerPixel);
        if (page.colour == Colour::ink || (greyRamp && page.bitsPerPixel == 1)) {
            appendHeader(out, "P4", page, 0);
            for (uint32_t y = 0; y < page.height; ++y) {
                const uint8_t* row = page.row(y);
                for (uint32_t i = 0; i < page.rowBytes(); ++i)
                    out.push_back(page.colour == Colour::ink ? row[i] : static_cast<uint8_t>(~row[i]));
                if (page.width % 8) out.back() &= static_cast<uint8_t>(0xFF00u >> (page.width % 8));
            }
        } else if (page.colour == Colour::grey || greyRamp) {
            // P5 spends a whole byte on each of these samples, so 4-bit values are unpacked below
            // and written unscaled, with 15 as the maximum.
            appendHeader(out, "P5", page, page.bitsPerPixel == 4 ? 15 : 255);
            for (uint32_t y = 0; y < page.height; ++y) {
                if (page.bitsPerPixel == 8) {
                    out.insert(out.end(), page.row(y), page.row(y) + page.width);
                } else {
                    for (uint32_t x = 0; x < page.width; ++x) out.push_back(static_cast<uint8_t>(pixelAt(page, x, y)));
                }
            }
        } else {
            appendHeader(out, "P6", page, 255);
            for (uint32_t y = 0; y < page.height; ++y) {
                for (uint32_t x = 0; x < page.width; ++x) {
                    // The colour comes as 0xRRGGBB and is written red first; alpha has no place in
                    // P6.
                    const uint32_t rgb = rgbAt(page, x, y);
                    out.push_back(static_cast<uint8_t>(rgb >> 16));
                    out.push_back(static_cast<uint8_t>(rgb >> 8));
                    out.push_back(static_cast<uint8_t>(rgb));
                }
            }
        }
    }
    return out;
}

}  // namespace zvtool
