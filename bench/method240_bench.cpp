// Method 240 on the synthetic 8-bit and 4-bit pages and on the mixed page as
// 8-bit and 4-bit palette images, beside Memcpy, Lz4 and Zstd1 of the same
// bytes in the ratio table. Counters: the items written (for cycles per
// item), and the shares of short literals (one or two pixels as encoded runs)
// and of absolute runs among them.
#include <vector>

#include "bench_page.h"

namespace {

using zv::bench::PageId;

struct ItemCounts {
    double items = 0, shortLiterals = 0, absolute = 0;
};

ItemCounts countItems(const uint8_t* s, size_t size, bool fourBit) {
    ItemCounts n;
    for (size_t i = 0; i + 1 < size;) {
        const uint8_t first = s[i], second = s[i + 1];
        i += 2;
        ++n.items;
        if (first != 0) {
            n.shortLiterals += first <= 2;
        } else if (second >= 3) {
            ++n.absolute;
            i += fourBit ? ((second + 3u) >> 1) & ~1u : (second + 1u) & ~1u;
        }
    }
    return n;
}

void method240(benchmark::State& state, PageId page) {
    const zv::test::Image* image = zv::bench::pageOrSkip(state, page);
    if (!image) return;
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0);
    const int32_t n = zv::bench::timeCompression(state, *image, type);
    if (n <= 0) return;
    std::vector<uint8_t> work(48), out(image->bits.size() * 2 + 4096);
    const int32_t size = zv::bench::compressWhole(*image, type, work, out);
    const ItemCounts counts = countItems(out.data(), static_cast<size_t>(size), image->bitsPerPixel == 4);
    state.counters["items"] = counts.items;
    state.counters["px_per_item"] = static_cast<double>(image->width) * image->height / counts.items;
    state.counters["short_literals"] = counts.shortLiterals / counts.items;
    state.counters["absolute"] = counts.absolute / counts.items;
}
const int kMethod240 = zv::bench::registerOnPages("Method240", method240,
                                                  {PageId::Page8, PageId::Page4, PageId::Mixed8, PageId::Mixed4});

}  // namespace
