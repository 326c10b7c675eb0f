// PNG through libspng: grey and palette images keep their depth (indices
// stay indices), colour becomes 24 bits and colour with alpha 32 bits.
#include "image_formats.h"
#include "tool_error.h"

#ifdef ZV_HAVE_SPNG
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zvtool {
namespace {

// Frees the context on every way out, including the exceptions that check() throws halfway through
// a read or write.
struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

[[noreturn]] void fail(const std::string& what) { throw ToolError("PNG: " + what); }
// Turns an spng result into a ToolError; 0 means success. Input that ends early gets its own
// wording, so `during` has to read well both after "it ends while" and in front of a colon.
void check(int error, const char* during) {
    if (error == SPNG_EOF || error == SPNG_IO_EOF) fail(std::string("truncated file (it ends while ") + during + ")");
    if (error) fail(std::string(during) + ": " + spng_strerror(error));
}

}  // namespace

// Takes one of two paths. Grey and palette images of up to 8 bits are decoded in the PNG's own
// packed layout and copied row by row; the rest is expanded by spng to RGBA and repacked here into
// grey, BGR or BGRA.
Image readPng(const std::vector<uint8_t>& bytes) {
    Context ctx(spng_ctx_new(0));
    if (!ctx) fail("out of memory");
    check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), "reading");
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr), "reading the header");
    const uint32_t width = ihdr.width, height = ihdr.height, depth = ihdr.bit_depth;

    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    if ((indexed || grey) && depth <= 8) {
        // The PNG's own rows: packed pixels, most significant bits first.
        size_t size = 0;
        check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size), "sizing");
        // 2-bit pixels are widened to 4 bits, while 1, 4 and 8 stay as they are. 1-bit grey
        // becomes ink, whose polarity is the opposite of PNG's.
        const uint32_t outDepth = depth == 2 ? 4 : depth;
        Image image = makeImage(width, height, outDepth, indexed ? Colour::palette : depth == 1 ? Colour::ink : Colour::grey);
        std::vector<uint8_t> rows(size);
        check(spng_decode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, 0), "decoding the pixels");
        // Rows are padded to whole bytes: 10 pixels of 2 bits are 20 bits, so (20 + 7) / 8 = 3
        // bytes.
        const size_t rowBytes = (size_t{width} * depth + 7) / 8;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = rows.data() + y * rowBytes;
            if (depth == 2) {
                widenTwoBitRow(in, width, grey, image.row(y));
            } else if (depth == 1 && grey) {  // PNG 0 is black; ink 1 is black
                for (size_t i = 0; i < rowBytes; ++i) image.row(y)[i] = static_cast<uint8_t>(~in[i]);
                // The inversion above also turned the padding bits into ones. For a width of 10
                // the remainder is 2, and the low byte of 0xFF00 >> 2 is 0xC0, which keeps the two
                // real pixels and clears the other six bits.
                if (width % 8) image.row(y)[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
            } else {
                std::memcpy(image.row(y), in, rowBytes);
            }
        }
        if (indexed) {
            spng_plte plte{};
            check(spng_get_plte(ctx.get(), &plte), "reading the palette");
            // Colours are packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
            for (uint32_t i = 0; i < plte.n_entries; ++i)
                image.palette.push_back(uint32_t{plte.entries[i].red} << 16 | uint32_t{plte.entries[i].green} << 8 |
                                        plte.entries[i].blue);
        }
        return image;
    }
    // Everything else through 8-bit RGBA: 16-bit samples keep their high
    // byte; grey with alpha keeps its grey.
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // `grey` can only mean 16-bit samples here, as smaller depths have returned above. The alpha
    // of a grey image is dropped.
    const bool greyAlpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || grey;
    size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), "sizing");
    Image image = greyAlpha ? makeImage(width, height, 8, Colour::grey)
                            : makeImage(width, height, alpha ? 32 : 24, alpha ? Colour::bgra : Colour::bgr);
    std::vector<uint8_t> rgba(size);
    check(spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), "decoding the pixels");
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgba.data() + size_t{y} * width * 4;
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < width; ++x, in += 4) {
            if (greyAlpha) {
                // Grey expanded to RGBA has equal red, green and blue, so the first byte is the
                // grey level.
                out[x] = in[0];
            } else {
                uint8_t* o = out + x * static_cast<size_t>(alpha ? 4 : 3);
                // spng delivers red first, the image stores blue first.
                o[0] = in[2], o[1] = in[1], o[2] = in[0];
                if (alpha) o[3] = in[3];
            }
        }
    }
    return image;
}

// Reverses the conversions of readPng: ink is inverted to PNG grey and BGR is swapped to RGB. The
// rows are built in a separate buffer, since the page is const and its rows may need changing.
std::vector<uint8_t> writePng(const Image& page) {
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) fail("out of memory");
    // Has to be set before encoding: spng then collects the file in memory, where
    // spng_get_png_buffer fetches it at the end.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_ihdr ihdr{};
    ihdr.width = page.width;
    ihdr.height = page.height;
    const bool colour = page.bitsPerPixel > 8;
    ihdr.bit_depth = static_cast<uint8_t>(colour ? 8 : page.bitsPerPixel);
    ihdr.color_type = static_cast<uint8_t>(page.colour == Colour::palette ? SPNG_COLOR_TYPE_INDEXED
                                           : page.colour == Colour::bgr   ? SPNG_COLOR_TYPE_TRUECOLOR
                                           : page.colour == Colour::bgra  ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                                          : SPNG_COLOR_TYPE_GRAYSCALE);
    check(spng_set_ihdr(ctx.get(), &ihdr), "writing the header");
    if (page.colour == Colour::palette) {
        spng_plte plte{};
        plte.n_entries = static_cast<uint32_t>(page.palette.size() > 256 ? 256 : page.palette.size());
        if (plte.n_entries == 0) {  // a palette image without colours: a grey ramp stands in
            plte.n_entries = 1u << page.bitsPerPixel;
            for (uint32_t i = 0; i < plte.n_entries; ++i) {
                // Spreads the levels evenly from 0 to 255: with 4 bits there are 16 entries, and
                // entry i gets i * 255 / 15 = 17 * i.
                const uint8_t g = static_cast<uint8_t>(i * 255 / (plte.n_entries - 1));
                plte.entries[i] = {g, g, g, 0};
            }
        }
        // Does nothing after the ramp was filled in, because the page's palette is empty then.
        for (uint32_t i = 0; i < plte.n_entries && i < page.palette.size(); ++i)
            plte.entries[i] = {static_cast<uint8_t>(page.palette[i] >> 16), static_cast<uint8_t>(page.palette[i] >> 8),
                               static_cast<uint8_t>(page.palette[i]), 0};
        check(spng_set_plte(ctx.get(), &plte), "writing the palette");
    }
    const unsigned channels = page.colour == Colour::bgra ? 4 : colour ? 3 : 1;
    const size_t rowBytes = colour ? size_t{page.width} * channels : page.rowBytes();
    std::vector<uint8_t> rows(rowBytes * page.height);
    for (uint32_t y = 0; y < page.height; ++y) {
        const uint8_t* in = page.row(y);
        uint8_t* out = rows.data() + y * rowBytes;
        if (!colour) {
            for (size_t i = 0; i < rowBytes; ++i)
                out[i] = page.colour == Colour::ink ? static_cast<uint8_t>(~in[i]) : in[i];
            // Clears the unused low bits of the last byte, which inverting ink sets. Five 4-bit
            // pixels are 20 bits, 4 of them in the last byte, so the mask is 0xF0.
            if (page.width * page.bitsPerPixel % 8)
                out[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (page.width * page.bitsPerPixel % 8));
            continue;
        }
        for (uint32_t x = 0; x < page.width; ++x, in += channels, out += channels) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
            if (channels == 4) out[3] = in[3];
        }
    }
    // The rows already have the layout the header declares, so spng takes them as they are;
    // finalizing also writes the chunk that ends the file.
    check(spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "encoding");
    size_t size = 0;
    int error = 0;
    // The buffer now belongs to this function, which copies it and releases it with free().
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    check(error, "encoding");
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
    return out;
}

}  // namespace zvtool

#else

namespace zvtool {

// Without libspng both functions keep their signatures, so callers still link and get an error
// only when they use PNG.
Image readPng(const std::vector<uint8_t>&) {
    throw ToolError("PNG support was left out of this build (install libspng-dev and rebuild)");
}
std::vector<uint8_t> writePng(const Image&) {
    throw ToolError("PNG support was left out of this build (install libspng-dev and rebuild)");
}

}  // namespace zvtool

#endif
