// Run-length expansion of whole pages, 8 and 4 bits per pixel: the printed
// test page (long runs, text strokes) and a photo-like page (mostly absolute
// runs). Throughput is output bytes per second: the output of a printed page
// is the page's own bytes, so BM_Memcpy and BM_Memset of the same page are
// the baselines.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "bench_page.h"
#include "rle_stream.h"
#include "test_page.h"
#include "zvrpak.h"

namespace {

using zv::testing::Image;

// A smooth gradient with noise of a few levels of the depth: few equal
// neighbours, so mostly absolute runs.
Image photoPage(uint32_t bitsPerPixel) {
    Image image = zv::testing::makeImage(zv::testing::kPageWidth, zv::testing::kPageHeight, 8);
    std::mt19937 rng(7);
    const uint32_t noise = bitsPerPixel == 8 ? 23 : 23 * 16;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.row(y)[x] = static_cast<uint8_t>((x / 11 + y / 17 + rng() % noise) & 0xFF);
    if (bitsPerPixel == 8) return image;
    Image packed = zv::testing::makeImage(image.width, image.height, 4);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            packed.row(y)[x / 2] |= static_cast<uint8_t>((image.row(y)[x] >> 4) << ((x & 1) ? 0 : 4));
    return packed;
}

struct Page {
    Image image;
    std::vector<uint8_t> stream;
};

const Page& page(uint32_t bitsPerPixel, bool photo) {
    static std::map<std::pair<uint32_t, bool>, Page> pages;
    Page& p = pages[{bitsPerPixel, photo}];
    if (p.stream.empty()) {
        p.image = photo ? photoPage(bitsPerPixel) : zv::bench::fullPage(bitsPerPixel);
        p.stream = zv::testing::encodeRleImage(p.image);
    }
    return p;
}

void BM_ExpandRle(benchmark::State& state, uint32_t bitsPerPixel, bool photo) {
    const Page& p = page(bitsPerPixel, photo);
    ZVBitmapInfoHeader info = zv::testing::infoHeaderFor(p.image, true);
    info.biCompression = bitsPerPixel == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4;
    info.biSizeImage = static_cast<uint32_t>(p.stream.size());
    std::vector<uint8_t> out(p.image.bits.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZVExpandRLE(&info, p.stream.data(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["stream_bytes"] = static_cast<double>(p.stream.size());
}
BENCHMARK_CAPTURE(BM_ExpandRle, Page8, 8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandRle, Page4, 4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandRle, Photo8, 8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandRle, Photo4, 4, true)->Unit(benchmark::kMillisecond);

}  // namespace
