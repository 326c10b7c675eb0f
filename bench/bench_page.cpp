// Making the benchmark pages: the synthetic test page, the typeset pages
// rasterised by Ghostscript from text_document.cpp's PostScript, the
// painted photograph, the pages mixing both and the RLE8 file ImageMagick
// writes. Rasters that take a tool or seconds to make are cached as PNM
// files in ZV_BENCH_CACHE_DIR (in the build tree) and read back on later
// runs; the file names carry a version to bump when a generator changes.
#include "bench_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "bmp_file.h"
#include "image_readers.h"
#include "synthetic_photo.h"
#include "text_document.h"

#ifndef ZV_BENCH_CACHE_DIR
// Used when the build does not define the directory; being relative, it then depends on where the
// program is started.
#define ZV_BENCH_CACHE_DIR "bench-pages"
#endif

namespace zv::bench {
namespace {

using test::Image;

// The order must follow PageId, because pageSpec indexes this table with the enumerator. Being
// constexpr, it is ready before any dynamic initialiser runs, which registerOnPages needs when
// other files call it from theirs. The ratio table also uses the addresses of these entries as map
// keys.
constexpr PageSpec kPages[kPageCount] = {
    {"Page1", 1}, {"Page4", 4}, {"Page8", 8}, {"Page24", 24}, {"Page32", 32},
    {"Text600", 1}, {"TextGrey300", 8}, {"Photo24", 24}, {"PhotoGrey", 8},
    {"Mixed24", 24}, {"Mixed8", 8}, {"Mixed4", 4}, {"Rle8", 8},
};

constexpr uint32_t kWidth300 = test::kPageWidth, kHeight300 = test::kPageHeight;  // A4 at 300 dpi
// Twice the 300-dpi size each way, so four times the pixels.
constexpr uint32_t kWidth600 = 2 * kWidth300, kHeight600 = 2 * kHeight300;

std::string cachePath(const std::string& name) { return std::string(ZV_BENCH_CACHE_DIR) + "/" + name; }

// A PNM file (P4 bitmap, P5 grey, P6 colour) with 8-bit samples.
struct Pnm {
    // The digit as a character, '4', '5' or '6', not its numeric value.
    char kind = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;  // rows packed as in the file
};

// Loads the whole file, then parses the header and cuts out the samples. On false, pnm may already
// hold a kind and size from the header, so callers must not use it then.
bool readPnm(const std::string& path, Pnm& pnm) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // Returns the next word of the header and leaves the position on the character that ended it.
    // At the end of the file the word is empty, which strtoul turns into 0, so a header cut off
    // before its width is refused below.
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < file.size() && std::isspace(file[at])) ++at;
            if (at < file.size() && file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
                // More white space or another comment may follow this one, so the skipping starts
                // over.
                continue;
            }
            break;
        }
        std::string t;
        while (at < file.size() && !std::isspace(file[at])) t += static_cast<char>(file[at++]);
        return t;
    };
    const std::string magic = token();
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '4' || magic[1] > '6') return false;
    pnm.kind = magic[1];
    pnm.width = static_cast<uint32_t>(std::strtoul(token().c_str(), nullptr, 10));
    pnm.height = static_cast<uint32_t>(std::strtoul(token().c_str(), nullptr, 10));
    // A P4 header has no maximum value. The test on kind comes first so that token() does not
    // swallow bitmap data in search of one.
    if (pnm.kind != '4' && token() != "255") return false;
    // Exactly one byte is skipped: a sample may itself have the value of a space or newline, and
    // skipping further would lose it.
    ++at;  // the single white space before the samples
    // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes in P4, 10 in P5
    // and 30 in P6.
    const size_t rowBytes = pnm.kind == '4' ? (pnm.width + 7) / 8 : size_t{pnm.width} * (pnm.kind == '6' ? 3 : 1);
    const size_t bytes = rowBytes * pnm.height;
    if (pnm.width == 0 || at + bytes > file.size()) return false;
    pnm.data.assign(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at + bytes));
    return true;
}

void writePnmAtomically(const std::string& path, char kind, uint32_t width, uint32_t height,
                        const std::vector<uint8_t>& data) {
    const std::string temporary = path + ".part";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary);
        out << 'P' << kind << '\n' << width << ' ' << height << '\n';
        if (kind != '4') out << "255\n";
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    std::error_code ignored;
    std::filesystem::rename(temporary, path, ignored);
}

// Ghostscript's path, or empty with the reason printed once.
const std::string& ghostscript() {
    // The lambda runs on the first call only, so the probe and the message happen at most once per
    // run.
    static const std::string path = [] {
#ifdef ZV_GHOSTSCRIPT
        // Starts the program rather than looking for the file, so one that is present but cannot
        // run counts as missing.
        if (std::system(ZV_GHOSTSCRIPT " --version >/dev/null 2>&1") == 0) return std::string(ZV_GHOSTSCRIPT);
#endif
        std::fprintf(stderr,
                     "Ghostscript not found (Debian package ghostscript): the Text600, TextGrey300, Mixed24, Mixed8, "
                     "Mixed4 and Rle8 cases are skipped\n");
        return std::string();
    }();
    return path;
}

// Page `page` of the document rasterised by Ghostscript on `device` at
// `dpi` (cached as `name`), or false when Ghostscript is missing or failed.
bool rasterise(const std::string& name, const char* device, uint32_t dpi, uint32_t width, uint32_t height,
               unsigned page, Pnm& pnm) {
    const std::string path = cachePath(name);
    // The cache is tried before Ghostscript is looked for, so rasters made earlier stay usable
    // where the tool is absent.
    if (readPnm(path, pnm)) return true;
    if (ghostscript().empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(ZV_BENCH_CACHE_DIR, ignored);
    const std::string document = cachePath("document-v1.ps");
    if (!std::filesystem::exists(document)) {
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before it is renamed. All rasters share this document and differ in page, device and
        // resolution.
        std::ofstream(document + ".part", std::ios::binary) << makeTextDocument().postScript;
        std::filesystem::rename(document + ".part", document, ignored);
    }
    // -g fixes the raster in pixels and -dFIXEDMEDIA keeps the document from choosing another page
    // size. First and last page are equal, so the output holds a single image. It goes to a .part
    // file that gets its final name only if Ghostscript exits with 0.
    const std::string command = ghostscript() + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                                " -r" + std::to_string(dpi) + " -g" + std::to_string(width) + "x" +
                                std::to_string(height) + " -dFIXEDMEDIA -dTextAlphaBits=4 -dGraphicsAlphaBits=4" +
                                " -dFirstPage=" + std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                                " -sOutputFile='" + path + ".part' '" + document + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "Ghostscript failed on %s\n", document.c_str());
        return false;
    }
    std::filesystem::rename(path + ".part", path, ignored);
    // The makers copy rows by the page's fixed dimensions, so a new raster must have exactly the
    // size asked for.
    return readPnm(path, pnm) && pnm.width == width && pnm.height == height;
}

// The photograph as R G B bytes, cached.
const std::vector<uint8_t>& photoRgb() {
    static const std::vector<uint8_t> rgb = [] {
        const std::string path = cachePath("photo-v1.ppm");
        Pnm pnm;
        // A cached file of another kind or size is not used; the photograph is then painted again
        // and written over it.
        if (readPnm(path, pnm) && pnm.kind == '6' && pnm.width == kWidth300 && pnm.height == kHeight300)
            return pnm.data;
        std::vector<uint8_t> painted = makeSyntheticPhoto(kWidth300, kHeight300);
        std::error_code ignored;
        std::filesystem::create_directories(ZV_BENCH_CACHE_DIR, ignored);
        // The painted bytes are returned from memory, so a cache that cannot be written only costs
        // painting again on the next run.
        writePnmAtomically(path, '6', kWidth300, kHeight300, painted);
        return painted;
    }();
    return rgb;
}

// The input rows lie end to end, width * 3 bytes each, while the output goes through row() and so
// follows the image's own row layout. R G B 10, 20, 30 becomes 30, 20, 10.
Image bgrFromRgb(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    Image image = test::makeImage(width, height, 24);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgb.data() + size_t{y} * width * 3;
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return image;
}

// The weights add up to 256, so the shift divides by their sum and 128 rounds. White gives (255 *
// 256 + 128) >> 8 = 255, the largest result, and pure red gives (77 * 255 + 128) >> 8 = 77.
uint8_t luma(const uint8_t* bgr) { return static_cast<uint8_t>((29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2] + 128) >> 8); }

Image greyFromBgr(const Image& colour) {
    Image grey = test::makeImage(colour.width, colour.height, 8);
    for (uint32_t y = 0; y < colour.height; ++y)
        for (uint32_t x = 0; x < colour.width; ++x) grey.row(y)[x] = luma(colour.row(y) + 3 * x);
    return grey;
}

// 8-bit palette: indices 0..215 the 6x6x6 cube (r * 36 + g * 6 + b), 216..255
// forty greys; each pixel takes its nearest entry, without dithering, as a
// driver mapping to a fixed palette does.
uint32_t palette8(unsigned index) {
    // The result is 0x00RRGGBB. Greys run from 0 at index 216 to 255 at index 255; index 236 gives
    // 20 * 255 / 39 = 130.
    if (index >= 216) {
        const unsigned v = (index - 216) * 255 / 39;
        return v << 16 | v << 8 | v;
    }
    // The digits of the index in base 6, each times 51 to span 0..255. Index 157 has the digits 4,
    // 2, 1 and gives R 204, G 102, B 51.
    return (index / 36 * 51) << 16 | (index / 6 % 6 * 51) << 8 | (index % 6 * 51);
}

uint8_t index8(const uint8_t* bgr) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    // Channels less than 12 apart count as grey and use the finer grey ramp. Adding 127 before the
    // division rounds: luma 128 gives (4992 + 127) / 255 = 20, so index 236.
    if (std::max({r, g, b}) - std::min({r, g, b}) < 12) return static_cast<uint8_t>(216 + (luma(bgr) * 39 + 127) / 255);
    // Adding 25, half a step, rounds each channel to the nearest of 0..5. R 200, G 100, B 50 gives
    // 4, 2, 1, so 4 * 36 + 2 * 6 + 1 = 157, which palette8 turns back into 204, 102, 51.
    return static_cast<uint8_t>((r + 25) / 51 * 36 + (g + 25) / 51 * 6 + (b + 25) / 51);
}

// 4-bit palette: the 16 colours of the standard VGA palette, reached through
// a 4 x 4 ordered dither as a halftoning driver does.
constexpr uint8_t kVga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                 {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};  // R G B

uint8_t index4(const uint8_t* bgr, uint32_t x, uint32_t y) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The sixteen offsets are 6 apart, add up to zero and are never 0. A flat grey of 160 lies
    // midway between the palette's 128 and 192, so eight cells of each 4 x 4 tile take one and
    // eight the other, and the tile still averages 160.
    const int offset = (kBayer[y & 3][x & 3] * 2 - 15) * 3;  // -45 .. +45
    const int r = bgr[2] + offset, g = bgr[1] + offset, b = bgr[0] + offset;
    unsigned best = 0;
    // Larger than any distance that can occur, so the first colour is always accepted. The shifted
    // channels may lie outside 0..255; they are not clamped, as the squared distance works for
    // them too.
    int bestDistance = 1 << 30;
    for (unsigned i = 0; i < 16; ++i) {
        const int dr = r - kVga[i][0], dg = g - kVga[i][1], db = b - kVga[i][2];
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lower index win a tie, which keeps the page the same from
        // run to run.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

// Pastes the photograph's pixels from (sx, sy) into `page` over the
// rectangle `r` (points on the 300-dpi page, origin bottom left).
void pastePhoto(Image& page, const Rect& r, uint32_t sx, uint32_t sy) {
    // There are 72 points to the inch, so 72 points become 300 pixels; adding 0.5 rounds to the
    // nearest.
    const auto px = [](double points) { return static_cast<uint32_t>(points * 300 / 72 + 0.5); };
    const uint32_t x0 = px(r.x), w = px(r.width), h = px(r.height);
    // Rows count down from the top while the rectangle is measured from the bottom, so the first
    // row comes from its upper edge. With y 100 and height 200, that edge is px(300) = 1250 rows
    // above the bottom.
    const uint32_t y0 = page.height - px(r.y + r.height);
    // Photo24 needs no outside tool, so the result is not tested for null.
    const Image& photo = *findPage(PageId::Photo24);
    // Rows and columns are cut to what both the page and the photograph have. The subtractions are
    // unsigned, so x0 and sx must not exceed the widths they are taken from.
    for (uint32_t y = 0; y < h && y0 + y < page.height && sy + y < photo.height; ++y)
        std::memcpy(page.row(y0 + y) + 3 * size_t{x0}, photo.row(sy + y) + 3 * size_t{sx},
                    3 * size_t{std::min({w, page.width - x0, photo.width - sx})});
}

std::unique_ptr<Image> makeText600() {
    Pnm pnm;
    if (!rasterise("text-600dpi-v1.pbm", "pbmraw", 600, kWidth600, kHeight600, 1, pnm)) return nullptr;
    auto image = std::make_unique<Image>(test::makeImage(kWidth600, kHeight600, 1));
    const uint32_t rowBytes = (kWidth600 + 7) / 8;
    // Copies row by row because the raster's rows are packed as in the file, while the image has
    // its own row layout. The bits are not inverted: a set bit is black, as in PBM.
    for (uint32_t y = 0; y < kHeight600; ++y) std::memcpy(image->row(y), pnm.data.data() + size_t{y} * rowBytes, rowBytes);
    return image;
}

std::unique_ptr<Image> makeTextGrey300() {
    Pnm pnm;
    // The same page 1 of the document as Text600, here with one byte per pixel.
    if (!rasterise("text-300dpi-grey-v1.pgm", "pgmraw", 300, kWidth300, kHeight300, 1, pnm)) return nullptr;
    auto image = std::make_unique<Image>(test::makeImage(kWidth300, kHeight300, 8));
    for (uint32_t y = 0; y < kHeight300; ++y) std::memcpy(image->row(y), pnm.data.data() + size_t{y} * kWidth300, kWidth300);
    return image;
}

std::unique_ptr<Image> makeMixed24() {
    Pnm pnm;
    if (!rasterise("mixed-300dpi-v1.ppm", "ppmraw", 300, kWidth300, kHeight300, 2, pnm)) return nullptr;
    auto image = std::make_unique<Image>(bgrFromRgb(pnm.data, kWidth300, kHeight300));
    // Called again only for the figures' positions. They must match the cached raster, so a change
    // of layout needs new versions in the names of both the document and the raster.
    const TextDocument doc = makeTextDocument();
    pastePhoto(*image, doc.figures[0], 300, 900);     // sky, hills and meadow
    pastePhoto(*image, doc.figures[1], 1100, 2400);   // meadow and a stone
    return image;
}

std::unique_ptr<Image> makeMixedPalette(uint32_t bitsPerPixel) {
    const Image* colour = findPage(PageId::Mixed24);
    // A missing Mixed24 passes on from here: Mixed8 and Mixed4 become null too, and Rle8 after
    // Mixed8.
    if (!colour) return nullptr;
    auto image = std::make_unique<Image>(test::makeImage(colour->width, colour->height, bitsPerPixel));
    for (uint32_t y = 0; y < colour->height; ++y) {
        uint8_t* out = image->row(y);
        for (uint32_t x = 0; x < colour->width; ++x) {
            const uint8_t* bgr = colour->row(y) + 3 * x;
            if (bitsPerPixel == 8) {
                out[x] = index8(bgr);
            } else {
                // Two pixels share a byte, the even one in the high half: indices 8 and 7 make
                // 0x87. The OR relies on the row starting out as zeros.
                out[x / 2] |= static_cast<uint8_t>(index4(bgr, x, y) << ((x & 1) ? 0 : 4));
            }
        }
    }
    return image;
}

// Stream and expansion are kept together, so compressed input and expected pixels come from the
// same file.
struct RlePage {
    RleBmp bmp;
    Image image;
};

std::unique_ptr<RlePage> makeRle8() {
    const Image* indices = findPage(PageId::Mixed8);
    if (!indices) return nullptr;
    const std::string bmpPath = cachePath("mixed-rle8-v1.bmp");
    std::vector<uint8_t> file;
    if (std::filesystem::exists(bmpPath)) file = test::readFile(bmpPath);
    // An empty file counts as no cache, and the bitmap is made again.
    if (file.empty()) {
        if (const std::string why = test::imageMagickMissing(); !why.empty()) {
            std::fprintf(stderr, "ImageMagick not found (Debian package imagemagick): the Rle8 cases are skipped\n");
            return nullptr;
        }
        // The indices through their palette as a colour image of at most
        // 256 colours, which ImageMagick keeps exact as a palette bitmap.
        std::vector<uint8_t> rgb(size_t{indices->width} * indices->height * 3);
        for (uint32_t y = 0; y < indices->height; ++y)
            for (uint32_t x = 0; x < indices->width; ++x) {
                const uint32_t c = palette8(indices->row(y)[x]);
                uint8_t* p = rgb.data() + (size_t{y} * indices->width + x) * 3;
                p[0] = static_cast<uint8_t>(c >> 16);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c);
            }
        const std::string source = cachePath("mixed-palette-v1.ppm");
        writePnmAtomically(source, '6', indices->width, indices->height, rgb);
        if (!test::imageMagickWriteRleBmp(source, bmpPath + ".part")) {
            std::fprintf(stderr, "ImageMagick could not write %s: the Rle8 cases are skipped\n", bmpPath.c_str());
            return nullptr;
        }
        std::error_code ignored;
        // The colour image was only input for ImageMagick, so it does not stay in the cache.
        std::filesystem::remove(source, ignored);
        std::filesystem::rename(bmpPath + ".part", bmpPath, ignored);
        file = test::readFile(bmpPath);
    }
    test::BmpFile parsed;
    // Checks cached and newly written files alike, as the code below relies on 8-bit RLE data.
    if (!test::parseBmp(file, parsed) || parsed.info.biCompression != ZV_BI_RLE8 || parsed.info.biBitCount != 8) {
        std::fprintf(stderr, "%s is not an RLE8 bitmap: the Rle8 cases are skipped\n", bmpPath.c_str());
        return nullptr;
    }
    auto page = std::make_unique<RlePage>();
    page->bmp.info = parsed.info;
    page->bmp.stream = parsed.data;
    // Set from the bytes actually held in stream, whatever the file's header says.
    page->bmp.info.biSizeImage = static_cast<uint32_t>(parsed.data.size());
    // A negative biHeight marks a top-down bitmap; the image needs the plain number of rows.
    const auto height = static_cast<uint32_t>(parsed.info.biHeight < 0 ? -parsed.info.biHeight : parsed.info.biHeight);
    // The expansion writes straight into this image, so it must have its full size first. Its
    // indices refer to the file's own palette and need not equal those of Mixed8.
    page->image = test::makeImage(static_cast<uint32_t>(parsed.info.biWidth), height, 8);
    ZVExpandRLE(&page->bmp.info, page->bmp.stream.data(), page->image.bits.data());
    return page;
}

const RlePage* rlePage() {
    static const std::unique_ptr<RlePage> page = makeRle8();
    return page.get();
}

// Some pages ask findPage for others: PhotoGrey and Mixed24 need Photo24, and Mixed8 and Mixed4
// need Mixed24. These needs must not form a circle: a page is marked as made only after this
// returns, so a circle would recurse without end.
std::unique_ptr<Image> makePage(PageId page) {
    switch (page) {
        case PageId::Page1: return std::make_unique<Image>(test::makeTestPage(1));
        case PageId::Page4: return std::make_unique<Image>(test::makeTestPage(4));
        case PageId::Page8: return std::make_unique<Image>(test::makeTestPage(8));
        case PageId::Page24: return std::make_unique<Image>(test::makeTestPage(24));
        case PageId::Page32: return std::make_unique<Image>(test::makeTestPage(32));
        case PageId::Text600: return makeText600();
        case PageId::TextGrey300: return makeTextGrey300();
        case PageId::Photo24: return std::make_unique<Image>(bgrFromRgb(photoRgb(), kWidth300, kHeight300));
        case PageId::PhotoGrey: return std::make_unique<Image>(greyFromBgr(*findPage(PageId::Photo24)));
        case PageId::Mixed24: return makeMixed24();
        case PageId::Mixed8: return makeMixedPalette(8);
        case PageId::Mixed4: return makeMixedPalette(4);
        case PageId::Rle8: return nullptr;  // held by rlePage()
    }
    return nullptr;
}

}  // namespace

const PageSpec& pageSpec(PageId page) { return kPages[static_cast<unsigned>(page)]; }

const PageSpec* pageNamedAtEnd(const char* benchmarkName) {
    const std::string name(benchmarkName);
    const PageSpec* best = nullptr;
    for (const PageSpec& candidate : kPages) {
        const size_t n = std::strlen(candidate.name);
        // The name must be longer than the candidate, so there is a character before the match to
        // compare with the slash. That slash makes the page name the whole last component. In
        // "BM_Lz4/Text600" it is at index 6.
        if (name.size() > n && name.compare(name.size() - n, n, candidate.name) == 0) {
            if (name[name.size() - n - 1] == '/' && (!best || n > std::strlen(best->name))) best = &candidate;
        }
    }
    return best;
}

const test::Image* findPage(PageId page) {
    // Threads may ask for pages at once; making one page asks for others.
    static std::recursive_mutex mutex;
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    if (page == PageId::Rle8) return rlePage() ? &rlePage()->image : nullptr;
    static std::unique_ptr<Image> pages[kPageCount];
    static bool made[kPageCount] = {};
    const auto i = static_cast<unsigned>(page);
    // The flag is separate from the pointer so that a failed page, stored as null, is remembered
    // too: it is not tried again and its message is not repeated. Pages made stay in place until
    // the program ends, so pointers to them can be kept.
    if (!made[i]) {
        pages[i] = makePage(page);
        made[i] = true;
    }
    return pages[i].get();
}

const RleBmp* rleBmp() { return rlePage() ? &rlePage()->bmp : nullptr; }

const test::Image* pageOrSkip(benchmark::State& state, PageId page) {
    const test::Image* image = findPage(page);
    // RatioReporter recognises missing pages by comparing this exact text, so both must use
    // kPageMissing. The caller has to return on null before entering its timing loop. Making the
    // page happens before that loop too, and so is not timed.
    if (!image) state.SkipWithError(kPageMissing);
    return image;
}

// The synthetic pages need no tool, so they can be dereferenced without a test. A depth not listed
// gets the 24-bit page.
const test::Image& fullPage(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return *findPage(PageId::Page1);
        case 4: return *findPage(PageId::Page4);
        case 8: return *findPage(PageId::Page8);
        case 32: return *findPage(PageId::Page32);
        default: return *findPage(PageId::Page24);
    }
}

}  // namespace zv::bench
