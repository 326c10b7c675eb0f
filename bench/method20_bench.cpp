// Method 20 on the colour pages: the synthetic page (24 and 32 bits), the
// photograph and the mixed page.
#include "bench_page.h"

namespace {

using zv::bench::PageId;

void method20(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN_RGB, 0));
}
const int kMethod20 = zv::bench::registerOnPages(
    "Method20", method20, {PageId::Page24, PageId::Page32, PageId::Photo24, PageId::Mixed24});

}  // namespace
