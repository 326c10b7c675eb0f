// Run-length expansion of whole pages. Throughput is output bytes per
// second, so the ratio table sets each case beside Memcpy (and Memset) of
// the page it produces:
//   ExpandRle/Rle8          the RLE8 bitmap file ImageMagick writes of the
//                           mixed page (bench_page.h)
//   ExpandRle/Page8, Page4  method 240's stream of the synthetic page (long
//                           runs, text strokes)
//   ExpandRlePhoto/Page8,4  a photo-like page of the same size: mostly
//                           absolute runs
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "bench_page.h"
#include "rle_stream.h"
#include "test_page.h"
#include "zvrpak.h"

namespace {

using zv::bench::PageId;
using zv::test::Image;

// A smooth gradient with noise of a few levels of the depth: few equal
// neighbours, so mostly absolute runs.
Image photoPage(uint32_t bitsPerPixel) {
    Image image = zv::test::makeImage(zv::test::kPageWidth, zv::test::kPageHeight, 8);
    std::mt19937 rng(7);
    const uint32_t noise = bitsPerPixel == 8 ? 23 : 23 * 16;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.row(y)[x] = static_cast<uint8_t>((x / 11 + y / 17 + rng() % noise) & 0xFF);
    if (bitsPerPixel == 8) return image;
    Image packed = zv::test::makeImage(image.width, image.height, 4);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            packed.row(y)[x / 2] |= static_cast<uint8_t>((image.row(y)[x] >> 4) << ((x & 1) ? 0 : 4));
    return packed;
}

struct Stream {
    ZVBitmapInfoHeader info;
    std::vector<uint8_t> bytes;
};

// The synthetic page or the photo-like page at a depth, as a bottom-up RLE
// bitmap of method 240's items.
const Stream& syntheticStream(uint32_t bitsPerPixel, bool photo) {
    static std::map<std::pair<uint32_t, bool>, Stream> streams;
    Stream& s = streams[{bitsPerPixel, photo}];
    if (s.bytes.empty()) {
        const Image image = photo ? photoPage(bitsPerPixel) : zv::bench::fullPage(bitsPerPixel);
        s.bytes = zv::test::encodeRleImage(image);
        s.info = zv::test::infoHeaderFor(image, true);
        s.info.biCompression = bitsPerPixel == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4;
        s.info.biSizeImage = static_cast<uint32_t>(s.bytes.size());
    }
    return s;
}

// Items of a stream up to its end of bitmap, and how many are runs of at
// most two pixels and absolute runs, for cycles per item.
struct ItemCounts {
    double items = 0, shortRuns = 0, absolute = 0;
};
ItemCounts countItems(const std::vector<uint8_t>& s, bool fourBit) {
    ItemCounts n;
    for (size_t i = 0; i + 1 < s.size();) {
        const uint8_t first = s[i], second = s[i + 1];
        i += 2;
        ++n.items;
        if (first != 0) {
            n.shortRuns += first <= 2;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            i += 2;
        } else if (second >= 3) {
            ++n.absolute;
            i += fourBit ? ((second + 3u) >> 1) & ~1u : (second + 1u) & ~1u;
        }
    }
    return n;
}

void timeExpansion(benchmark::State& state, const ZVBitmapInfoHeader& info, const std::vector<uint8_t>& stream) {
    const int64_t width = info.biWidth, height = info.biHeight < 0 ? -int64_t{info.biHeight} : info.biHeight;
    const int64_t pitch = info.biBitCount == 4 ? ((width + 1) / 2 + 3) & ~3 : (width + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(pitch * height));
    int32_t result = 0;
    for (auto _ : state) {
        result = ZVExpandRLE(&info, stream.data(), out.data());
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result != 1) state.SkipWithError("expansion failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    const ItemCounts counts = countItems(stream, info.biBitCount == 4);
    state.counters["items"] = counts.items;
    state.counters["px_per_item"] = static_cast<double>(info.biWidth) * static_cast<double>(out.size()) /
                                    static_cast<double>(pitch) / counts.items;
    state.counters["short_runs"] = counts.shortRuns / counts.items;
    state.counters["absolute"] = counts.absolute / counts.items;
}

void expandRle(benchmark::State& state, PageId page) {
    if (page == PageId::Rle8) {
        const zv::bench::RleBmp* bmp = zv::bench::rleBmp();
        if (!zv::bench::pageOrSkip(state, page) || !bmp) return;
        timeExpansion(state, bmp->info, bmp->stream);
        return;
    }
    const Stream& s = syntheticStream(zv::bench::pageSpec(page).bitsPerPixel, false);
    timeExpansion(state, s.info, s.bytes);
}
const int kExpandRle = zv::bench::registerOnPages("ExpandRle", expandRle, {PageId::Rle8, PageId::Page8, PageId::Page4});

void expandRlePhoto(benchmark::State& state, PageId page) {
    const Stream& s = syntheticStream(zv::bench::pageSpec(page).bitsPerPixel, true);
    timeExpansion(state, s.info, s.bytes);
}
const int kExpandRlePhoto = zv::bench::registerOnPages("ExpandRlePhoto", expandRlePhoto, {PageId::Page8, PageId::Page4});

}  // namespace
