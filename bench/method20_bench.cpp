// Method 20 on the full 24-bit page (compare with BM_Memcpy/Page24 and
// BM_Zlib1/Page24).
#include "bench_page.h"

namespace {

void BM_Method20_Page24(benchmark::State& state) {
    zv::bench::timeCompression(state, zv::bench::fullPage(24), ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN_RGB, 0));
}
BENCHMARK(BM_Method20_Page24)->Unit(benchmark::kMillisecond);

}  // namespace
