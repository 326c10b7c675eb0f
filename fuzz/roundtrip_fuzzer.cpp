// Round trips of every lossless method (3, 4, 5, 10, 20, 240): arbitrary
// pixels and geometry through either compression call, in either row order,
// mirrored or inverted, then the C decoding interface; the decoded rows must
// be the rectangle's pixels in the order the method read them. Bitmap,
// output and work area lie against no-access pages, the work area exactly
// the queried size. Inputs whose first byte has its top bit set code a
// rectangle of 256 KiB of rows or more, from which the compressors ask the
// processor for their AVX2 and AVX-512 paths; smaller ones never take them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress_request.h"
#include "fuzz_input.h"
#include "guarded_arena.h"
#include "zvrpak.h"
#include "zvrpak_decode.h"

namespace zv::fuzz {
namespace {

constexpr size_t kBitmapBytes = size_t{1} << 20;
constexpr size_t kOutputBytes = size_t{8} << 20;
constexpr size_t kDecodedBytes = size_t{2} << 20;
constexpr uint32_t kInvertRows = 0x8000;
// Bytes of rows from which the compressors check the processor.
constexpr uint64_t kLargeRectangleBytes = 256 * 1024;

struct Lossless {
    uint32_t method;
    uint32_t depths[2];
    bool honoursMirrored;
    bool bitsEntry;  // also reachable through ZVCompressBitsImage
};

constexpr Lossless kMethods[] = {
    {3, {1, 1}, false, true},   {4, {1, 1}, false, true},   {5, {1, 4}, true, true}, {5, {8, 8}, true, true},
    {10, {8, 8}, false, true},  {20, {24, 32}, true, true}, {240, {4, 8}, false, false},
};

// Pixel `column` of a memory row, `depth` bits each (at most 8), as a value.
uint32_t pixelAt(const uint8_t* row, uint64_t column, uint32_t depth) {
    const uint64_t bit = column * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

}  // namespace
}  // namespace zv::fuzz

using namespace zv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena bitmapArena(kBitmapBytes), outputArena(kOutputBytes), workArena(size_t{1} << 20),
        decodedArena(kDecodedBytes);
    FuzzReader in(data, size);
    const uint8_t choice = in.u8();
    const Lossless& m = kMethods[in.u8() % std::size(kMethods)];
    const uint32_t depth = m.depths[choice & 1];
    CompressRequest r;
    r.bitsEntry = m.bitsEntry && (choice & 2) != 0;
    const bool topDown = (choice & 4) != 0;
    const bool mirrored = r.bitsEntry && (choice & 8) != 0;
    const bool inverted = m.method == 5 && (choice & 0x10) != 0;
    const Side side = choice & 0x20 ? Side::before : Side::after;
    const bool negativePitch = r.bitsEntry && (choice & 0x40) != 0;
    r.compressionType = m.method << 16 | (m.method == 5 && inverted && !r.bitsEntry ? kInvertRows : 0);
    r.options = (inverted && r.bitsEntry ? kInvertRows : 0) | (in.u8() & 1);
    r.bitsPerPixel = depth;
    if ((choice & 0x80) != 0) {  // large: wide rows, as many as make 256 KiB and up to 3 more
        r.width = 64 + in.u32() % 4033;
        const uint64_t rowBytes = (uint64_t{r.width} * depth + 7) / 8;
        r.height = static_cast<uint32_t>((kLargeRectangleBytes + rowBytes - 1) / rowBytes) + in.u8() % 4;
    } else {
        r.width = 1 + in.u32() % 400;
        r.height = 1 + in.u32() % 40;
    }
    r.x = in.u32() % 33;
    r.y = in.u32() % 9;
    const uint32_t columns = r.x + r.width + in.u8() % 9, rows = r.y + r.height + in.u8() % 3;
    const uint64_t rowBytes = (uint64_t{columns} * depth + 7) / 8;
    const uint8_t gap = in.u8() % 8;  // after each row, for explicit numbers
    const uint64_t step = r.bitsEntry ? rowBytes + gap : (rowBytes + 3) & ~uint64_t{3};
    if (step * rows > kBitmapBytes) return 0;
    r.bitmapWidth = static_cast<int32_t>(columns) * (mirrored ? -1 : 1);
    // DIB: biHeight > 0 is bottom-up; explicit numbers: bitmapHeight > 0 is top-down.
    r.bitmapHeight = static_cast<int32_t>(rows) * (topDown == r.bitsEntry ? 1 : -1);
    r.pitch = static_cast<int32_t>(step) * (negativePitch ? -1 : 1);

    // The bitmap: memory row k at bits + k * pitch, its bytes from the payload.
    const size_t bitmapSize = static_cast<size_t>(step * rows);
    uint8_t* memory = bitmapArena.place(bitmapSize, side, 0);
    fillRepeating(memory, bitmapSize, in.rest(), in.restSize());
    const uint8_t* bits = negativePitch ? memory + (rows - 1) * step : memory;
    const auto memoryRow = [&](uint64_t k) { return bits + static_cast<ptrdiff_t>(k) * r.pitch; };

    const int32_t workSize = queryWorkArea(r);
    if (workSize <= 0) fail("no work-area size for a lossless method");
    const ZVBitmapInfoHeader info = infoHeaderOf(r);
    CompressBuffers call;
    call.bits = bits;
    call.info = &info;
    call.workArea = workArena.place(static_cast<size_t>(workSize), side, 0xEE);
    call.outputSize = static_cast<uint32_t>(std::min<uint64_t>(kOutputBytes, 4 * bitmapSize + 65536));
    call.output = outputArena.place(call.outputSize, side, 0);
    const int32_t n = compress(r, call);
    const uint64_t outRowBytes = (uint64_t{r.width} * depth + 7) / 8;
    if (m.method == 5 && outRowBytes <= 2) {  // rows the method refuses
        if (n != 0) fail("method 5 coded a row of two bytes or less");
        return 0;
    }
    if (n <= 0) fail("a lossless call failed with ample room");

    // The rows as the method read them: top row of the rectangle first,
    // mirrored where the method honours it, inversion undone by the decoder.
    const size_t decodedSize = ZVGetDecodedImageSize(r.compressionType, r.width, r.height, depth, 0);
    if (decodedSize == 0 || decodedSize > kDecodedBytes) fail("no decoded size for a coded rectangle");
    uint8_t* decoded = decodedArena.place(decodedSize, side, 0x77);
    // Method 5 reads a mirrored row reversed and never inverted, whatever
    // bit 15 says: only rows really coded inverted are inverted back.
    const bool codedInverted = inverted && !mirrored;
    const uint32_t decodeOptions = (r.options & ~kInvertRows) | (codedInverted ? kInvertRows : 0);
    ZVDecodeInfo details{};
    const ZVDecodeStatus status = ZVDecodeImage(r.compressionType, r.width, r.height, depth, decodeOptions,
                                                call.output, static_cast<size_t>(n), decoded, decodedSize, 0, &details);
    if (status != ZV_DECODE_OK) fail("a coded rectangle does not decode");
    if (details.consumed != static_cast<uint64_t>(n)) fail("the decoder left coded bytes unused");

    const bool readMirrored = mirrored && m.honoursMirrored;
    std::vector<uint8_t> expected(static_cast<size_t>(outRowBytes), 0);
    for (uint32_t t = 0; t < r.height; ++t) {
        const uint64_t k = topDown ? r.y + t : r.y + r.height - 1 - t;  // memory row
        const uint8_t* source = memoryRow(k);
        std::fill(expected.begin(), expected.end(), 0);
        if (depth < 24 && !readMirrored && uint64_t{r.x} * depth % 8 == 0) {
            // Whole bytes in order (most large rectangles): copied, the
            // bits past the last pixel cleared.
            std::memcpy(expected.data(), source + uint64_t{r.x} * depth / 8, expected.size());
            const uint64_t tailBits = uint64_t{r.width} * depth % 8;
            if (tailBits != 0) expected.back() = static_cast<uint8_t>(expected.back() & (0xFF00u >> tailBits));
        } else {
            for (uint32_t p = 0; p < r.width; ++p) {
                const uint64_t column = r.x + (readMirrored ? r.width - 1 - p : p);
                if (depth >= 24) {
                    const uint8_t* pixel = source + column * (depth / 8);
                    std::memcpy(&expected[size_t{p} * (depth / 8)], pixel, 3);  // byte 3 of 32 bits is not coded
                } else {
                    const uint64_t bit = uint64_t{p} * depth;
                    expected[bit / 8] = static_cast<uint8_t>(
                        expected[bit / 8] | pixelAt(source, column, depth) << (8 - depth - bit % 8));
                }
            }
        }
        if (std::memcmp(decoded + t * outRowBytes, expected.data(), expected.size()) != 0)
            fail("a decoded row differs from the source");
    }
    return 0;
}
