// The row coders on the full A4 300-dpi page: methods 3, 4 and 5 at 1 bit
// per pixel (also on a blank page), method 5 at 4 and 8 bits (also on the
// 8-bit page's photo-like region alone), each beside memcpy of the same bytes.
// Throughput is source bytes per second; "ratio" is source bytes per
// compressed byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace {

// The photo-like region of the 8-bit page (x 8% to 70%, y 64% to 90% of the
// page), on its own: noise, where few bytes match a predictor.
zv::testing::Image photoRegion(const zv::testing::Image& page8) {
    const auto x0 = static_cast<uint32_t>(0.08 * page8.width), x1 = static_cast<uint32_t>(0.70 * page8.width);
    const auto y0 = static_cast<uint32_t>(0.64 * page8.height), y1 = static_cast<uint32_t>(0.90 * page8.height);
    zv::testing::Image photo = zv::testing::makeImage(x1 - x0, y1 - y0, 8);
    for (uint32_t y = y0; y < y1; ++y) std::memcpy(photo.row(y - y0), page8.row(y) + x0, x1 - x0);
    return photo;
}

// bitsPerPixel 0: a blank 1-bit page (all white), where every coder is in
// one long run from top to bottom; 9: the photo-like region of the 8-bit page.
const zv::testing::Image& page(uint32_t bitsPerPixel) {
    static const zv::testing::Image blank = zv::testing::makeImage(zv::testing::kPageWidth, zv::testing::kPageHeight, 1);
    static const zv::testing::Image page1 = zv::testing::makeTestPage(1);
    static const zv::testing::Image page4 = zv::testing::makeTestPage(4);
    static const zv::testing::Image page8 = zv::testing::makeTestPage(8);
    static const zv::testing::Image photo8 = photoRegion(page8);
    return bitsPerPixel == 0   ? blank
           : bitsPerPixel == 1 ? page1
           : bitsPerPixel == 4 ? page4
           : bitsPerPixel == 8 ? page8
                               : photo8;
}

void compressPage(benchmark::State& state, uint32_t method, uint32_t bitsPerPixel) {
    const zv::testing::Image& image = page(bitsPerPixel);
    const ZVBitmapInfoHeader info = zv::testing::infoHeaderFor(image, false);
    const uint32_t type = ZV_COMPRESSION_TYPE(method, 0);
    const int32_t workSize = ZVGetCompressBufferSize(type, 0, 0, image.width, image.height, &info);
    std::vector<uint8_t> work(static_cast<size_t>(workSize)), out(image.bits.size() * 2 + 4096);
    int32_t n = 0;
    for (auto _ : state) {
        n = ZVCompressImage(type, 0, 0, image.width, image.height, &info, 0, image.bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
        benchmark::DoNotOptimize(n);
    }
    if (n <= 0) state.SkipWithError("compression failed");
    const auto bytes = static_cast<int64_t>(image.rowBytes()) * image.height;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["ratio"] = static_cast<double>(bytes) / n;
}

void copyPage(benchmark::State& state, uint32_t bitsPerPixel) {
    const zv::testing::Image& image = page(bitsPerPixel);
    std::vector<uint8_t> out(image.bits.size());
    for (auto _ : state) {
        std::memcpy(out.data(), image.bits.data(), image.bits.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.bits.size()));
}

void BM_Raster_Memcpy_Page1(benchmark::State& state) { copyPage(state, 1); }
void BM_Raster_Method3_Page1(benchmark::State& state) { compressPage(state, 3, 1); }
void BM_Raster_Method4_Page1(benchmark::State& state) { compressPage(state, 4, 1); }
void BM_Raster_Method5_Page1(benchmark::State& state) { compressPage(state, 5, 1); }
void BM_Raster_Method3_BlankPage1(benchmark::State& state) { compressPage(state, 3, 0); }
void BM_Raster_Method4_BlankPage1(benchmark::State& state) { compressPage(state, 4, 0); }
void BM_Raster_Method5_BlankPage1(benchmark::State& state) { compressPage(state, 5, 0); }
void BM_Raster_Memcpy_Page4(benchmark::State& state) { copyPage(state, 4); }
void BM_Raster_Method5_Page4(benchmark::State& state) { compressPage(state, 5, 4); }
void BM_Raster_Memcpy_Page8(benchmark::State& state) { copyPage(state, 8); }
void BM_Raster_Method5_Page8(benchmark::State& state) { compressPage(state, 5, 8); }
void BM_Raster_Memcpy_Photo8(benchmark::State& state) { copyPage(state, 9); }
void BM_Raster_Method5_Photo8(benchmark::State& state) { compressPage(state, 5, 9); }

BENCHMARK(BM_Raster_Memcpy_Page1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method3_Page1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method4_Page1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method5_Page1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method3_BlankPage1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method4_BlankPage1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method5_BlankPage1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Memcpy_Page4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method5_Page4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Memcpy_Page8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method5_Page8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Memcpy_Photo8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Method5_Photo8)->Unit(benchmark::kMicrosecond);

}  // namespace
