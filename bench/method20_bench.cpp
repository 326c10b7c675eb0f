// Method 20 on the full 24-bit page beside memcpy and zlib level 1 of the
// same bytes. Throughput is source bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace {

const zv::testing::Image& page24() {
    static const zv::testing::Image page = zv::testing::makeTestPage(24);
    return page;
}

void BM_Method20_Page24(benchmark::State& state) {
    const auto& page = page24();
    const ZVBitmapInfoHeader info = zv::testing::infoHeaderFor(page, false);
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN_RGB, 0);
    std::vector<uint8_t> work(848), out(page.bits.size() * 2);
    int32_t n = 0;
    for (auto _ : state) {
        n = ZVCompressImage(type, 0, 0, page.width, page.height, &info, 0, page.bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
    state.counters["ratio"] = static_cast<double>(page.bits.size()) / n;
}
BENCHMARK(BM_Method20_Page24)->Unit(benchmark::kMillisecond);

void BM_Memcpy_Page24(benchmark::State& state) {
    const auto& page = page24();
    std::vector<uint8_t> out(page.bits.size());
    for (auto _ : state) {
        std::memcpy(out.data(), page.bits.data(), page.bits.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
}
BENCHMARK(BM_Memcpy_Page24)->Unit(benchmark::kMillisecond);

void BM_Zlib1_Page24(benchmark::State& state) {
    const auto& page = page24();
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(page.bits.size())));
    uLongf n = 0;
    for (auto _ : state) {
        n = static_cast<uLongf>(out.size());
        compress2(out.data(), &n, page.bits.data(), static_cast<uLong>(page.bits.size()), 1);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
    state.counters["ratio"] = static_cast<double>(page.bits.size()) / n;
}
BENCHMARK(BM_Zlib1_Page24)->Unit(benchmark::kMillisecond);

}  // namespace
