// Every export stays within a fixed stack budget at every method, variant,
// depth and row width.
//
// Printer drivers call the library from spooler and rendering threads whose
// stacks they do not choose, so the budget is part of the interface. Each
// case runs on a fresh thread: the stack below the calling frame is painted
// with a pattern, the call is made, and the deepest byte that no longer holds
// the pattern gives the depth the call reached. The same measurement of an
// export that returns at once (a refused size query) is subtracted, so what
// remains is what the call itself used beyond its caller's frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rle_stream.h"
#include "test_page.h"
#include "zvrpak.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_INSTRUMENTED_STACK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_INSTRUMENTED_STACK 1
#endif

namespace {

using zv::test::Image;

// The budget the public header promises.
constexpr size_t kStackBudget = 2048;

// How far below the calling frame the pattern reaches: far more than any
// call may use, so a call that overran the budget is still measured.
constexpr size_t kPaintSpan = 64 * 1024;
constexpr uint8_t kPaint = 0xA5;

// Paints kPaintSpan bytes of this thread's stack below the caller's frame and
// stores the lowest painted address in `lowest`.
[[gnu::noinline]] void paintStack(uintptr_t& lowest) {
    volatile uint8_t area[kPaintSpan];
    for (size_t i = 0; i < kPaintSpan; ++i) area[i] = kPaint;
    lowest = reinterpret_cast<uintptr_t>(&area[0]);
}

// Bytes from the top of the painted span down to the deepest byte that was
// overwritten. Reads the stack below this frame, which nothing else on this
// thread touches between the call and the scan.
[[gnu::noinline]] size_t depthReached(uintptr_t lowest) {
    const volatile uint8_t* p = reinterpret_cast<const volatile uint8_t*>(lowest);
    size_t i = 0;
    while (i < kPaintSpan && p[i] == kPaint) ++i;
    return kPaintSpan - i;
}

// Depth that `call` reached on a fresh thread. The call is made once before
// the measurement so that one-time work outside the library (binding of
// imported functions) is not counted.
size_t measureDepth(const std::function<void()>& call) {
    size_t depth = 0;
    std::thread([&] {
        call();
        uintptr_t lowest = 0;
        paintStack(lowest);
        call();
        depth = depthReached(lowest);
    }).join();
    return depth;
}

size_t bareDepth() {
    static const size_t depth = measureDepth([] {
        volatile int32_t r = ZVGetCompressBufferSize(0, 0, 0, 0, 0, nullptr);
        (void)r;
    });
    return depth;
}

size_t stackUsed(const std::function<void()>& call) {
    const size_t depth = measureDepth(call);
    return depth > bareDepth() ? depth - bareDepth() : 0;
}

struct CompressCase {
    uint32_t method;
    uint32_t variant;
    uint32_t bitsPerPixel;
    uint32_t options;
};

std::string describe(const CompressCase& c, uint32_t width, const char* image) {
    return "method " + std::to_string(c.method) + "." + std::to_string(c.variant) + ", " +
           std::to_string(c.bitsPerPixel) + " bpp, options " + std::to_string(c.options) + ", width " +
           std::to_string(width) + ", " + image;
}

// Every method at each depth it accepts, with its variants and the option
// values that choose a different path.
std::vector<CompressCase> compressCases() {
    std::vector<CompressCase> cases;
    for (uint32_t options : {0u, 0x8000u}) {
        cases.push_back({3, 0, 1, options});
        cases.push_back({4, 0, 1, options});
        for (uint32_t bpp : {1u, 4u, 8u}) cases.push_back({5, 0, bpp, options});
    }
    cases.push_back({10, 0, 8, 0});
    for (uint32_t variant : {0u, 1u}) cases.push_back({11, variant, 8, 0});
    for (uint32_t bpp : {24u, 32u}) {
        for (uint32_t options : {0u, 1u}) {
            cases.push_back({20, 0, bpp, options});
            cases.push_back({21, 0, bpp, options});
            for (uint32_t variant : {0u, 1u, 2u}) cases.push_back({22, variant, bpp, options});
        }
    }
    for (uint32_t bpp : {4u, 8u}) cases.push_back({240, 0, bpp, 0});
    return cases;
}

// The deepest use seen per export and method, printed once at the end so a
// run shows how close each path comes to the budget.
std::map<std::string, size_t>& worstUse() {
    static std::map<std::string, size_t> worst;
    return worst;
}

void record(const std::string& what, size_t used) {
    size_t& worst = worstUse()[what];
    worst = std::max(worst, used);
}

void printWorstUse() {
    std::printf("Deepest stack use seen:\n");
    for (const auto& [what, used] : worstUse()) std::printf("  %-40s %5zu bytes\n", what.c_str(), used);
    worstUse().clear();
}

// Runs one case through both compression entry points, mirrored and not,
// and checks each call's stack.
void checkCompression(const CompressCase& c, const Image& image, const char* imageName) {
    const uint32_t type = ZV_COMPRESSION_TYPE(c.method, c.variant);
    const ZVBitmapInfoHeader info = zv::test::infoHeaderFor(image, false);
    std::vector<uint8_t> work(
        static_cast<size_t>(std::max(ZVGetCompressBufferSize(type, 0, 0, image.width, image.height, &info), 1)));
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 5 + 4096);
    const size_t dib = stackUsed([&] {
        ASSERT_GT(ZVCompressImage(type, 0, 0, image.width, image.height, &info, c.options, image.bits.data(),
                                  out.data(), static_cast<uint32_t>(out.size()), work.data()),
                  0);
    });
    EXPECT_LE(dib, kStackBudget) << "ZVCompressImage, " << describe(c, image.width, imageName);
    record("ZVCompressImage, method " + std::to_string(c.method), dib);
    if (c.method == 240) return;

    for (const int32_t signedWidth : {static_cast<int32_t>(image.width), -static_cast<int32_t>(image.width)}) {
        std::vector<uint8_t> bitsWork(static_cast<size_t>(std::max(
            ZVGetCompressBitsBufferSize(type, 0, 0, image.width, image.height, signedWidth,
                                        static_cast<int32_t>(image.height), image.bitsPerPixel, c.options),
            1)));
        const size_t bits = stackUsed([&] {
            ASSERT_GT(ZVCompressBitsImage(type, 0, 0, image.width, image.height, signedWidth,
                                          static_cast<int32_t>(image.height), image.bitsPerPixel, c.options,
                                          image.bits.data(), static_cast<int32_t>(image.pitch), out.data(),
                                          static_cast<uint32_t>(out.size()), bitsWork.data()),
                      0);
        });
        EXPECT_LE(bits, kStackBudget) << "ZVCompressBitsImage, bitmap width " << signedWidth << ", "
                                      << describe(c, image.width, imageName);
        record("ZVCompressBitsImage, method " + std::to_string(c.method), bits);
    }
}

TEST(StackBudget, MeasuresWhatACallUses) {
#if defined(ZV_INSTRUMENTED_STACK)
    GTEST_SKIP() << "sanitizers move and pad stack frames; measured in plain builds";
#endif
    // A call known to use about 8 KiB must be measured as such, or the
    // budget checks below prove nothing.
    const size_t used = stackUsed([] {
        volatile uint8_t buffer[8192];
        for (size_t i = 0; i < sizeof buffer; i += 64) buffer[i] = 0;
    });
    EXPECT_GE(used, 8192u - 256);
    EXPECT_LE(used, 8192u + 256);
}

TEST(StackBudget, CompressionAtEveryMethodVariantAndDepth) {
#if defined(ZV_INSTRUMENTED_STACK)
    GTEST_SKIP() << "sanitizers move and pad stack frames; measured in plain builds";
#endif
    std::mt19937 rng(15);
    for (const CompressCase& c : compressCases()) {
        // Wide rows reach the staged and batched paths at full length; the
        // random image reaches the literal and escape paths.
        for (const uint32_t width : {64u, 8000u}) {
            checkCompression(c, zv::test::makeTestPage(c.bitsPerPixel, width, 12), "test page");
            checkCompression(c, zv::test::makeRandomImage(rng, width, 12, c.bitsPerPixel), "random image");
        }
    }
    printWorstUse();
}

TEST(StackBudget, GlyphCompressor) {
#if defined(ZV_INSTRUMENTED_STACK)
    GTEST_SKIP() << "sanitizers move and pad stack frames; measured in plain builds";
#endif
    std::mt19937 rng(7);
    for (const uint32_t width : {8u, 255u, 4096u}) {
        const uint32_t height = 64;
        std::vector<uint8_t> glyph(static_cast<size_t>((width + 7) / 8) * height);
        for (size_t i = 0; i < glyph.size(); ++i) glyph[i] = (i % 7 < 3) ? 0 : static_cast<uint8_t>(rng());
        std::vector<uint8_t> out(glyph.size() * 2 + 64);
        const size_t used = stackUsed([&] {
            ASSERT_GT(ZVCompressGlyph(width, height, glyph.data(), out.data(), static_cast<uint32_t>(out.size())),
                      0);
        });
        EXPECT_LE(used, kStackBudget) << "ZVCompressGlyph, width " << width;
        record("ZVCompressGlyph", used);
    }
    printWorstUse();
}

TEST(StackBudget, ExpandersAtWideRows) {
#if defined(ZV_INSTRUMENTED_STACK)
    GTEST_SKIP() << "sanitizers move and pad stack frames; measured in plain builds";
#endif
    std::mt19937 rng(3);
    for (const uint32_t bpp : {4u, 8u}) {
        for (const uint32_t width : {64u, 8000u, 20000u}) {
            const uint32_t height = 8;
            const Image page = zv::test::makeTestPage(bpp, width, height);
            for (const auto& stream :
                 {zv::test::encodeRleImage(page), zv::test::randomRleStream(rng, bpp, width, height)}) {
                ZVBitmapInfoHeader info = zv::test::infoHeaderFor(page, true);
                info.biCompression = bpp == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4;
                info.biSizeImage = static_cast<uint32_t>(stream.size());
                std::vector<uint8_t> destination(static_cast<size_t>(page.pitch) * height);
                const size_t whole = stackUsed([&] {
                    volatile int32_t r = ZVExpandRLE(&info, stream.data(), destination.data());
                    (void)r;
                });
                EXPECT_LE(whole, kStackBudget) << "ZVExpandRLE, " << bpp << " bpp, width " << width;
                record("ZVExpandRLE, " + std::to_string(bpp) + " bpp", whole);

                const size_t clipped = stackUsed([&] {
                    volatile int32_t r = ZVExpandBitsRLE(
                        1, 1, static_cast<int32_t>(width - 2), static_cast<int32_t>(height - 2),
                        static_cast<int32_t>(width), static_cast<int32_t>(height), info.biCompression,
                        stream.data(), static_cast<uint32_t>(stream.size()), destination.data(),
                        static_cast<int32_t>(page.pitch));
                    (void)r;
                });
                EXPECT_LE(clipped, kStackBudget) << "ZVExpandBitsRLE, " << bpp << " bpp, width " << width;
                record("ZVExpandBitsRLE, " + std::to_string(bpp) + " bpp", clipped);
            }
        }
    }
    printWorstUse();
}

}  // namespace
