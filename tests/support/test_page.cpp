/*
 * Builds the bitmaps that tests use as input and reads pixels back from them. The synthetic page
 * is painted on a white three-plane canvas, region by region at fractions of the page size, then
 * converted to the requested depth; its layout and noise come from fixed seeds, so the same
 * arguments repeat the same page. Random images instead fill rows with byte patterns drawn from
 * the caller's generator. Both start from makeImage, whose zeroed, 4-byte aligned rows the packed
 * depths rely on.
 */
#include "test_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zv::test {
namespace {

// Small deterministic hash for layout decisions.
uint32_t hash32(uint32_t v) {
    // The xor-shifts and the odd multipliers are each reversible modulo 2^32, so different inputs
    // never collide before callers reduce the result.
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// The creator must size each plane to width * height; set() indexes them without a bounds check.
struct Rgb {
    std::vector<uint8_t> r, g, b;
    uint32_t width, height;
    void set(uint32_t x, uint32_t y, uint8_t rr, uint8_t gg, uint8_t bb) {
        const size_t i = size_t{y} * width + x;
        r[i] = rr;
        g[i] = gg;
        b[i] = bb;
    }
    // The rectangle is half-open and clipped at the right and bottom edges, so glyphs may run over
    // them. A start at or beyond the clipped end paints nothing.
    void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t rr, uint8_t gg, uint8_t bb) {
        x1 = std::min(x1, width);
        y1 = std::min(y1, height);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) set(x, y, rr, gg, bb);
    }
};

// One glyph: stems, bars and a diagonal chosen by the glyph's hash, drawn in
// a cell of `cw` x `ch` pixels with stroke width `sw`.
void drawGlyph(Rgb& page, uint32_t x0, uint32_t y0, uint32_t cw, uint32_t ch, uint32_t sw, uint32_t id) {
    // Bits 0-2 choose the stems, bits 3-5 the bars and bit 6 the diagonal. If none is set, the
    // cell stays blank.
    const uint32_t h = hash32(id * 2654435761U + 17);
    // For cw = 16 and sw = 2 the stems start at offsets 2, 7 and 12, so the right one ends at 14,
    // as far from the cell edge as the left one.
    const uint32_t xs[3] = {x0 + cw / 8, x0 + cw / 2 - sw / 2, x0 + cw - cw / 8 - sw};
    const uint32_t ys[3] = {y0, y0 + ch / 2 - sw / 2, y0 + ch - sw};
    for (unsigned i = 0; i < 3; ++i)
        if (h & (1u << i)) page.fill(xs[i], y0, xs[i] + sw, y0 + ch, 0, 0, 0);
    for (unsigned i = 0; i < 3; ++i)
        if (h & (8u << i)) page.fill(x0 + cw / 8, ys[i], x0 + cw - cw / 8, ys[i] + sw, 0, 0, 0);
    if (h & 64u) {
        for (uint32_t t = 0; t < ch; ++t) {
            // The diagonal is drawn one row at a time, moving across three quarters of the cell
            // width over the glyph's height.
            const uint32_t x = x0 + cw / 8 + t * (cw - cw / 4) / std::max(ch, 1u);
            page.fill(x, y0 + t, x + sw, y0 + t + 1, 0, 0, 0);
        }
    }
}

void drawText(Rgb& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t lineHeight,
              uint32_t seed) {
    // A line height of 30 gives glyphs 18 high and 13 wide with strokes of 2. The minimums keep
    // tiny pages drawable; lineHeight itself must not be 0, or the line loop would not advance.
    const uint32_t ch = std::max(lineHeight * 6 / 10, 2u);
    const uint32_t cw = std::max(ch * 3 / 4, 2u);
    const uint32_t sw = std::max(ch / 8, 1u);
    uint32_t id = seed;
    for (uint32_t y = y0; y + ch <= y1; y += lineHeight) {
        // Ragged right margin: lines end at different places.
        const uint32_t end = x1 - (hash32(y + seed) % std::max((x1 - x0) / 5, 1u));
        for (uint32_t x = x0; x + cw <= end; x += cw + sw) {
            // The id advances for gaps too, so it follows the cell's place in the text and a gap
            // doesn't repeat in the next cell.
            ++id;
            if (hash32(id) % 6 == 0) continue;  // a word gap
            drawGlyph(page, x, y, cw, ch, sw, id);
        }
    }
}

}  // namespace

Image makeImage(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    Image image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    // Bits are rounded up to bytes, then to a multiple of 4: width 10 at 4 bits needs 5 bytes and
    // gets a pitch of 8. The 64-bit product keeps wide images from overflowing.
    image.pitch = static_cast<uint32_t>(((uint64_t{width} * bitsPerPixel + 7) / 8 + 3) & ~uint64_t{3});
    image.bits.assign(size_t{image.pitch} * height, 0);
    return image;
}

Image makeTestPage(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
    Rgb page{std::vector<uint8_t>(size_t{width} * height, 255), std::vector<uint8_t>(size_t{width} * height, 255),
             std::vector<uint8_t>(size_t{width} * height, 255), width, height};
    auto X = [&](double f) { return static_cast<uint32_t>(f * width); };
    auto Y = [&](double f) { return static_cast<uint32_t>(f * height); };
    // The minimums keep text lines advancing and rules visible when a small page would round them
    // to 0.
    const uint32_t line = std::max(Y(0.0095), 3u);  // about 10 pt leading at full size
    const uint32_t rule = std::max(Y(0.0012), 1u);

    // Letterhead: a title line, two rules.
    drawText(page, X(0.08), Y(0.04), X(0.6), Y(0.06), line * 2, 1);
    page.fill(X(0.08), Y(0.065), X(0.92), Y(0.065) + rule * 2, 0, 0, 0);
    page.fill(X(0.08), Y(0.07), X(0.92), Y(0.07) + rule, 0, 0, 0);
    // Two columns of body text.
    drawText(page, X(0.08), Y(0.08), X(0.48), Y(0.40), line, 100);
    drawText(page, X(0.52), Y(0.08), X(0.92), Y(0.25), line, 200);
    // Flat tinted box with a frame.
    page.fill(X(0.52), Y(0.27), X(0.92), Y(0.40), 210, 225, 240);
    page.fill(X(0.52), Y(0.27), X(0.92), Y(0.27) + rule, 0, 0, 0);
    page.fill(X(0.52), Y(0.40) - rule, X(0.92), Y(0.40), 0, 0, 0);
    // Smooth gradients: horizontal in colour, vertical in grey.
    for (uint32_t y = Y(0.42); y < Y(0.50); ++y)
        for (uint32_t x = X(0.08); x < X(0.92); ++x) {
            // t rises from 0 towards 255 across the band, so red climbs, green goes from 128
            // upwards and blue falls.
            const uint32_t t = (x - X(0.08)) * 255 / std::max(X(0.84), 1u);
            page.set(x, y, static_cast<uint8_t>(t), static_cast<uint8_t>(128 + t / 2),
                     static_cast<uint8_t>(255 - t));
        }
    for (uint32_t y = Y(0.52); y < Y(0.62); ++y)
        for (uint32_t x = X(0.08); x < X(0.40); ++x) {
            const auto v = static_cast<uint8_t>((y - Y(0.52)) * 255 / std::max(Y(0.10), 1u));
            page.set(x, y, v, v, v);
        }
    // Halftone screen: round dots on a 45-degree grid, dot size following a
    // ramp, as a printed tint looks after screening.
    const double cell = std::max(width / 300.0, 2.0);
    for (uint32_t y = Y(0.52); y < Y(0.62); ++y)
        for (uint32_t x = X(0.42); x < X(0.92); ++x) {
            const double u = (x + y) / cell, v = (x - y + 1e6) / cell;
            // fu and fv are offsets from the centre of the dot's cell, from -0.5 to 0.5 along the
            // two diagonals.
            const double fu = u - std::floor(u) - 0.5, fv = v - std::floor(v) - 0.5;
            const double coverage = 0.1 + 0.8 * (x - X(0.42)) / std::max<double>(X(0.50), 1.0);
            // The squared radius grows from 0.05 to about 0.45. A cell corner lies at 0.5, so dots
            // at the right end merge and leave small white gaps.
            const bool ink = fu * fu + fv * fv < coverage * 0.5;
            const uint8_t c = ink ? 0 : 255;
            page.set(x, y, c, ink ? 90 : 255, ink ? 160 : 255);
        }
    // Photo-like region: smooth shapes in colour with sensor noise.
    uint32_t noise = 12345;
    for (uint32_t y = Y(0.64); y < Y(0.90); ++y)
        for (uint32_t x = X(0.08); x < X(0.70); ++x) {
            // The state steps once per pixel, so changing the loop order or bounds changes the
            // noise. The top byte is used because the low bits of such a generator repeat quickly;
            // n falls in -8..8.
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>((noise >> 24) % 17) - 8;
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const double s1 = std::sin(fx * 17.0 + std::sin(fy * 9.0) * 2.0);
            const double s2 = std::cos(fy * 23.0 - fx * 5.0);
            auto chan = [&](double base, double a, double b) {
                // Clamping comes before the cast because the sum can leave the byte range: red can
                // reach 140 + 80 + 30 + 8 = 258.
                return static_cast<uint8_t>(std::clamp(base + a * s1 + b * s2 + n, 0.0, 255.0));
            };
            page.set(x, y, chan(140, 80, 30), chan(120, 40, 70), chan(100, 30, 90));
        }
    // Caption and footer text, footer rule.
    drawText(page, X(0.72), Y(0.64), X(0.92), Y(0.90), line, 300);
    page.fill(X(0.08), Y(0.93), X(0.92), Y(0.93) + rule, 0, 0, 0);
    drawText(page, X(0.08), Y(0.94), X(0.50), Y(0.97), line, 400);

    Image image = makeImage(width, height, bitsPerPixel);
    static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = size_t{y} * width + x;
            const uint8_t r = page.r[i], g = page.g[i], b = page.b[i];
            // The weights add up to 256, so white stays exactly 255 after the shift.
            const auto grey = static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
            switch (bitsPerPixel) {
                case 1: {
                    // Ordered dither, where a set bit means ink. Grey 128 is level 8 and inks the
                    // 8 cells with thresholds 8 to 15. The added 1 makes black ink all 16 cells,
                    // while leaving it out for 255 keeps white free of dots.
                    const bool ink = grey * 16 / 256 < static_cast<unsigned>(kBayer[y & 3][x & 3]) + (grey < 255 ? 1 : 0);
                    if (ink) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    break;
                }
                // The left pixel of a pair takes the high nibble. The OR works because makeImage
                // cleared the row.
                case 4: out[x >> 1] |= static_cast<uint8_t>((grey >> 4) << ((x & 1) ? 0 : 4)); break;
                case 8: out[x] = grey; break;
                case 24: out[3 * x] = b; out[3 * x + 1] = g; out[3 * x + 2] = r; break;
                case 32: out[4 * x] = b; out[4 * x + 1] = g; out[4 * x + 2] = r; out[4 * x + 3] = 0; break;
                default: break;
            }
        }
    }
    return image;
}

Image makeRandomImage(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    Image image = makeImage(width, height, bitsPerPixel);
    const uint32_t bytes = image.rowBytes();
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = image.row(y);
        uint32_t i = 0;
        while (i < bytes) {
            // About one segment in four may be up to 600 bytes long, the others up to 40, cut at
            // the row end. The length is at least 1, so the loop always advances.
            const uint32_t len = std::min(bytes - i, 1 + pick(pick(4) == 0 ? 600 : 40));
            switch (pick(6)) {
                case 0: std::memset(out + i, static_cast<int>(pick(256)), len); break;          // run
                case 1: std::memset(out + i, pick(2) ? 0xFF : 0x00, len); break;                // white/black
                case 2: for (uint32_t k = 0; k < len; ++k) out[i + k] = static_cast<uint8_t>(rng()); break;
                case 3:                                                                           // row above
                    // The first row has no row above, so the segment keeps its zeros there.
                    if (y > 0) std::memcpy(out + i, image.row(y - 1) + i, len);
                    break;
                case 4: {                                                                         // alternating
                    const auto a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
                    for (uint32_t k = 0; k < len; ++k) out[i + k] = (k & 1) ? b : a;
                    break;
                }
                default: {                                                                        // smooth ramp
                    uint8_t v = static_cast<uint8_t>(rng());
                    // Each byte differs from the last by -1, 0 or 1, wrapping between 0 and 255.
                    for (uint32_t k = 0; k < len; ++k) out[i + k] = v = static_cast<uint8_t>(v + pick(3) - 1);
                    break;
                }
            }
            i += len;
        }
    }
    return image;
}

// Rows are copied whole, padding included, from the untouched source; the initial copy supplies
// the size, depth and pitch.
Image flipRows(const Image& image) {
    Image flipped = image;
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(flipped.row(y), image.row(image.height - 1 - y), image.pitch);
    return flipped;
}

ZVBitmapInfoHeader infoHeaderFor(const Image& image, bool bottomUp) {
    ZVBitmapInfoHeader info{};
    info.biSize = sizeof(ZVBitmapInfoHeader);
    info.biWidth = static_cast<int32_t>(image.width);
    // The sign only declares the row order, negative meaning top row first. No rows are moved, so
    // bits meant as bottom-up must already be stored that way, for example by flipRows.
    info.biHeight = bottomUp ? static_cast<int32_t>(image.height) : -static_cast<int32_t>(image.height);
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(image.bitsPerPixel);
    info.biCompression = ZV_BI_RGB;
    info.biSizeImage = static_cast<uint32_t>(image.bits.size());
    return info;
}

// Coordinates are not checked against the image. 24-bit pixels come back as 0xRRGGBB, 32-bit ones
// as the four stored bytes in the machine's byte order, and an unsupported depth gives 0.
uint32_t pixelAt(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* row = image.row(y);
    switch (image.bitsPerPixel) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
        case 8: return row[x];
        case 24: return row[3 * x] | row[3 * x + 1] << 8 | uint32_t{row[3 * x + 2]} << 16;
        case 32: {
            uint32_t v;
            std::memcpy(&v, row + 4 * size_t{x}, 4);
            return v;
        }
        default: return 0;
    }
}

// Depths below 8 are unpacked to one byte per pixel, others copied as stored, without row padding:
// a 10 x 3 crop is 30 bytes at 4 bits and 90 at 24. The rectangle must lie inside the image.
std::vector<uint8_t> cropSamples(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t bytesPerPixel = image.bitsPerPixel >= 8 ? image.bitsPerPixel / 8 : 1;
    std::vector<uint8_t> out;
    out.reserve(size_t{width} * height * bytesPerPixel);
    for (uint32_t r = 0; r < height; ++r) {
        if (image.bitsPerPixel >= 8) {
            const uint8_t* row = image.row(y + r) + size_t{x} * bytesPerPixel;
            out.insert(out.end(), row, row + size_t{width} * bytesPerPixel);
        } else {
            for (uint32_t c = 0; c < width; ++c) out.push_back(static_cast<uint8_t>(pixelAt(image, x + c, y + r)));
        }
    }
    return out;
}

}  // namespace zv::test
