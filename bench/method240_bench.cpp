// Method 240 on the full 8-bit and 4-bit pages (compare with BM_Memcpy and
// BM_Zlib1 of the same pages).
#include "bench_page.h"

namespace {

void BM_Method240(benchmark::State& state, uint32_t bitsPerPixel) {
    zv::bench::timeCompression(state, zv::bench::fullPage(bitsPerPixel), ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0));
}
BENCHMARK_CAPTURE(BM_Method240, Page8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Method240, Page4, 4)->Unit(benchmark::kMillisecond);

}  // namespace
