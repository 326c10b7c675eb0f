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
// Method 5's unit of work is the token: a byte that matches no predictor,
// or one whose predictor differs from the byte before it. Counted here by
// the plain rule, one byte at a time (rows that end inside a byte are not
// counted), so that "tokens/s" gives the time a token costs.
uint64_t method5Tokens(const zv::test::Image& image) {
    if ((uint64_t{image.width} * image.bitsPerPixel) % 8 != 0) return 0;
    const uint32_t n = image.rowBytes();
    const std::vector<uint8_t> zeros(n, 0);
    uint64_t tokens = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        const uint8_t* above = y > 0 ? image.row(y - 1) : zeros.data();
        uint8_t fill = static_cast<uint8_t>(row[0] + 1);
        while (fill == row[1] || fill == row[2]) ++fill;
        int previous = -1;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = row[i];
            const int mode = b == above[i]                           ? 1
                             : b == (i >= 1 ? row[i - 1] : fill)     ? 2
                             : b == (i >= 2 ? row[i - 2] : fill)     ? 3
                             : b == (i >= 3 ? row[i - 3] : fill)     ? 4
                                                                     : 0;
            tokens += mode == 0 || mode != previous;
            previous = mode;
        }
    }
    return tokens;
}

void method5(benchmark::State& state, PageId page) {
    const zv::test::Image* image = zv::bench::findPage(page);
    if (zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_PREDICTIVE, 0)) <= 0) return;
    if (const uint64_t tokens = method5Tokens(*image); tokens > 0) {
        state.counters["tokens/s"] =
            benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
        state.counters["tokens/byte"] = static_cast<double>(tokens) / static_cast<double>(image->bits.size());
    }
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
