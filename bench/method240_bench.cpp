// Method 240 on the full 8-bit and 4-bit pages beside memcpy and zlib level 1
// of the same bytes. Throughput is source bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace {

const zv::testing::Image& page(uint32_t bitsPerPixel) {
    static const zv::testing::Image page8 = zv::testing::makeTestPage(8);
    static const zv::testing::Image page4 = zv::testing::makeTestPage(4);
    return bitsPerPixel == 8 ? page8 : page4;
}

void BM_Method240(benchmark::State& state, uint32_t bitsPerPixel) {
    const auto& p = page(bitsPerPixel);
    const ZVBitmapInfoHeader info = zv::testing::infoHeaderFor(p, false);
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0);
    std::vector<uint8_t> work(48), out(p.bits.size() * 3);
    int32_t n = 0;
    for (auto _ : state) {
        n = ZVCompressImage(type, 0, 0, p.width, p.height, &info, 0, p.bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
    state.counters["ratio"] = static_cast<double>(p.bits.size()) / n;
}
BENCHMARK_CAPTURE(BM_Method240, Page8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Method240, Page4, 4)->Unit(benchmark::kMillisecond);

void BM_Method240Memcpy(benchmark::State& state, uint32_t bitsPerPixel) {
    const auto& p = page(bitsPerPixel);
    std::vector<uint8_t> out(p.bits.size());
    for (auto _ : state) {
        std::memcpy(out.data(), p.bits.data(), p.bits.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
}
BENCHMARK_CAPTURE(BM_Method240Memcpy, Page8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Method240Memcpy, Page4, 4)->Unit(benchmark::kMillisecond);

void BM_Method240Zlib1(benchmark::State& state, uint32_t bitsPerPixel) {
    const auto& p = page(bitsPerPixel);
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(p.bits.size())));
    uLongf n = 0;
    for (auto _ : state) {
        n = static_cast<uLongf>(out.size());
        compress2(out.data(), &n, p.bits.data(), static_cast<uLong>(p.bits.size()), 1);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.bits.size()));
    state.counters["ratio"] = static_cast<double>(p.bits.size()) / n;
}
BENCHMARK_CAPTURE(BM_Method240Zlib1, Page8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Method240Zlib1, Page4, 4)->Unit(benchmark::kMillisecond);

}  // namespace
