// The lossy block methods on the full test page: method 11 on the 8-bit
// page, methods 21 and 22 on the 24-bit page, beside memcpy of the same
// bytes (BM_Memcpy in baselines_bench.cpp) and libjpeg-turbo at quality 75 (4:4:4 against method 21, 4:2:0
// against method 22). Throughput is source bytes per second; the counters
// give the compression ratio and the PSNR (dB) of the decoded page against
// the source, computed once outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/method11_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "bench_page.h"
#include "compress_call.h"
#include "image_metrics.h"
#include "test_page.h"
#include "zvrpak.h"

#if defined(ZV_HAVE_JPEG)
#include <jpeglib.h>
#endif

namespace {

using zv::testing::Image;

// 8: the 8-bit page; 24: the 24-bit page; 0: the photo-like region of the
// 24-bit page alone (1536 x 912 pixels of smooth shapes with noise).
const Image& page(uint32_t bitsPerPixel) {
    if (bitsPerPixel != 0) return zv::bench::fullPage(bitsPerPixel);
    static const Image photo24 = zv::testing::imageFromSamples(
        zv::testing::cropSamples(zv::bench::fullPage(24), 200, 2245, 1536, 912), 1536, 912, 24);
    return photo24;
}

std::vector<uint8_t> pagePixels(const Image& image) {
    return zv::testing::cropSamples(image, 0, 0, image.width, image.height);
}

void BM_Block(benchmark::State& state, uint32_t method, uint32_t variant, uint32_t source) {
    const Image& image = page(source);
    const uint32_t type = ZV_COMPRESSION_TYPE(method, variant);
    const int32_t n = zv::bench::timeCompression(state, image, type);
    if (n <= 0) return;
    // Decode once outside the timed loop for the size and the PSNR.
    const ZVBitmapInfoHeader info = zv::testing::infoHeaderFor(image, false);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, image.width, image.height, &info)));
    std::vector<uint8_t> out(image.bits.size() * 2 + 4096);
    zv::bench::compressWhole(image, type, work, out);
    const auto length = static_cast<size_t>(n);
    const zv::decode::DecodeResult decoded =
        method == 11   ? zv::decode::decodeMethod11(out.data(), length, image.width, image.height, variant)
        : method == 21 ? zv::decode::decodeMethod21(out.data(), length, image.width, image.height, false)
                       : zv::decode::decodeMethod22(out.data(), length, image.width, image.height, false, variant);
    state.counters["bytes"] = static_cast<double>(n);
    state.counters["psnr"] = decoded.ok() ? zv::testing::psnr(pagePixels(image), decoded.data) : 0;
}
BENCHMARK_CAPTURE(BM_Block, Method11_Page8, 11, 0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method11v1_Page8, 11, 1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method21_Page24, 21, 0, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method22_Page24, 22, 0, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method22v1_Page24, 22, 1, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method22v2_Page24, 22, 2, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method21_Photo24, 21, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Block, Method22_Photo24, 22, 0, 0)->Unit(benchmark::kMillisecond);


#if defined(ZV_HAVE_JPEG)

// Compresses the 24-bit page (B, G, R bytes) at quality 75 with the
// library's default DCT into `*buffer` of `capacity` bytes (which the
// library grows if needed); `subsample` selects 4:2:0, otherwise 4:4:4.
unsigned long compressJpeg(const Image& image, bool subsample, unsigned char** buffer, unsigned long capacity) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned long size = capacity;
    jpeg_mem_dest(&cinfo, buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (!subsample)
        for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return size;
}

std::vector<uint8_t> decompressJpeg(const unsigned char* data, unsigned long size) {
    jpeg_decompress_struct dinfo;
    jpeg_error_mgr error;
    dinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, data, size);
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&dinfo);
    std::vector<uint8_t> pixels(size_t{dinfo.output_width} * dinfo.output_height * 3);
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t{dinfo.output_scanline} * dinfo.output_width * 3;
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    return pixels;
}

void BM_Jpeg(benchmark::State& state, bool subsample, uint32_t source) {
    const Image& image = page(source);
    // A preallocated output buffer, as ours gets.
    const unsigned long capacity = image.bits.size();
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    unsigned long size = 0;
    for (auto _ : state) {
        size = compressJpeg(image, subsample, &buffer, capacity);
        benchmark::DoNotOptimize(size);
    }
    const size_t sourceBytes = size_t{image.width} * image.height * 3;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sourceBytes));
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["ratio"] = static_cast<double>(sourceBytes) / static_cast<double>(size);
    state.counters["psnr"] = zv::testing::psnr(pagePixels(image), decompressJpeg(buffer, size));
    std::free(buffer);
}
BENCHMARK_CAPTURE(BM_Jpeg, Q75_444_Page24, false, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Jpeg, Q75_420_Page24, true, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Jpeg, Q75_444_Photo24, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Jpeg, Q75_420_Photo24, true, 0)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
