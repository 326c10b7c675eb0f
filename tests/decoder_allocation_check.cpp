// No decoder lets a width or height make it allocate what its stream cannot
// fill. This program replaces the global operator new to record the largest
// single request, so it is built on its own rather than into zvrpak_tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "decode/byte_run_decoder.h"
#include "decode/method10_decoder.h"
#include "decode/method11_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "decode/method240_decoder.h"
#include "decode/method4_decoder.h"
#include "decode/method5_decoder.h"
#include "zvrpak.h"

namespace {
std::atomic<size_t> largestRequest{0};
}  // namespace

void* operator new(size_t size) {
    size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace zv::decode {
namespace {

const DecodeLimits kUnlimited{UINT64_MAX};

struct Decoder {
    const char* name;
    DecodeResult (*decode)(const uint8_t* stream, size_t length, uint32_t width, uint32_t height,
                           const DecodeLimits& limits);
};

const Decoder kDecoders[] = {
    {"byte runs", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeByteRuns(s, n, w, h, l);
     }},
    {"method 4", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod4(s, n, w, h, l);
     }},
    {"method 5 1-bit", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod5(s, n, w, h, 1, l);
     }},
    {"method 5 8-bit", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod5(s, n, w, h, 8, l);
     }},
    {"method 10", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod10(s, n, w, h, l);
     }},
    {"method 11", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod11(s, n, w, h, 0, l);
     }},
    {"method 20", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod20(s, n, w, h, 0, l);
     }},
    {"method 21", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod21(s, n, w, h, false, l);
     }},
    {"method 22", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod22(s, n, w, h, false, 0, l);
     }},
    {"method 240 4-bit", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod240(s, n, w, h, 4, l);
     }},
    {"method 240 8-bit", [](const uint8_t* s, size_t n, uint32_t w, uint32_t h, const DecodeLimits& l) {
         return decodeMethod240(s, n, w, h, 8, l);
     }},
};

// Largest allocation of one call, in bytes.
template <class Call>
size_t largestAllocationOf(Call&& call) {
    largestRequest = 0;
    call();
    return largestRequest;
}

// The two cases that first showed it: an 8-bit method-5 row of 2^32 - 1
// pixels with an empty stream asked for two 4 GiB blocks, a method-4 image
// of width 2^32 - 16 with nine stream bytes for 4.8 GB.
TEST(DecoderAllocation, HugeRowsWithTinyStreamsAreRefusedFirst) {
    const uint8_t nine[9] = {0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    DecodeResult result;
    EXPECT_LT(largestAllocationOf([&] { result = decodeMethod5(nine, 0, UINT32_MAX, 1, 8, kUnlimited); }), 4096u);
    EXPECT_EQ(result.error, DecodeError::truncated);
    // Where size_t cannot hold the whole image (32-bit targets), it is refused
    // as arguments rather than as a stream.
    constexpr uint64_t kMethod4Image = (uint64_t{UINT32_MAX - 15} + 7) / 8 * 9;
    EXPECT_LT(largestAllocationOf([&] { result = decodeMethod4(nine, 9, UINT32_MAX - 15, 9, kUnlimited); }), 4096u);
    EXPECT_EQ(result.error, kMethod4Image <= SIZE_MAX ? DecodeError::truncated : DecodeError::invalidArgument);
}

// Every decoder, the largest widths and heights, streams of a few bytes of
// fixed patterns (none codes a method-5 run of a whole row, which would
// rightly take the row): each call fails without a large allocation.
TEST(DecoderAllocation, NoDecoderAllocatesBeyondItsStream) {
    const uint32_t sizes[][2] = {{UINT32_MAX, UINT32_MAX}, {UINT32_MAX, 1}, {1, UINT32_MAX},
                                 {UINT32_MAX - 16, 9}, {65536, 65536}, {1u << 20, 3}};
    for (const Decoder& d : kDecoders) {
        for (const auto& size : sizes) {
            for (size_t length : {size_t{0}, size_t{2}, size_t{9}, size_t{64}}) {
                for (uint8_t fill : {0x00, 0xFF, 0x55, 0xA5}) {
                    const std::vector<uint8_t> stream(length, fill);
                    DecodeResult result;
                    const size_t largest = largestAllocationOf(
                        [&] { result = d.decode(stream.data(), stream.size(), size[0], size[1], kUnlimited); });
                    EXPECT_FALSE(result.ok()) << d.name;
                    EXPECT_LE(largest, size_t{64} << 10)
                        << d.name << " " << size[0] << " x " << size[1] << ", " << length << " bytes of " << int{fill};
                }
            }
        }
    }
}

// Under the limits the caller gives, an image one byte larger than allowed is
// refused before the stream is read; the default limit is 1 GiB of output.
TEST(DecoderAllocation, CallerLimitBoundsTheImage) {
    // 16 x 16 pixels of 0 in method 10: every pixel is the 2-bit code of 0.
    std::vector<uint8_t> out(4096), work(1024);
    std::vector<uint8_t> pixels(256, 0);
    const int32_t n = ZVCompressBitsImage(ZV_COMPRESSION_TYPE(10, 0), 0, 0, 16, 16, 16, 16, 8, 0, pixels.data(), 16,
                                          out.data(), static_cast<uint32_t>(out.size()), work.data());
    ASSERT_GT(n, 0);
    const size_t length = static_cast<size_t>(n);
    EXPECT_TRUE(decodeMethod10(out.data(), length, 16, 16, DecodeLimits{256}).ok());
    EXPECT_EQ(decodeMethod10(out.data(), length, 16, 16, DecodeLimits{255}).error, DecodeError::invalidArgument);
    EXPECT_EQ(decodeMethod10(out.data(), length, (1u << 15) + 1, 1u << 15).error, DecodeError::invalidArgument);

    const DecodeLimits small{1000};
    for (const Decoder& d : kDecoders) {
        EXPECT_EQ(d.decode(out.data(), length, 4096, 4096, small).error, DecodeError::invalidArgument) << d.name;
    }
}

}  // namespace
}  // namespace zv::decode
