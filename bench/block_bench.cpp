// The lossy block methods: method 11 on the grey pages, methods 21 and 22 on
// the colour pages, registered as BM_<method>/<page> so the ratio table sets
// them beside memcpy and libjpeg-turbo at quality 75 on the same bytes
// (JpegGrey, Jpeg444, Jpeg420 in baselines_bench.cpp; method 21 compares
// with 4:4:4, method 22 with 4:2:0). Throughput is source bytes per second;
// the counters give the compressed size and the PSNR (dB) of the decoded
// page against the source, computed once outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_page.h"
#include "decode/method11_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "image_metrics.h"
#include "test_page.h"
#include "zvrpak.h"

namespace {

using zv::bench::PageId;
using zv::test::Image;

void blockMethod(benchmark::State& state, PageId id, uint32_t method, uint32_t variant) {
    const Image* image = zv::bench::pageOrSkip(state, id);
    if (!image) return;
    const uint32_t type = ZV_COMPRESSION_TYPE(method, variant);
    const int32_t n = zv::bench::timeCompression(state, *image, type);
    if (n <= 0) return;
    // Decode once outside the timed loop for the PSNR.
    const ZVBitmapInfoHeader info = zv::test::infoHeaderFor(*image, false);
    std::vector<uint8_t> work(
        static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, image->width, image->height, &info)));
    std::vector<uint8_t> out(image->bits.size() * 2 + 4096);
    zv::bench::compressWhole(*image, type, work, out);
    const auto length = static_cast<size_t>(n);
    const zv::decode::DecodeResult decoded =
        method == 11   ? zv::decode::decodeMethod11(out.data(), length, image->width, image->height, variant)
        : method == 21 ? zv::decode::decodeMethod21(out.data(), length, image->width, image->height, false)
                       : zv::decode::decodeMethod22(out.data(), length, image->width, image->height, false, variant);
    state.counters["bytes"] = static_cast<double>(n);
    state.counters["psnr"] = decoded.ok() ? zv::test::psnr(zv::test::cropSamples(*image, 0, 0, image->width,
                                                                                         image->height),
                                                              decoded.data)
                                          : 0;
}

template <uint32_t Method, uint32_t Variant>
void blockCase(benchmark::State& state, PageId page) {
    blockMethod(state, page, Method, Variant);
}

constexpr std::initializer_list<PageId> kGrey = {PageId::Page8, PageId::PhotoGrey, PageId::TextGrey300};
constexpr std::initializer_list<PageId> kColour = {PageId::Page24, PageId::Photo24, PageId::Mixed24};

const int kRegistered[] = {
    zv::bench::registerOnPages("Method11", blockCase<11, 0>, kGrey),
    zv::bench::registerOnPages("Method11v1", blockCase<11, 1>, {PageId::PhotoGrey}),
    zv::bench::registerOnPages("Method21", blockCase<21, 0>, kColour),
    zv::bench::registerOnPages("Method22", blockCase<22, 0>, kColour),
    zv::bench::registerOnPages("Method22v1", blockCase<22, 1>, {PageId::Photo24}),
    zv::bench::registerOnPages("Method22v2", blockCase<22, 2>, {PageId::Photo24}),
};

}  // namespace
