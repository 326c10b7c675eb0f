/*
 * Writes BI_RLE8 and BI_RLE4 item streams for tests. The builder appends items to one byte vector
 * and returns itself, so calls chain in stream order; it doesn't track the image position, so its
 * callers must. Both generators keep their own line and column and emit through a local builder:
 * one turns an image into runs and literals, the other draws items from the caller's random
 * generator, so the same generator state and options select the items.
 */
#include "rle_stream.h"

#include <algorithm>

namespace zv::test {

RleStreamBuilder& RleStreamBuilder::run(uint8_t count, uint8_t value) {
    bytes_.push_back(count);
    bytes_.push_back(value);
    return *this;
}

// The count byte must be at least 3, because 0, 1 and 2 after a zero byte mean end of line, end of
// bitmap and delta. A size above 255 would be cut to its low 8 bits; nothing here checks either
// limit.
RleStreamBuilder& RleStreamBuilder::absolute(const std::vector<uint8_t>& pixels) {
    const size_t k = pixels.size();
    bytes_.push_back(0);
    bytes_.push_back(static_cast<uint8_t>(k));
    size_t data = 0;
    if (bitsPerPixel_ == 8) {
        bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
        data = k;
    } else {
        for (size_t i = 0; i < k; i += 2) {
            const uint8_t low = i + 1 < k ? pixels[i + 1] & 0x0F : 0;
            bytes_.push_back(static_cast<uint8_t>((pixels[i] & 0x0F) << 4 | low));
            ++data;
        }
    }
    // Absolute data is padded to an even number of bytes. Five pixels take 5 bytes plus a pad at 8
    // bits, and 3 bytes plus a pad at 4 bits.
    if (data & 1) bytes_.push_back(0);
    return *this;
}

RleStreamBuilder& RleStreamBuilder::endOfLine() { return raw({0, 0}); }
RleStreamBuilder& RleStreamBuilder::endOfBitmap() { return raw({0, 1}); }
RleStreamBuilder& RleStreamBuilder::delta(uint8_t dx, uint8_t dy) { return raw({0, 2, dx, dy}); }

RleStreamBuilder& RleStreamBuilder::raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

namespace {

// Pixels [from, to) of `line` as runs of one or two pixels or absolute runs.
void putLiteral(RleStreamBuilder& out, uint32_t bpp, const std::vector<uint8_t>& line, size_t from, size_t to) {
    // A remainder of one or two pixels is too short for an absolute item and goes out as encoded
    // runs: 257 pixels become an absolute run of 255 and a short rest of 2.
    while (from < to) {
        const size_t k = std::min<size_t>(to - from, 255);
        if (k >= 3) {
            out.absolute(std::vector<uint8_t>(line.begin() + static_cast<ptrdiff_t>(from),
                                              line.begin() + static_cast<ptrdiff_t>(from + k)));
        } else if (bpp == 8) {
            for (size_t i = 0; i < k; ++i) out.run(1, line[from + i]);
        } else {
            const uint8_t second = k == 2 ? line[from + 1] : 0;
            out.run(static_cast<uint8_t>(k), static_cast<uint8_t>(line[from] << 4 | second));
        }
        from += k;
    }
}

}  // namespace

std::vector<uint8_t> encodeRleImage(const Image& image) {
    const uint32_t bpp = image.bitsPerPixel;
    RleStreamBuilder out(bpp);
    std::vector<uint8_t> line(image.width);
    // Testing before decrementing lets the unsigned r go from height - 1 down to 0 without
    // wrapping, and a height of 0 skips the loop.
    for (uint32_t r = image.height; r-- > 0;) {
        for (uint32_t i = 0; i < image.width; ++i) line[i] = static_cast<uint8_t>(pixelAt(image, i, r));
        size_t literal = 0, i = 0;
        while (i < line.size()) {
            // Length of the run at i: equal pixels (8 bits) or a repeating pair (4 bits).
            size_t n = 1;
            if (bpp == 8) {
                while (i + n < line.size() && line[i + n] == line[i]) ++n;
            } else {
                // Any two pixels form a pair, so the count starts at 2 and grows while a pixel
                // equals the one two places back: 1 2 1 2 1 gives n = 5.
                n = std::min<size_t>(2, line.size() - i);
                while (i + n < line.size() && line[i + n] == line[i + n - 2]) ++n;
            }
            // Shorter repeats stay in the pending literal [literal, i). For 4 bits the minimum of
            // 4 also guarantees that line[i + 1] exists below.
            if (n < (bpp == 8 ? 3u : 4u)) {
                ++i;
                continue;
            }
            putLiteral(out, bpp, line, literal, i);
            const uint8_t value = bpp == 8 ? line[i] : static_cast<uint8_t>(line[i] << 4 | line[i + 1]);
            // Pieces of 254 pixels keep a 4-bit pair in phase.
            for (size_t left = n; left > 0;) {
                // A run of 300 becomes 254 + 46. After an odd piece such as 255, the next one
                // would have to begin with the pair's second value.
                const size_t piece = std::min<size_t>(left, 254);
                out.run(static_cast<uint8_t>(piece), value);
                left -= piece;
            }
            i += n;
            literal = i;
        }
        putLiteral(out, bpp, line, literal, line.size());
        if (r > 0) out.endOfLine();
    }
    out.endOfBitmap();
    return out.bytes();
}

std::vector<uint8_t> randomRleStream(std::mt19937& rng, uint32_t bitsPerPixel, uint32_t width, uint32_t height,
                                     const RandomStreamOptions& options) {
    RleStreamBuilder out(bitsPerPixel);
    const uint32_t valueMask = bitsPerPixel == 8 ? 0xFF : 0x0F;
    const bool inside = options.insideImage;
    const uint32_t lines = inside ? height : height + rng() % 3;
    // stopLine is the last line written, inclusive. There must be at least one line, or lines - 1
    // wraps.
    const uint32_t stopLine = options.endOfBitmap && options.earlyEndOfBitmap && rng() % 3 == 0 ? rng() % lines : lines - 1;
    // A palette of a few values makes runs and repeats likely.
    const uint8_t palette[4] = {static_cast<uint8_t>(rng() & valueMask), static_cast<uint8_t>(rng() & valueMask),
                                static_cast<uint8_t>(rng() & valueMask), 0};
    auto pixel = [&] { return rng() % 2 ? palette[rng() % 4] : static_cast<uint8_t>(rng() & valueMask); };

    for (uint32_t line = 0; line <= stopLine; ++line) {
        uint32_t column = 0;
        const uint32_t edge = inside ? width : width + rng() % 300;  // where this line stops
        while (column < edge) {
            const uint32_t room = edge - column;
            const unsigned choice = rng() % 16;
            if (choice < 6) {
                const uint32_t n = 1 + rng() % std::min<uint32_t>(room, choice < 2 ? 255 : 12);
                const uint8_t value = bitsPerPixel == 8 ? pixel() : static_cast<uint8_t>(pixel() << 4 | pixel());
                out.run(static_cast<uint8_t>(n), value);
                column += n;
            } else if (choice < 12 && room >= 3) {
                // With room of at least 3 the divisor is at least 1, and k stays within 3..255:
                // room 3 always gives k = 3.
                const uint32_t k = 3 + rng() % (std::min<uint32_t>(room, choice < 8 ? 255 : 14) - 2);
                std::vector<uint8_t> pixels(k);
                for (uint8_t& p : pixels) p = pixel();
                out.absolute(pixels);
                column += k;
            } else if (choice < 14 && options.deltas) {
                const uint32_t dx = rng() % (std::min<uint32_t>(room, 255) + 1);
                // Inside the image, dy is capped so that line can't pass stopLine; the early
                // return below is reached only when insideImage is false.
                const uint32_t linesLeft = inside ? stopLine - line : 255;
                const uint32_t dy = rng() % 4 == 0 ? rng() % (std::min<uint32_t>(linesLeft, 3) + 1) : 0;
                out.delta(static_cast<uint8_t>(dx), static_cast<uint8_t>(dy));
                column += dx;
                line += dy;
                if (line > stopLine) return out.endOfBitmap().bytes();
            } else if (choice == 15 && options.earlyLineEnds) {
                break;
            }
        }
        if (line < stopLine) {
            out.endOfLine();
        } else if (options.endOfBitmap) {
            out.endOfBitmap();
        } else {
            out.endOfLine();
        }
    }
    return out.bytes();
}

}  // namespace zv::test
