// Baselines for every page (bench_page.h), in source bytes per second, which
// the ratio table after the run sets beside each method on the same bytes:
//   Memcpy    copying the page's bytes (Memset: filling them, the floor of
//             an expander's cost per output byte)
//   Lz4       LZ4_compress_default                     (liblz4-dev)
//   Zstd1     zstd level 1, one context reused          (libzstd-dev)
//   Zlib1     deflate level 1, one stream reset per call (zlib1g-dev)
//   JpegGrey  libjpeg-turbo quality 75, grey pages       (libjpeg62-turbo-dev)
//   Jpeg444   quality 75, 4:4:4, colour pages
//   Jpeg420   quality 75, 4:2:0, colour pages
// Each peer library is optional: CMake leaves out the ones it cannot find
// and says which package would bring them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_page.h"

#if defined(ZV_HAVE_LZ4)
#include <lz4.h>
#endif
#if defined(ZV_HAVE_ZSTD)
#include <zstd.h>
#endif
#if defined(ZV_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(ZV_HAVE_JPEG)
#include "jpeg_baseline.h"
#endif

namespace {

using zv::bench::PageId;
using zv::test::Image;

// Page32 is not in this list, nor in the two below, so no case in this file runs on the 32-bit
// page.
constexpr std::initializer_list<PageId> kEveryPage = {
    PageId::Page1,   PageId::Page4,     PageId::Page8,   PageId::Page24, PageId::Text600,
    PageId::TextGrey300, PageId::Photo24, PageId::PhotoGrey, PageId::Mixed24, PageId::Mixed8,
    PageId::Mixed4,  PageId::Rle8};
// Mixed8 and Rle8 are 8 bits deep too but stay out: their bytes are palette indices rather than
// shades of grey. The jpeg column of their tables therefore shows "-".
constexpr std::initializer_list<PageId> kGreyPages = {PageId::Page8, PageId::TextGrey300, PageId::PhotoGrey};
constexpr std::initializer_list<PageId> kColourPages = {PageId::Page24, PageId::Photo24, PageId::Mixed24};

// Every case ends here. compressedBytes is the size from the last pass, and 0 means there is none
// to report, so the counter is left out and the table prints "-". A page of 1,000,000 bytes packed
// into 250,000 gives a ratio of 4.
void setThroughput(benchmark::State& state, const Image& page, size_t compressedBytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bits.size()));
    if (compressedBytes != 0) state.counters["ratio"] = static_cast<double>(page.bits.size()) / static_cast<double>(compressedBytes);
}

void memcpyPage(benchmark::State& state, PageId id) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    std::vector<uint8_t> out(page->bits.size());
    for (auto _ : state) {
        std::memcpy(out.data(), page->bits.data(), page->bits.size());
        // A compiler barrier: pending writes count as observed here, so the copy is not treated as
        // work that nobody reads.
        benchmark::ClobberMemory();
    }
    setThroughput(state, *page, 0);
}
// The constant exists for its initialiser, which registers the cases during static initialisation,
// before main runs the benchmarks. The other constants of this kind work the same way.
const int kMemcpy = zv::bench::registerOnPages("Memcpy", memcpyPage, kEveryPage, benchmark::kMicrosecond);

void memsetPage(benchmark::State& state, PageId id) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    std::vector<uint8_t> out(page->bits.size());
    for (auto _ : state) {
        std::memset(out.data(), 0xFF, out.size());
        benchmark::ClobberMemory();
    }
    setThroughput(state, *page, 0);
}
// Only the page's size matters here, since its bytes are never read.
const int kMemset = zv::bench::registerOnPages("Memset", memsetPage, {PageId::Page4, PageId::Page8, PageId::Rle8},
                                               benchmark::kMicrosecond);

#if defined(ZV_HAVE_LZ4)
void lz4Page(benchmark::State& state, PageId id) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    const int size = static_cast<int>(page->bits.size());
    // LZ4_compressBound gives the worst case for this size, so incompressible pages still fit and
    // the loop needs no check for lack of room.
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(size)));
    int n = 0;
    for (auto _ : state) {
        n = LZ4_compress_default(reinterpret_cast<const char*>(page->bits.data()), out.data(), size,
                                 static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    // LZ4 returns 0 on failure, which setThroughput takes as "no ratio".
    setThroughput(state, *page, static_cast<size_t>(n));
}
const int kLz4 = zv::bench::registerOnPages("Lz4", lz4Page, kEveryPage);
#endif

#if defined(ZV_HAVE_ZSTD)
void zstdPage(benchmark::State& state, PageId id) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    std::vector<uint8_t> out(ZSTD_compressBound(page->bits.size()));
    // Created outside the loop, so the timing covers compression and not the allocation of zstd's
    // tables on every pass.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    size_t n = 0;
    for (auto _ : state) {
        n = ZSTD_compressCCtx(context, out.data(), out.size(), page->bits.data(), page->bits.size(), 1);
        benchmark::DoNotOptimize(n);
    }
    ZSTD_freeCCtx(context);
    // zstd reports errors as very large size_t values. Passed on as a size, one would give a ratio
    // near zero, so it becomes 0 and the ratio is left out.
    setThroughput(state, *page, ZSTD_isError(n) ? 0 : n);
}
const int kZstd = zv::bench::registerOnPages("Zstd1", zstdPage, kEveryPage);
#endif

#if defined(ZV_HAVE_ZLIB)
void zlibPage(benchmark::State& state, PageId id) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(page->bits.size())));
    z_stream stream{};
    // Allocates the deflate state once; deflateReset in the loop then starts a new stream while
    // keeping that memory.
    deflateInit(&stream, 1);
    size_t n = 0;
    for (auto _ : state) {
        deflateReset(&stream);
        // deflate moves these pointers and counts as it works, so all four are set again on each
        // pass. The cast is there because next_in is declared non-const by default; zlib only
        // reads through it.
        stream.next_in = const_cast<Bytef*>(page->bits.data());
        stream.avail_in = static_cast<uInt>(page->bits.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // The output has compressBound bytes, enough for the whole stream, so one call with
        // Z_FINISH completes it.
        deflate(&stream, Z_FINISH);
        // deflateReset set total_out to zero, so this is the size of this pass alone, not a
        // running sum.
        n = stream.total_out;
        benchmark::DoNotOptimize(n);
    }
    deflateEnd(&stream);
    setThroughput(state, *page, n);
}
const int kZlib = zv::bench::registerOnPages("Zlib1", zlibPage, kEveryPage);
#endif

#if defined(ZV_HAVE_JPEG)
using zv::bench::JpegKind;

void jpegPage(benchmark::State& state, PageId id, JpegKind kind) {
    const Image* page = zv::bench::pageOrSkip(state, id);
    if (!page) return;
    const unsigned long capacity = page->bits.size();
    auto* original = static_cast<unsigned char*>(std::malloc(capacity));
    // compressJpeg gets the address of this pointer and may leave another buffer in it. The first
    // allocation is therefore remembered in original, and after the loop the two are freed
    // separately if they differ.
    unsigned char* buffer = original;
    unsigned long size = 0;
    for (auto _ : state) {
        size = zv::bench::compressJpeg(*page, kind, &buffer, capacity);
        benchmark::DoNotOptimize(size);
    }
    if (buffer != original) std::free(buffer);
    std::free(original);
    setThroughput(state, *page, size);
}
// registerOnPages calls its function with a state and a page only, so a small lambda supplies the
// JPEG kind.
const int kJpegGrey = zv::bench::registerOnPages(
    "JpegGrey", [](benchmark::State& s, PageId p) { jpegPage(s, p, JpegKind::Grey); }, kGreyPages);
const int kJpeg444 = zv::bench::registerOnPages(
    "Jpeg444", [](benchmark::State& s, PageId p) { jpegPage(s, p, JpegKind::Colour444); }, kColourPages);
// Runs on the same pages as Jpeg444, so the two differ only in the kind handed to compressJpeg.
const int kJpeg420 = zv::bench::registerOnPages(
    "Jpeg420", [](benchmark::State& s, PageId p) { jpegPage(s, p, JpegKind::Colour420); }, kColourPages);
#endif

}  // namespace
