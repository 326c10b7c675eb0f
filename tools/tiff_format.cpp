// TIFF through libtiff, read and written in memory: every page of a file;
// 1-bit pages in any compression libtiff knows (CCITT fax among them), grey
// and palette pages at their depth, RGB; other photometric forms through
// libtiff's RGBA reader. 1-bit pages are written CCITT G4-compressed, the
// others LZW-compressed.
#include "image_formats.h"
#include "tool_error.h"

#ifdef ZV_HAVE_TIFF
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace zvtool {
namespace {

// The latest libtiff error on this thread: onError sets it, open and readTiff clear it, fail
// quotes it. The handlers are shared by the whole process, so a plain global would mix the
// messages of files handled on different threads.
thread_local std::string tLastError;

// Text beyond 511 characters is cut. A later error replaces an earlier one, so fail quotes the
// most recent.
void onError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tLastError = text;
    (void)module;
}
// Drops warnings, so they neither reach standard error nor count as errors in readTiff's check
// after the last page.
void onWarning(const char*, const char*, va_list) {}

// libtiff keeps one pair of handlers per process; call_once sets them a single time even when
// several threads open their first file together.
void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(onError);
        TIFFSetWarningHandler(onWarning);
    });
}

// A file in memory: reads from `in`, or writes to (and reads back) `out`.
struct MemoryFile {
    // One of `in` and `out` must be set before use: size and data go to `out` whenever `in` is
    // null.
    const std::vector<uint8_t>* in = nullptr;
    std::vector<uint8_t>* out = nullptr;
    // May lie past the end after a seek: readProc then returns 0, and writeProc grows the buffer.
    uint64_t position = 0;
    uint64_t size() const { return in ? in->size() : out->size(); }
    const uint8_t* data() const { return in ? in->data() : out->data(); }
};

// Gives what is left when less than `size` remains: at position 8 of 10 bytes, a request for 4
// copies 2 and returns 2.
tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position >= f->size() || size <= 0) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->size() - f->position);
    std::memcpy(buffer, f->data() + f->position, n);
    f->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // A file opened over `in` has no buffer to write to, so the write is refused.
    if (!f->out || size < 0) return -1;
    const uint64_t end = f->position + static_cast<uint64_t>(size);
    // Grows only when the write passes the end, since libtiff also goes back to patch offsets in
    // bytes already written. A gap left by a seek becomes zeros: 4 bytes written at position 10 of
    // an 8-byte buffer make it 14 long, with bytes 8 and 9 zero.
    if (end > f->out->size()) f->out->resize(end);
    std::memcpy(f->out->data() + f->position, buffer, static_cast<size_t>(size));
    f->position = end;
    return size;
}
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    // The offset is unsigned, so a step backwards arrives as a huge number and the addition wraps
    // round to the right place: position 10 plus 2^64 - 4 is 6.
    const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->size() : 0;
    f->position = base + offset;
    return f->position;
}
// Nothing to release: the byte vectors belong to readTiff's caller and to writeTiff.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Closing a file being written can still call writeProc, so the MemoryFile and its vector must
// outlive the handle.
struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// The handle keeps the address of `file`, which must therefore stay in place until the handle is
// closed. The result is null when libtiff refuses the file; callers check for that and call fail,
// which then quotes an error from this opening and not from an earlier file.
Tiff open(MemoryFile& file, const char* mode) {
    installHandlers();
    tLastError.clear();
    return Tiff(TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                               unmapProc));
}

[[noreturn]] void fail(const std::string& what) {
    throw ToolError("TIFF: " + what + (tLastError.empty() ? "" : " (" + tLastError + ")"));
}

const char* compressionName(uint16_t c) {
    switch (c) {
        case COMPRESSION_NONE: return "uncompressed";
        case COMPRESSION_CCITTRLE: return "CCITT modified Huffman";
        case COMPRESSION_CCITTFAX3: return "CCITT G3 fax";
        case COMPRESSION_CCITTFAX4: return "CCITT G4 fax";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_JPEG: case COMPRESSION_OJPEG: return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return "Deflate";
        case COMPRESSION_PACKBITS: return "PackBits";
    }
    return "other compression";
}

const char* photometricName(uint16_t p) {
    switch (p) {
        case PHOTOMETRIC_MINISWHITE: return "min-is-white";
        case PHOTOMETRIC_MINISBLACK: return "min-is-black";
        case PHOTOMETRIC_RGB: return "RGB";
        case PHOTOMETRIC_PALETTE: return "palette";
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    }
    return "other photometric";
}

// The page's rows as libtiff decodes them, packed, top row first.
std::vector<uint8_t> rawRows(TIFF* tif, uint32_t width, uint32_t height, size_t rowBytes) {
    std::vector<uint8_t> rows(rowBytes * height);
    if (TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileSize = TIFFTileSize(tif);
        // Checked before use: tileHeight is a divisor below, and a zero tile width or height would
        // keep the loops from advancing.
        if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0) fail("bad tile size");
        const size_t tileRowBytes = static_cast<size_t>(tileSize) / tileHeight;
        // The padding of a row is at most 7 bits, which the division drops for widths above 7: 100
        // pixels at 1 bit take 13 bytes, and 104 / 100 is 1.
        const size_t bitsPerPixel = rowBytes * 8 / width;  // whole bytes: tile widths are multiples of 16
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        for (uint32_t ty = 0; ty < height; ty += tileHeight) {
            for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) fail("unreadable tile");
                const size_t offset = tx * bitsPerPixel / 8;
                // Tiles are stored at full size even where they hang over the page's right edge,
                // so only the part inside is copied: with 100-byte rows and 64-byte tile rows, the
                // second column copies 36 bytes. The loop below cuts the bottom tiles in the same
                // way.
                const size_t bytes = std::min(tileRowBytes, rowBytes - offset);
                for (uint32_t r = 0; r < tileHeight && ty + r < height; ++r)
                    std::memcpy(&rows[(ty + r) * rowBytes + offset], &tile[r * tileRowBytes], bytes);
            }
        }
        return rows;
    }
    const tmsize_t scanline = TIFFScanlineSize(tif);
    // Every row copies rowBytes out of `line`, so a shorter scanline would be read past its end. A
    // longer one is accepted and its surplus ignored.
    if (scanline <= 0 || static_cast<size_t>(scanline) < rowBytes) fail("bad scanline size");
    std::vector<uint8_t> line(static_cast<size_t>(scanline));
    // Rows are asked for in order because libtiff decodes compressed strips from front to back.
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) fail("unreadable row " + std::to_string(y));
        std::memcpy(&rows[y * rowBytes], line.data(), rowBytes);
    }
    return rows;
}

// Takes one of three routes. Single-channel pages are unpacked here at their depth, except that 2
// bits become 4 and 16 become 8; interleaved 8-bit RGB only has its channels reordered; the rest
// is left to libtiff's RGBA reader. The description gives the file's own layout, before any of
// these conversions.
Image readPage(TIFF* tif, std::string* description) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, channels = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        fail("page without a size");
    // The defaulted getter supplies the TIFF default when a tag is absent, such as 1 bit and 1
    // sample. Photometric has no default, so it is chosen by hand below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    if (description)
        *description = std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(channels) +
                       " x " + std::to_string(bits) + " bits, " + photometricName(photometric) + ", " +
                       compressionName(compression) + (TIFFIsTiled(tif) ? ", tiled" : "");

    const bool greyLike = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    // 16-bit palette pages are left out and fall through to the RGBA reader.
    const bool single = channels == 1 && (greyLike || photometric == PHOTOMETRIC_PALETTE) &&
                        (bits == 1 || bits == 2 || bits == 4 || bits == 8 || (bits == 16 && greyLike));
    // Pages with separate colour planes are excluded because rawRows asks for sample 0 only and
    // would return just the first plane.
    const bool rgb = photometric == PHOTOMETRIC_RGB && bits == 8 && (channels == 3 || channels == 4) &&
                     planar == PLANARCONFIG_CONTIG;
    if (single) {
        const bool palette = photometric == PHOTOMETRIC_PALETTE;
        const bool whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
        const uint32_t depth = bits == 2 ? 4 : bits == 16 ? 8 : bits;
        // Palette is tested first so that a 1-bit palette page keeps its colours and does not
        // become ink.
        const Colour colour = palette ? Colour::palette : depth == 1 ? Colour::ink : Colour::grey;
        Image image = makeImage(width, height, depth, colour);
        // Sized by the file's depth, not the image's: 10 pixels at 2 bits are 3 bytes here, though
        // they need 5 once widened to 4 bits.
        const size_t rowBytes = (size_t{width} * bits + 7) / 8;
        const std::vector<uint8_t> rows = rawRows(tif, width, height, rowBytes);
        const uint32_t maxLevel = (1u << depth) - 1;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = &rows[y * rowBytes];
            uint8_t* out = image.row(y);
            if (bits == 16) {
                for (uint32_t x = 0; x < width; ++x) {
                    uint16_t v;
                    // libtiff has already put the samples in the machine's byte order, so the
                    // shift keeps the more significant half: 0xABCD becomes 0xAB.
                    std::memcpy(&v, in + 2 * x, 2);
                    out[x] = static_cast<uint8_t>(v >> 8);
                }
            } else if (bits == 2) {
                // The third argument is true for grey levels and false for palette indices, which
                // would pick other colours if they were scaled.
                widenTwoBitRow(in, width, !palette, out);
            } else {
                std::memcpy(out, in, rowBytes);
            }
            // Ink is 1 where black: min-is-white 1-bit rows already are.
            const bool invert = depth == 1 ? !whiteIsZero && !palette : whiteIsZero;
            if (invert) {
                // Flipping every bit of a 1- or 8-bit row equals subtracting each pixel from
                // maxLevel. 4-bit rows go pixel by pixel: level 3 becomes 15 - 3 = 12.
                if (depth == 8 || depth == 1)
                    for (uint32_t i = 0; i < image.rowBytes(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
                else
                    for (uint32_t x = 0; x < width; ++x) setPixel(image, x, y, maxLevel - pixelAt(image, x, y));
            }
            // Clears the unused bits after the last pixel, which the file or the inversion may
            // have set, so it has to come after both. For 10 pixels at 1 bit, tail is 2 and the
            // mask is 0xC0, keeping the top two bits.
            if (const uint32_t tail = width * depth % 8) out[image.rowBytes() - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
        }
        if (palette) {
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) fail("palette page without a colour map");
            // Follows the file's depth, so a 2-bit page gets 4 entries although its image is 4
            // bits deep. Each entry is 0xRRGGBB, made of the high bytes of the 16-bit map values.
            // They are copied because the arrays belong to libtiff.
            for (uint32_t i = 0; i < (1u << bits); ++i)
                image.palette.push_back(uint32_t{static_cast<uint8_t>(red[i] >> 8)} << 16 |
                                        uint32_t{static_cast<uint8_t>(green[i] >> 8)} << 8 | (blue[i] >> 8));
        }
        return image;
    }
    if (rgb) {
        Image image = makeImage(width, height, channels == 4 ? 32 : 24, channels == 4 ? Colour::bgra : Colour::bgr);
        const size_t rowBytes = size_t{width} * channels;
        const std::vector<uint8_t> rows = rawRows(tif, width, height, rowBytes);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = &rows[y * rowBytes];
            uint8_t* out = image.row(y);
            for (uint32_t x = 0; x < width; ++x, in += channels, out += channels) {
                // The file stores red first and the image blue first: 10, 20, 30 becomes 30, 20,
                // 10. A fourth sample is carried over unchanged, whatever its declared type.
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
                if (channels == 4) out[3] = in[3];
            }
        }
        return image;
    }
    // Anything else through libtiff's RGBA reader.
    char why[1024] = "";
    // Asks first whether the reader can handle this page; if not, `why` receives libtiff's reason
    // for the message.
    if (!TIFFRGBAImageOK(tif, why)) fail(std::string("unsupported page: ") + why);
    uint16_t extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // The reader delivers an alpha value for every page, but it is kept only when the file
    // declares extra samples.
    const bool alpha = extra > 0;
    Image image = makeImage(width, height, alpha ? 32 : 24, alpha ? Colour::bgra : Colour::bgr);
    std::vector<uint32_t> raster(size_t{width} * height);
    // The orientation asks for the top row first; without it the reader puts the bottom row first
    // and the page would come out upside down.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) fail("unreadable page");
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = raster[size_t{y} * width + x];
            uint8_t* o = out + x * static_cast<size_t>(alpha ? 4 : 3);
            o[0] = static_cast<uint8_t>(TIFFGetB(p)), o[1] = static_cast<uint8_t>(TIFFGetG(p)),
            o[2] = static_cast<uint8_t>(TIFFGetR(p));
            if (alpha) o[3] = static_cast<uint8_t>(TIFFGetA(p));
        }
    }
    return image;
}

}  // namespace

// Reads the pages in file order and stops at the first that fails, so the caller gets every page
// or an exception. Descriptions are added only after their page was read, which keeps the two
// lists in step.
std::vector<Image> readTiff(const std::vector<uint8_t>& bytes, std::vector<std::string>* descriptions) {
    MemoryFile file;
    file.in = &bytes;
    // The "m" turns off memory mapping, in line with mapProc.
    Tiff tif = open(file, "rm");
    if (!tif) fail("unreadable file");
    std::vector<Image> pages;
    for (;;) {
        try {
            std::string description;
            pages.push_back(readPage(tif.get(), &description));
            if (descriptions) descriptions->push_back(description);
        } catch (const ToolError& e) {
            // The failed page was not added, so its number, counted from 1, is the size plus one:
            // after two good pages the message says page 3.
            throw ToolError("page " + std::to_string(pages.size() + 1) + ": " + e.what());
        }
        // TIFFReadDirectory returns 0 both after the last page and at a damaged directory. With
        // the error text emptied first, the check after the loop can tell them apart: any text
        // there means damage.
        tLastError.clear();
        if (!TIFFReadDirectory(tif.get())) break;
    }
    if (!tLastError.empty()) fail("page " + std::to_string(pages.size() + 1) + " unreadable");
    return pages;
}

// Writes each page as its own directory: tags first, then rows, then TIFFWriteDirectory. An empty
// list of pages gets no directory at all.
std::vector<uint8_t> writeTiff(const std::vector<Image>& pages) {
    std::vector<uint8_t> out;
    MemoryFile file;
    file.out = &out;
    {
        // The handle lives in this inner block so that it is closed, with its last writes done,
        // before `out` is returned.
        Tiff tif = open(file, "w");
        if (!tif) fail("cannot start the file");
        for (size_t n = 0; n < pages.size(); ++n) {
            const Image& page = pages[n];
            TIFF* t = tif.get();
            const bool colour = page.bitsPerPixel > 8;
            const uint16_t channels = page.colour == Colour::bgra ? 4 : colour ? 3 : 1;
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
            // TIFF counts bits per channel, so a 24-bit page is written as 3 samples of 8.
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(colour ? 8 : page.bitsPerPixel));
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            // The counterpart of readPage's choices: ink goes out as min-is-white, which readPage
            // takes back without inverting.
            const uint16_t photometric = page.colour == Colour::ink       ? PHOTOMETRIC_MINISWHITE
                                         : page.colour == Colour::grey    ? PHOTOMETRIC_MINISBLACK
                                         : page.colour == Colour::palette ? PHOTOMETRIC_PALETTE
                                                                          : PHOTOMETRIC_RGB;
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
            // G4 codes 1-bit rows only; 1-bit pages that are palette or grey take LZW with the
            // deeper ones.
            TIFFSetField(t, TIFFTAG_COMPRESSION, page.bitsPerPixel == 1 && page.colour == Colour::ink
                                                     ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
            if (channels == 4) {
                // The fourth byte is written without claiming that it is alpha.
                const uint16_t type = EXTRASAMPLE_UNSPECIFIED;
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &type);
            }
            std::vector<uint16_t> map[3];
            if (page.colour == Colour::palette) {
                // The map must have one entry for each possible pixel value, so a short palette is
                // filled up with black and entries beyond the depth are dropped.
                for (auto& m : map) m.assign(size_t{1} << page.bitsPerPixel, 0);
                for (size_t i = 0; i < page.palette.size() && i < map[0].size(); ++i) {
                    // Multiplying by 257 repeats the byte in both halves: 0xAB becomes 0xABAB, and
                    // 255 becomes the full 65535. readPage's shift by 8 gives the same byte back.
                    map[0][i] = static_cast<uint16_t>(((page.palette[i] >> 16) & 0xFF) * 257);
                    map[1][i] = static_cast<uint16_t>(((page.palette[i] >> 8) & 0xFF) * 257);
                    map[2][i] = static_cast<uint16_t>((page.palette[i] & 0xFF) * 257);
                }
                TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
            }
            if (pages.size() > 1) {
                TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
            }
            // Set after the size, depth and compression, from which libtiff works out the strip
            // height.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            const size_t rowBytes = colour ? size_t{page.width} * channels : page.rowBytes();
            std::vector<uint8_t> line(rowBytes);
            for (uint32_t y = 0; y < page.height; ++y) {
                const uint8_t* in = page.row(y);
                if (colour) {
                    // Swaps blue and red back into file order. The page is const, so the swap goes
                    // to `line`.
                    for (uint32_t x = 0; x < page.width; ++x) {
                        uint8_t* o = &line[x * size_t{channels}];
                        const uint8_t* i = in + x * size_t{channels};
                        o[0] = i[2], o[1] = i[1], o[2] = i[0];
                        if (channels == 4) o[3] = i[3];
                    }
                } else {
                    std::memcpy(line.data(), in, rowBytes);
                }
                if (TIFFWriteScanline(t, line.data(), y, 0) < 0) fail("cannot write row " + std::to_string(y));
            }
            // Finishes this page and starts an empty directory, which is why every tag is set
            // again for the next one.
            if (!TIFFWriteDirectory(t)) fail("cannot write page " + std::to_string(n + 1));
        }
    }
    return out;
}

}  // namespace zvtool

#else

namespace zvtool {

// Stands in when the program is built without libtiff: callers still link, and using a TIFF ends
// in an ordinary ToolError.
std::vector<Image> readTiff(const std::vector<uint8_t>&, std::vector<std::string>*) {
    throw ToolError("TIFF support was left out of this build (install libtiff-dev and rebuild)");
}
std::vector<uint8_t> writeTiff(const std::vector<Image>&) {
    throw ToolError("TIFF support was left out of this build (install libtiff-dev and rebuild)");
}

}  // namespace zvtool

#endif
