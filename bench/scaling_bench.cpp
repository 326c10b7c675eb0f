// How throughput scales: with the size of the page (a coder's cost per byte
// must not grow with the rectangle), and with threads compressing separate
// bands of one page at once, each with its own work area and output, as a
// driver that bands its pages does.
//
//   BM_PageSize/<method>/<pages>  the synthetic page stacked `pages` times
//                                 (1, 2, 4): the same mix of content, more of
//                                 it; bytes per second should stay flat
//   BM_Bands/<method>/threads:N   N threads, thread i compressing band i of
//                                 N equal bands of the full page: total
//                                 bytes per second should grow near N-fold
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bench_page.h"

namespace {

using zv::test::Image;

struct ScalingCase {
    uint32_t method;
    uint32_t bitsPerPixel;
};

// One method of each kind: byte runs, Huffman differences, plane records,
// colour blocks and RLE items.
constexpr ScalingCase kCases[] = {{3, 1}, {10, 8}, {20, 24}, {22, 24}, {240, 8}};

// `copies` copies of `page`, one below the other.
Image stacked(const Image& page, uint32_t copies) {
    Image tall = zv::test::makeImage(page.width, page.height * copies, page.bitsPerPixel);
    for (uint32_t k = 0; k < copies; ++k) std::copy(page.bits.begin(), page.bits.end(), tall.row(k * page.height));
    return tall;
}

void pageSize(benchmark::State& state, ScalingCase c) {
    const Image tall = stacked(zv::bench::fullPage(c.bitsPerPixel), static_cast<uint32_t>(state.range(0)));
    zv::bench::timeCompression(state, tall, ZV_COMPRESSION_TYPE(c.method, 0));
}

// The page cache is not made for concurrent first use.
const Image& sharedPage(uint32_t bitsPerPixel) {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    return zv::bench::fullPage(bitsPerPixel);
}

void bands(benchmark::State& state, ScalingCase c) {
    const Image& page = sharedPage(c.bitsPerPixel);
    const auto threads = static_cast<uint32_t>(state.threads());
    const auto index = static_cast<uint32_t>(state.thread_index());
    const uint32_t bandRows = page.height / threads;
    const uint32_t top = index * bandRows;
    const uint32_t rows = index + 1 == threads ? page.height - top : bandRows;
    const uint32_t type = ZV_COMPRESSION_TYPE(c.method, 0);

    // Each thread's band is its own top-down DIB; the rows stay where they
    // are in the shared page.
    ZVBitmapInfoHeader info = zv::test::infoHeaderFor(page, false);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, top, page.width, rows, &info)));
    std::vector<uint8_t> out(size_t{page.pitch} * rows * 2 + 4096);
    int32_t n = 0;
    for (auto _ : state) {
        n = ZVCompressImage(type, 0, top, page.width, rows, &info, 0, page.bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (n <= 0) state.SkipWithError("compression failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.pitch * rows);
}

const int kRegistered = [] {
    for (const ScalingCase c : kCases) {
        const std::string method = std::to_string(c.method);
        benchmark::RegisterBenchmark(("BM_PageSize/Method" + method).c_str(),
                                     [c](benchmark::State& state) { pageSize(state, c); })
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Bands/Method" + method).c_str(),
                                     [c](benchmark::State& state) { bands(state, c); })
            ->ThreadRange(1, 8)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
