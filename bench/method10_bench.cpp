// Method 10 on every 8-bit page: the synthetic page, the typeset grey page,
// the grey photograph and the mixed page's palette indices.
#include "bench_page.h"

namespace {

using zv::bench::PageId;

void method10(benchmark::State& state, PageId page) {
    zv::bench::timeCompression(state, page, ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0));
}
const int kMethod10 = zv::bench::registerOnPages(
    "Method10", method10, {PageId::Page8, PageId::TextGrey300, PageId::PhotoGrey, PageId::Mixed8});

}  // namespace
