// Baselines for every page the method benchmarks use: memcpy and memset of
// the page's bytes and zlib compress2 at level 1, in source bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bench_page.h"

namespace {

void BM_Memcpy(benchmark::State& state, uint32_t bitsPerPixel) {
    const auto& page = zv::bench::fullPage(bitsPerPixel);
    std::vector<uint8_t> out(page.bits.size());
    for (auto _ : state) {
        std::memcpy(out.data(), page.bits.data(), page.bits.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
}
BENCHMARK_CAPTURE(BM_Memcpy, Page1, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, Page4, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, Page8, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, Page24, 24)->Unit(benchmark::kMicrosecond);

// Filling the page's bytes: the floor of any expander's cost per output byte.
void BM_Memset(benchmark::State& state, uint32_t bitsPerPixel) {
    std::vector<uint8_t> out(zv::bench::fullPage(bitsPerPixel).bits.size());
    for (auto _ : state) {
        std::memset(out.data(), 0xFF, out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK_CAPTURE(BM_Memset, Page4, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memset, Page8, 8)->Unit(benchmark::kMicrosecond);

void BM_Zlib1(benchmark::State& state, uint32_t bitsPerPixel) {
    const auto& page = zv::bench::fullPage(bitsPerPixel);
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
BENCHMARK_CAPTURE(BM_Zlib1, Page4, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Zlib1, Page8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Zlib1, Page24, 24)->Unit(benchmark::kMillisecond);

}  // namespace
