// ZVExpandRLE and ZVExpandBitsRLE on arbitrary streams and geometry, the
// stream and the destination against no-access pages. A stream with a size
// ends exactly at its last readable byte; a stream without one (size 0) is
// followed by items that reach an end of bitmap from any byte, so any
// expansion stops inside it. Checks:
// the result and every destination byte equal the plain model's (tests'
// rle_reference), apart from the 4-bit nibbles the format leaves open, and
// nothing outside the rectangle's rows and columns changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "guarded_arena.h"
#include "rle_reference.h"
#include "zvrpak.h"

namespace zv::fuzz {
namespace {

// Room for a rectangle of 1024 x 1024 8-bit pixels: past the size from which
// the expanders check the processor and take their wide paths.
constexpr size_t kDestinationBytes = size_t{1} << 20;
constexpr size_t kStreamBytes = size_t{1} << 20;
// End-of-bitmap items after an unbounded stream: more than the longest item
// (an absolute run of 255 pixels, 256 data bytes) can swallow.
constexpr size_t kTerminatorBytes = 1024;
// Rectangles of no pixels on images taller than this are checked without the
// model, whose end of bitmap visits each remaining row.
constexpr int64_t kModelRowLimit = int64_t{1} << 20;
// Bit 7 of the first byte: the geometry follows exactly, as seeds give it.
constexpr uint8_t kExactArguments = 0x80;
// Bit 3: rows up to 1024 rather than 64, so that drawn geometry reaches that size.
constexpr uint8_t kManyRows = 0x08;

int32_t signedValue(FuzzReader& in, uint32_t limit) {
    const uint32_t v = in.bounded(limit);
    return static_cast<int32_t>(in.u8() & 1 ? 0u - v : v);  // as two's complement, INT32_MIN included
}

// Bytes a destination row of `width` pixels takes.
int64_t rowBytesOf(int64_t width, bool fourBit) { return fourBit ? (width + 1) / 2 : width; }

}  // namespace
}  // namespace zv::fuzz

using namespace zv::fuzz;
namespace reference = zv::test::reference;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena destinationArena(kDestinationBytes), streamArena(kStreamBytes + kTerminatorBytes),
        infoArena(4096);
    FuzzReader in(data, size);
    const uint8_t choice = in.u8();
    const bool bitsCall = (choice & 1) != 0;
    const bool fourBit = (choice & 2) != 0;
    const Side destinationSide = choice & 0x20 ? Side::before : Side::after;
    const Side streamSide = choice & 0x40 ? Side::before : Side::after;
    const bool exact = (choice & kExactArguments) != 0;
    const uint32_t rowLimit = choice & kManyRows ? 1024 : 64;
    uint32_t compression = fourBit ? ZV_BI_RLE4 : ZV_BI_RLE8;
    const uint32_t rawCompression = in.u32();
    if (choice & 0x10) compression = rawCompression;

    // Geometry: the rectangle of ZVExpandBitsRLE, or the whole bitmap.
    int32_t x = 0, y = 0, width = 0, height = 0, imageWidth = 0, imageHeight = 0, pitch = 0;
    ZVBitmapInfoHeader header{};
    header.biSize = sizeof header;
    header.biPlanes = 1;
    int64_t rows = 0, columns = 0;  // the rectangle's extent
    if (exact && bitsCall) {
        x = in.i32();
        y = in.i32();
        width = in.i32();
        height = in.i32();
        imageWidth = in.i32();
        imageHeight = in.i32();
        pitch = in.i32();
        columns = width;
        rows = height;
    } else if (exact) {
        header.biWidth = in.i32();
        header.biHeight = in.i32();
        header.biBitCount = in.u16();
        header.biCompression = compression;
        columns = header.biWidth;
        rows = header.biHeight == INT32_MIN ? 0 : header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    } else if (bitsCall) {
        x = signedValue(in, 64);
        y = signedValue(in, 64);
        width = signedValue(in, 600);
        height = signedValue(in, rowLimit);
        const uint8_t shape = in.u8();
        // Sums wrap as the call's own checks do.
        imageWidth = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width) + in.bounded(4));
        imageHeight = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height) + in.bounded(4));
        if (shape & 1) imageWidth = in.i32();
        if (shape & 2) imageHeight = in.i32();
        columns = width;
        rows = height;
    } else {
        header.biWidth = signedValue(in, 600);
        header.biHeight = signedValue(in, rowLimit);
        header.biBitCount = static_cast<uint16_t>(fourBit ? 4 : 8);
        if (choice & 0x10) header.biBitCount = static_cast<uint16_t>(in.u16());
        header.biCompression = compression;
        columns = header.biWidth;
        rows = header.biHeight == INT32_MIN ? 0 : header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    }
    const bool rle4 = compression == ZV_BI_RLE4;
    const bool empty = columns <= 0 || rows <= 0;
    // The destination: big enough for the rectangle, with room between rows
    // (given, or a gap after each row in either direction).
    const int64_t gap = in.u8() % 8;
    const bool bottomUpRows = (in.u8() & 1) != 0;
    int64_t rowBytes = empty ? 0 : rowBytesOf(columns, rle4);
    if (!bitsCall && !empty) rowBytes = (rowBytes + 3) & ~int64_t{3};  // DIB rows of whole words
    if (!empty) {
        const int64_t step = exact ? std::max<int64_t>(std::abs(int64_t{pitch}), rowBytes) : rowBytes + (bitsCall ? gap : 0);
        if (rowBytes > static_cast<int64_t>(kDestinationBytes)) return 0;
        const int64_t fit = 1 + (static_cast<int64_t>(kDestinationBytes) - rowBytes) / std::max<int64_t>(step, 1);
        if (rows > fit) {  // keep the bitmap inside the harness's memory
            rows = fit;
            if (bitsCall) height = static_cast<int32_t>(rows);
            else header.biHeight = header.biHeight < 0 ? static_cast<int32_t>(-rows) : static_cast<int32_t>(rows);
        }
        if (bitsCall) pitch = static_cast<int32_t>((exact ? pitch < 0 : bottomUpRows) ? -step : step);
    } else if (bitsCall && !exact) {
        pitch = in.i32();
    }
    const size_t destinationSize = empty ? 0 : static_cast<size_t>((bitsCall ? std::abs(int64_t{pitch}) : rowBytes) *
                                                                       (rows - 1) + rowBytes);

    const uint8_t fill = in.u8();  // the destination's previous contents

    // The stream, and its size argument.
    const uint8_t sizeMode = in.u8();
    const uint32_t rawSize = in.u32();
    const size_t payload = std::min(in.restSize(), kStreamBytes);
    uint32_t rleSize = static_cast<uint32_t>(payload);
    if (sizeMode & 1) rleSize = static_cast<uint32_t>(rawSize % (payload + 1));
    const size_t streamSize = rleSize != 0 ? rleSize : payload + kTerminatorBytes;
    uint8_t* stream = streamArena.place(streamSize, streamSide, 0);
    std::memcpy(stream, in.rest(), std::min<size_t>(payload, streamSize));
    // 00 00 01 repeated: from whichever byte the last item leaves off, an
    // end of bitmap (00 01) follows within three items.
    if (rleSize == 0)
        for (size_t i = payload + 2; i < streamSize; i += 3) stream[i] = 1;
    const std::vector<uint8_t> streamCopy(stream, stream + streamSize);

    uint8_t* memory = destinationArena.place(destinationSize, destinationSide, fill);
    std::vector<uint8_t> canvas(memory, memory + destinationSize);
    // Where the call's destination pointer points within the memory: the
    // rectangle's top row (ZVExpandBitsRLE) or the DIB's first row.
    const int64_t topRow = bitsCall && pitch < 0 && !empty ? static_cast<int64_t>(destinationSize) - rowBytes : 0;

    int32_t result = 0;
    reference::ExpandOutcome model;
    const bool runModel = !empty || (bitsCall ? height : rows) < kModelRowLimit;
    if (bitsCall) {
        result = ZVExpandBitsRLE(x, y, width, height, imageWidth, imageHeight, compression, stream, rleSize,
                                 memory + topRow, pitch);
        if (runModel)
            model = reference::expandBitsRle(x, y, width, height, imageWidth, imageHeight, compression, stream,
                                             streamSize, rleSize, {&canvas, topRow}, pitch);
    } else {
        header.biSizeImage = rleSize;
        auto* info = reinterpret_cast<ZVBitmapInfoHeader*>(infoArena.place(sizeof header, streamSide, 0));
        *info = header;
        result = ZVExpandRLE(info, stream, memory);
        if (runModel) model = reference::expandRle(header, stream, streamSize, {&canvas, 0});
    }
    if (result != 0 && result != 1) fail("result other than 0 or 1");
    if (std::memcmp(stream, streamCopy.data(), streamSize) != 0) fail("the stream was written");
    if (!runModel) return 0;
    if (model.readPastBuffer || model.wroteOutsideCanvas) fail("harness: the model left its buffers");
    if (result != model.result) fail("result differs from the model");
    if (destinationSize == 0 || std::memcmp(memory, canvas.data(), destinationSize) == 0) return 0;
    for (size_t i = 0; i < destinationSize; ++i)
        if (((memory[i] ^ canvas[i]) & ~model.open[i]) != 0) fail("destination differs from the model");
    return 0;
}
