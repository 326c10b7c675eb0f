// The C decoding interface (zvrpak_decode.h) on arbitrary bytes, sizes,
// pitches and output sizes, stream and output against no-access pages.
// Checks: every status is one the header names and says what it documents
// (output too small exactly when outputSize is below the size the image
// needs, which equals ZVGetDecodedImageSize; consumed within the stream);
// the bytes between rows are never written; a call that succeeds gives the
// same rows with an output buffer of exactly the required size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "guarded_arena.h"
#include "zvrpak_decode.h"

namespace {

constexpr size_t kStreamBytes = size_t{1} << 20;
constexpr size_t kOutputBytes = size_t{4} << 20;
constexpr uint32_t kMethods[] = {3, 4, 5, 10, 11, 20, 21, 22, 240};
constexpr uint32_t kDepths[] = {1, 4, 8, 24, 32};
constexpr uint8_t kFill = 0xC3;

}  // namespace

using namespace zv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena streamArena(kStreamBytes), outputArena(kOutputBytes), exactArena(kOutputBytes);
    FuzzReader in(data, size);
    const uint8_t choice = in.u8();
    const bool glyph = (choice & 1) != 0;
    const uint16_t rawMethod = in.u16();
    const uint32_t method = choice & 2 ? rawMethod : kMethods[rawMethod % 9];
    const uint32_t compressionType = method << 16 | in.u16();
    const uint32_t rawDepth = in.u32();
    const uint32_t depth = choice & 4 ? rawDepth : kDepths[rawDepth % 5];
    const uint32_t options = in.u32();
    const uint32_t width = in.bounded(600), height = in.bounded(64);
    const size_t pitch = choice & 8 ? in.bounded(4096) : 0;
    const uint32_t outputChoice = in.u32();
    const Side outputSide = choice & 0x10 ? Side::before : Side::after;
    const Side streamSide = choice & 0x20 ? Side::before : Side::after;
    const bool withInfo = (choice & 0x40) == 0;

    const size_t required = glyph ? ZVGetDecodedImageSize(3u << 16, width, height, 1, 0)
                                  : ZVGetDecodedImageSize(compressionType, width, height, depth, pitch);
    // Output sizes around the required one, within what the harness holds.
    const size_t outputSize =
        std::min(kOutputBytes, choice & 0x80 ? required + outputChoice % 64 : outputChoice % (required + 1));
    const size_t length = std::min(in.restSize(), kStreamBytes);
    const uint8_t* stream = length ? streamArena.place(length, streamSide, 0) : nullptr;
    if (length) std::memcpy(const_cast<uint8_t*>(stream), in.rest(), length);
    uint8_t* output = outputSize ? outputArena.place(outputSize, outputSide, kFill) : nullptr;

    ZVDecodeInfo info{};
    ZVDecodeInfo* infoArgument = withInfo ? &info : nullptr;
    const ZVDecodeStatus status =
        glyph ? ZVDecodeGlyph(width, height, stream, length, output, outputSize, infoArgument)
              : ZVDecodeImage(compressionType, width, height, depth, options, stream, length, output, outputSize,
                              pitch, infoArgument);
    if (status < ZV_DECODE_OK || status > ZV_DECODE_OUT_OF_MEMORY) fail("status outside the enumeration");
    if (std::strcmp(ZVDecodeStatusText(status), "unknown status") == 0) fail("status without a text");
    if (status == ZV_DECODE_INVALID_ARGUMENT) {
        if (required != 0) fail("invalid arguments with a decoded size");
        return 0;
    }
    if (required == 0) fail("valid arguments without a decoded size");
    if (withInfo && info.requiredSize != required) fail("requiredSize differs from ZVGetDecodedImageSize");
    if ((status == ZV_DECODE_OUTPUT_TOO_SMALL) != (outputSize < required)) fail("output-size check wrong");
    if (status != ZV_DECODE_OK) return 0;
    if (withInfo && info.consumed > length) fail("consumed more than the stream");

    // Rows of rowBytes, pitch apart: the bytes after each row stay untouched,
    // and so do the bytes past the image.
    const size_t rowBytes = glyph ? (size_t{width} + 7) / 8 : (size_t{width} * depth + 7) / 8;
    const size_t step = pitch == 0 || glyph ? rowBytes : pitch;
    for (uint32_t r = 0; r < height; ++r) {
        const size_t end = r + 1 < height ? step * (r + 1) : outputSize;
        for (size_t i = step * r + rowBytes; i < end; ++i)
            if (output[i] != kFill) fail("a byte outside the rows was written");
    }
    // The same call into a buffer of exactly the required size.
    uint8_t* exact = exactArena.place(required, outputSide == Side::after ? Side::before : Side::after, 0);
    const ZVDecodeStatus again =
        glyph ? ZVDecodeGlyph(width, height, stream, length, exact, required, nullptr)
              : ZVDecodeImage(compressionType, width, height, depth, options, stream, length, exact, required, pitch,
                              nullptr);
    if (again != ZV_DECODE_OK) fail("an exact output buffer failed");
    for (uint32_t r = 0; r < height; ++r)
        if (std::memcmp(exact + step * r, output + step * r, rowBytes) != 0) fail("rows differ by output size");
    return 0;
}
