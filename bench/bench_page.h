// The full test pages the benchmarks run on, and the loop that times one
// compression of a whole page. Throughput is always counted in source bytes
// (the page's rows as stored), so every figure compares with memcpy of the
// same bytes (baselines_bench.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "test_page.h"
#include "zvrpak.h"

namespace zv::bench {

// The A4 300-dpi page at 1, 4, 8, 24 or 32 bits per pixel, built once.
inline const testing::Image& fullPage(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: { static const testing::Image page = testing::makeTestPage(1); return page; }
        case 4: { static const testing::Image page = testing::makeTestPage(4); return page; }
        case 8: { static const testing::Image page = testing::makeTestPage(8); return page; }
        case 32: { static const testing::Image page = testing::makeTestPage(32); return page; }
        default: { static const testing::Image page = testing::makeTestPage(24); return page; }
    }
}

// Compresses all of `image` through ZVCompressImage (top-down DIB).
inline int32_t compressWhole(const testing::Image& image, uint32_t type, std::vector<uint8_t>& work,
                             std::vector<uint8_t>& out) {
    const ZVBitmapInfoHeader info = testing::infoHeaderFor(image, false);
    return ZVCompressImage(type, 0, 0, image.width, image.height, &info, 0, image.bits.data(), out.data(),
                           static_cast<uint32_t>(out.size()), work.data());
}

// Times compressWhole and reports source bytes per second and the
// compression ratio. Returns the last call's result.
inline int32_t timeCompression(benchmark::State& state, const testing::Image& image, uint32_t type) {
    const ZVBitmapInfoHeader info = testing::infoHeaderFor(image, false);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, image.width, image.height, &info)));
    std::vector<uint8_t> out(image.bits.size() * 2 + 4096);
    int32_t n = 0;
    for (auto _ : state) {
        n = compressWhole(image, type, work, out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.bits.size()));
    if (n <= 0) {
        state.SkipWithError("compression failed");
        return n;
    }
    state.counters["ratio"] = static_cast<double>(image.bits.size()) / n;
    return n;
}

}  // namespace zv::bench
