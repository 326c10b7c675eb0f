// Both compression calls and their size queries over every method number
// (valid or not), variant, option, depth, geometry, pitch sign and output
// size. Source, output, work area and header each lie against a no-access
// page, the work area exactly the queried size. Checks:
//   - a query that answers 0 makes the call refuse without touching the
//     work area or the source;
//   - the result is 0 or at most outputSize;
//   - with a smaller output buffer the call gives the ample call's result and
//     bytes, or 0 where they do not fit (with a spare byte they always fit);
//   - the result does not depend on the work area's previous contents, and
//     the source is not written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress_request.h"
#include "fuzz_input.h"
#include "guarded_arena.h"

namespace zv::fuzz {
namespace {

constexpr size_t kSourceBytes = size_t{16} << 10;
constexpr size_t kOutputBytes = size_t{2} << 20;
constexpr size_t kWorkBytes = size_t{4} << 20;

}  // namespace
}  // namespace zv::fuzz

using namespace zv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena sourceArena(kSourceBytes), ampleArena(kOutputBytes), smallArena(kOutputBytes),
        workArena(kWorkBytes), infoArena(4096);
    FuzzReader in(data, size);
    CompressRequest request = readCompressRequest(in);
    fitSource(request, kSourceBytes);
    const uint8_t sides = in.u8();
    const uint32_t outputChoice = in.u32();
    const uint8_t workFill = in.u8();
    const auto side = [&](int bit) { return (sides >> bit & 1) != 0 ? Side::before : Side::after; };

    // The source: the payload repeated over every byte the call may read.
    const SourceSpan span = sourceSpanOf(request);
    const int32_t workSize = queryWorkArea(request);
    if (workSize < 0) fail("negative work-area size");
    const bool refused = workSize == 0;
    const size_t sourceSize = span.readsNothing || refused ? 0 : static_cast<size_t>(span.end - span.low);
    uint8_t* source = sourceArena.place(sourceSize, side(0), 0);
    fillRepeating(source, sourceSize, in.rest(), in.restSize());
    // bits is where memory row 0, column 0 would be: the span starts at
    // source whatever the offsets (computed in integers, as no such object
    // exists).
    const uint8_t* bits =
        sourceSize == 0 ? source : reinterpret_cast<const uint8_t*>(reinterpret_cast<intptr_t>(source) -
                                                                    static_cast<intptr_t>(span.low));
    const std::vector<uint8_t> sourceCopy(source, source + sourceSize);

    ZVBitmapInfoHeader* info = reinterpret_cast<ZVBitmapInfoHeader*>(
        infoArena.place(sizeof(ZVBitmapInfoHeader), side(1), 0));
    *info = infoHeaderOf(request);

    if (static_cast<size_t>(workSize) > kWorkBytes) return 0;  // more than the harness holds

    // Ample room: far beyond any method's expansion of the rectangle.
    const uint64_t rawBytes = sourceSize;
    const uint32_t ample = static_cast<uint32_t>(std::min<uint64_t>(kOutputBytes, 16 * rawBytes + 65536));
    const uint32_t smallSize = outputChoice % (ample + 1);

    CompressBuffers call;
    call.bits = bits;
    call.info = info;
    call.workArea = workArena.place(static_cast<size_t>(workSize), side(2), workFill);
    uint8_t* const fullOutput = ampleArena.place(ample, side(3));
    call.output = fullOutput;
    call.outputSize = ample;
    const int32_t full = compress(request, call);
    if (full < 0 || static_cast<uint32_t>(full) > ample) fail("result beyond the output size");
    if (refused && full != 0) fail("a call succeeded where its size query answered 0");

    call.workArea = workArena.place(static_cast<size_t>(workSize), side(4), static_cast<uint8_t>(~workFill));
    call.output = smallArena.place(smallSize, side(5), 0x5A);
    call.outputSize = smallSize;
    const int32_t cut = compress(request, call);
    if (cut < 0 || static_cast<uint32_t>(cut) > smallSize) fail("result beyond the output size");
    if (cut != 0) {
        if (cut != full) fail("a smaller output buffer changed the result");
        if (std::memcmp(call.output, fullOutput, static_cast<size_t>(cut)) != 0)
            fail("a smaller output buffer changed the bytes");
    } else if (full != 0 && smallSize > static_cast<uint32_t>(full)) {
        fail("a call that fits with a spare byte failed");
    }
    if (sourceSize != 0 && std::memcmp(source, sourceCopy.data(), sourceSize) != 0) fail("the source was written");
    return 0;
}
