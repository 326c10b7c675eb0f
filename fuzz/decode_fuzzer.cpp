// Every decoder of the decode library on arbitrary bytes and sizes, the
// stream against a no-access page. Checks: a decoded image has exactly the
// size its arguments give; it used no more than the stream; decoding just
// the bytes it reports used gives the same image.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/byte_run_decoder.h"
#include "decode/method10_decoder.h"
#include "decode/method11_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "decode/method240_decoder.h"
#include "decode/method4_decoder.h"
#include "decode/method5_decoder.h"
#include "fuzz_input.h"
#include "guarded_arena.h"

namespace zv::fuzz {
namespace {

using decode::DecodeLimits;
using decode::DecodeResult;

constexpr size_t kStreamBytes = size_t{1} << 20;
// Far below libFuzzer's memory limit, far above any seed.
constexpr DecodeLimits kLimits{uint64_t{4} << 20};

struct Arguments {
    uint8_t decoder;
    uint32_t width, height, depth, variant, options;
};

DecodeResult run(const Arguments& a, const uint8_t* stream, size_t length) {
    switch (a.decoder % 9) {
        case 0: return decode::decodeByteRuns(stream, length, a.width, a.height, kLimits);
        case 1: return decode::decodeMethod4(stream, length, a.width, a.height, kLimits);
        case 2: return decode::decodeMethod5(stream, length, a.width, a.height, a.depth, kLimits);
        case 3: return decode::decodeMethod10(stream, length, a.width, a.height, kLimits);
        case 4: return decode::decodeMethod11(stream, length, a.width, a.height, a.variant, kLimits);
        case 5: return decode::decodeMethod20(stream, length, a.width, a.height, a.options, kLimits);
        case 6: return decode::decodeMethod21(stream, length, a.width, a.height, a.options & 1, kLimits);
        case 7: return decode::decodeMethod22(stream, length, a.width, a.height, a.options & 1, a.variant, kLimits);
        default: return decode::decodeMethod240(stream, length, a.width, a.height, a.depth, kLimits);
    }
}

// Bytes of a decoded image.
uint64_t imageBytes(const Arguments& a) {
    const uint64_t w = a.width, h = a.height;
    switch (a.decoder % 9) {
        case 0:
        case 1: return (w + 7) / 8 * h;
        case 2:
        case 8: return (w * a.depth + 7) / 8 * h;
        case 3:
        case 4: return w * h;
        default: return w * 3 * h;
    }
}

}  // namespace
}  // namespace zv::fuzz

using namespace zv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena streamArena(kStreamBytes);
    FuzzReader in(data, size);
    Arguments a{};
    a.decoder = in.u8();
    const uint8_t choice = in.u8();
    a.width = in.bounded(600);
    a.height = in.bounded(64);
    const uint32_t depths[] = {1, 4, 8, 8};
    a.depth = choice & 0x80 ? in.u32() : depths[choice & 3];
    a.variant = choice & 0x40 ? in.u32() : (choice >> 2) & 3;
    a.options = choice & 0x20 ? in.u32() : (choice >> 4) & 1;
    const size_t length = std::min(in.restSize(), kStreamBytes);
    uint8_t* stream = streamArena.place(length, choice & 0x10 ? Side::before : Side::after, 0);
    std::memcpy(stream, in.rest(), length);

    const DecodeResult result = run(a, stream, length);
    if (!result.ok()) return 0;
    if (result.data.size() != imageBytes(a)) fail("decoded image of the wrong size");
    if (result.consumed > length) fail("consumed more than the stream");
    // The bytes after `consumed` were not needed: the image decodes without them.
    uint8_t* prefix = streamArena.place(result.consumed, Side::after, 0);
    std::memmove(prefix, in.rest(), result.consumed);
    const DecodeResult again = run(a, prefix, result.consumed);
    if (!again.ok() || again.consumed != result.consumed || again.data != result.data)
        fail("the stream's reported length does not decode alike");
    return 0;
}
