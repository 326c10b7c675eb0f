// The pages every benchmark runs on, and the loop that times one compression
// of a whole page.
//
// Synthetic pages (Page1 .. Page32): the deterministic A4 300-dpi test page
// of tests/support/test_page.h at each depth.
// Real pages, made on first use and cached in the build tree (bench/pages/):
//   Text600      a typeset text page rasterised by Ghostscript, 600 dpi, 1 bit
//   TextGrey300  the same page at 300 dpi, 8-bit grey, anti-aliased
//   Photo24      a full-page photograph (painted from fractal noise, see
//                synthetic_photo.h), 300 dpi, 24 bits (B G R)
//   PhotoGrey    the same photograph as 8-bit grey
//   Mixed24      a typeset page with a coloured banner and headings and two
//                photographs pasted in, 300 dpi, 24 bits
//   Mixed8       Mixed24 as 8-bit palette indices (6x6x6 colour cube + 40 greys)
//   Mixed4       Mixed24 as 4-bit palette indices (16 colours, ordered dither)
//   Rle8         Mixed8 written by ImageMagick as an RLE8 bitmap file
//                (rleBmp() holds the stream; the image is its expansion)
// A page whose tool is missing (Ghostscript, ImageMagick) is skipped: one
// line names the Debian package, and its cases are left out of the output.
//
// Naming: register each case as BM_<Work>/<Page>, e.g.
//   BENCHMARK_CAPTURE(BM_Method10, TextGrey300, PageId::TextGrey300)
// so that the ratio table printed after the run (bench_main.cpp) sets it
// beside the baselines of the same page (baselines_bench.cpp: Memcpy, Lz4,
// Zstd1, Zlib1 and, on grey and colour pages, JpegGrey, Jpeg444, Jpeg420).
// Throughput is always counted in source bytes (the page's rows as stored),
// or output bytes for expanders, so every figure compares with memcpy and
// the peers on the same bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace zv::bench {

enum class PageId : uint8_t {
    Page1, Page4, Page8, Page24, Page32,
    Text600, TextGrey300, Photo24, PhotoGrey, Mixed24, Mixed8, Mixed4, Rle8,
};
inline constexpr unsigned kPageCount = 13;

struct PageSpec {
    const char* name;
    uint32_t bitsPerPixel;
};
const PageSpec& pageSpec(PageId page);
// The page named by the last component of `benchmarkName` ("BM_Lz4/Text600"), if any.
const PageSpec* pageNamedAtEnd(const char* benchmarkName);

// The page, made or read from the cache on first use; nullptr when it
// cannot be made on this machine (the reason has been printed once). Safe
// to call from several threads.
const test::Image* findPage(PageId page);

// The RLE8 bitmap file behind the Rle8 page (bottom-up, biSizeImage set).
struct RleBmp {
    ZVBitmapInfoHeader info;
    std::vector<uint8_t> stream;
};
const RleBmp* rleBmp();

// Marks the case skipped when the page is missing (left out of the output
// by bench_main.cpp); otherwise returns the page.
inline constexpr const char* kPageMissing = "page not available";
const test::Image* pageOrSkip(benchmark::State& state, PageId page);

inline constexpr std::initializer_list<PageId> kRealPages = {
    PageId::Text600, PageId::TextGrey300, PageId::Photo24, PageId::PhotoGrey,
    PageId::Mixed24, PageId::Mixed8, PageId::Mixed4};

// Registers `function(state, page)` as BM_<work>/<page name> for each page,
// for use in a namespace-scope initialiser:
//   const int kRegistered = registerOnPages("Method10", method10, {PageId::Page8, PageId::TextGrey300});
template <class Function>
int registerOnPages(const char* work, Function function, std::initializer_list<PageId> pages,
                    benchmark::TimeUnit unit = benchmark::kMillisecond) {
    for (const PageId page : pages) {
        const std::string name = std::string("BM_") + work + "/" + pageSpec(page).name;
        benchmark::RegisterBenchmark(name.c_str(), [function, page](benchmark::State& state) { function(state, page); })
            ->Unit(unit);
    }
    return 0;
}

// The synthetic page at 1, 4, 8, 24 or 32 bits per pixel.
const test::Image& fullPage(uint32_t bitsPerPixel);

// Compresses all of `image` through ZVCompressImage (top-down DIB).
inline int32_t compressWhole(const test::Image& image, uint32_t type, std::vector<uint8_t>& work,
                             std::vector<uint8_t>& out) {
    const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
    return ZVCompressImage(type, 0, 0, image.width, image.height, &info, 0, image.bits.data(), out.data(),
                           static_cast<uint32_t>(out.size()), work.data());
}

// Times compressWhole and reports source bytes per second and the
// compression ratio (counter "ratio": source bytes per compressed byte).
// Returns the last call's result.
inline int32_t timeCompression(benchmark::State& state, const test::Image& image, uint32_t type) {
    const ZVBitmapInfoHeader info = test::infoHeaderFor(image, false);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, image.width, image.height, &info)));
    std::vector<uint8_t> out(image.bits.size() * 2 + 4096);
    int32_t n = 0;
    for (auto _ : state) {
        n = compressWhole(image, type, work, out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.bits.size()));
    if (n <= 0) {
        state.SkipWithError("compression failed");
        return n;
    }
    state.counters["ratio"] = static_cast<double>(image.bits.size()) / n;
    return n;
}

// The same on a page by name; skips the case when the page is missing.
inline int32_t timeCompression(benchmark::State& state, PageId page, uint32_t type) {
    const test::Image* image = pageOrSkip(state, page);
    return image ? timeCompression(state, *image, type) : 0;
}

}  // namespace zv::bench
