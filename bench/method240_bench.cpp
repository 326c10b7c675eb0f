// Method 240 on the synthetic 8-bit and 4-bit pages and on the mixed page as
// 8-bit and 4-bit palette images, beside Memcpy, Lz4 and Zstd1 of the same
// bytes in the ratio table.
#include "bench_page.h"

namespace {

using zv::bench::PageId;

void method240(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_RLE, 0));
}
const int kMethod240 = zv::bench::registerOnPages("Method240", method240,
                                                  {PageId::Page8, PageId::Page4, PageId::Mixed8, PageId::Mixed4});

}  // namespace
