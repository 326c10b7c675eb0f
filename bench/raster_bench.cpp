// The row coders: methods 3, 4 and 5 on the 1-bit pages (the synthetic page
// and the typeset text page at 600 dpi), method 5 also on every 4- and 8-bit
// page (synthetic, typeset grey, the grey photograph, the mixed page's
// palette indices), and all three on a blank 1-bit page, where each coder
// stays in one run from top to bottom. The ratio table after the run sets
// each case beside memcpy, lz4 and zstd on the same bytes.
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

// A blank 1-bit page of the synthetic page's size.
void blankPage(benchmark::State& state, uint32_t method) {
    static const zv::testing::Image blank =
        zv::testing::makeImage(zv::testing::kPageWidth, zv::testing::kPageHeight, 1);
    zv::bench::timeCompression(state, blank, ZV_COMPRESSION_TYPE(method, 0));
}
BENCHMARK_CAPTURE(blankPage, Method3, ZV_METHOD_BYTE_RUNS)->Name("BM_Method3Blank")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(blankPage, Method4, ZV_METHOD_ROW_DELTA)->Name("BM_Method4Blank")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(blankPage, Method5, ZV_METHOD_PREDICTIVE)->Name("BM_Method5Blank")->Unit(benchmark::kMicrosecond);

}  // namespace
