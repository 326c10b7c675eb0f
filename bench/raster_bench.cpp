// The row coders: methods 3, 4 and 5 on the 1-bit pages (the synthetic page
// and the typeset text page at 600 dpi), method 5 also on every 4- and 8-bit
// page (synthetic, typeset grey, the grey photograph, the mixed page's
// palette indices), and all three on a blank 1-bit page, where each coder
// stays in one run from top to bottom. The ratio table after the run sets
// each case beside memcpy, lz4 and zstd on the same bytes.
#include <vector>

#include "bench_page.h"

namespace {

using zv::bench::PageId;

void method3(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_BYTE_RUNS, 0));
}
void method4(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_ROW_DELTA, 0));
}
void method5(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_PREDICTIVE, 0));
}

const int kMethod3 = zv::bench::registerOnPages("Method3", method3, {PageId::Page1, PageId::Text600});
const int kMethod4 = zv::bench::registerOnPages("Method4", method4, {PageId::Page1, PageId::Text600});
const int kMethod5 = zv::bench::registerOnPages(
    "Method5", method5,
    {PageId::Page1, PageId::Text600, PageId::Page4, PageId::Mixed4, PageId::Page8, PageId::TextGrey300,
     PageId::PhotoGrey, PageId::Mixed8});

// The same pages from pixel 3 on: every row starts off a byte boundary and
// is shifted as it is copied out (throughput still counted on the whole
// page's bytes, as the rectangle leaves out only 3 pixels a row).
void shifted(benchmark::State& state, PageId page, uint32_t method) {
    const zv::test::Image* image = zv::bench::pageOrSkip(state, page);
    if (image == nullptr) return;
    const ZVBitmapInfoHeader info = zv::test::infoHeaderFor(*image, false);
    const uint32_t type = ZV_COMPRESSION_TYPE(method, 0), x = 3, width = image->width - x;
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, x, 0, width, image->height, &info)));
    std::vector<uint8_t> out(image->bits.size() * 2 + 4096);
    int32_t n = 0;
    for (auto _ : state) {
        n = ZVCompressImage(type, x, 0, width, image->height, &info, 0, image->bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image->bits.size()));
    if (n <= 0) {
        state.SkipWithError("compression failed");
        return;
    }
    state.counters["ratio"] = static_cast<double>(image->bits.size()) / n;
}
const int kShifted = [] {
    zv::bench::registerOnPages("Method3Shifted", [](benchmark::State& s, PageId p) { shifted(s, p, ZV_METHOD_BYTE_RUNS); },
                               {PageId::Text600});
    zv::bench::registerOnPages("Method4Shifted", [](benchmark::State& s, PageId p) { shifted(s, p, ZV_METHOD_ROW_DELTA); },
                               {PageId::Text600});
    zv::bench::registerOnPages("Method5Shifted", [](benchmark::State& s, PageId p) { shifted(s, p, ZV_METHOD_PREDICTIVE); },
                               {PageId::Text600, PageId::TextGrey300});
    return 0;
}();

// A blank 1-bit page of the synthetic page's size.
void blankPage(benchmark::State& state, uint32_t method) {
    static const zv::test::Image blank =
        zv::test::makeImage(zv::test::kPageWidth, zv::test::kPageHeight, 1);
    zv::bench::timeCompression(state, blank, ZV_COMPRESSION_TYPE(method, 0));
}
BENCHMARK_CAPTURE(blankPage, Method3, ZV_METHOD_BYTE_RUNS)->Name("BM_Method3Blank")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(blankPage, Method4, ZV_METHOD_ROW_DELTA)->Name("BM_Method4Blank")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(blankPage, Method5, ZV_METHOD_PREDICTIVE)->Name("BM_Method5Blank")->Unit(benchmark::kMicrosecond);

}  // namespace
