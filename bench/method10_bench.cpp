// Method 10 on the full 8-bit page (compare with BM_Memcpy/Page8 and
// BM_Zlib1/Page8).
#include "bench_page.h"

namespace {

void BM_Method10_Page8(benchmark::State& state) {
    zv::bench::timeCompression(state, zv::bench::fullPage(8), ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0));
}
BENCHMARK(BM_Method10_Page8)->Unit(benchmark::kMillisecond);

}  // namespace
