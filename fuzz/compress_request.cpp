/*
 * Turns fuzz bytes into the arguments of one of two compression entry points, chosen by bitsEntry,
 * and models which source bytes such a call may read. A request is read first, then shrunk by
 * fitSource until the span from sourceSpanOf fits the caller's buffer; the work-area query and the
 * call must then use that same shrunk request. Span offsets are relative to the bits pointer and
 * can be negative. The writer emits the exact form the reader accepts, so both must keep the same
 * field order.
 */
#include "compress_request.h"

#include <algorithm>

#include "fuzz_input.h"

namespace zv::fuzz {
namespace {

// Limit in bytes on how far the span may lie from the bits pointer, so that the caller can
// subtract span.low from a real address in 64-bit integers.
constexpr __int128 kFarthest = __int128{1} << 40;

constexpr uint32_t kMethods[] = {3, 4, 5, 10, 11, 20, 21, 22, 240};
constexpr uint32_t kDepths[] = {1, 4, 8, 24, 32};
constexpr uint32_t kOptions[] = {0, 1, 0x8000, 0x8001};
// Bit 7 of the first byte: the arguments follow exactly, as seeds give them.
constexpr uint8_t kExactArguments = 0x80;

__int128 magnitude(__int128 v) { return v < 0 ? -v : v; }

// The header entry carries its depth in a 16-bit field, so higher bits are dropped there. The bits
// entry keeps all 32 bits for locating x, although rowSpanOf still measures the width with the low
// 16.
uint32_t depthOf(const CompressRequest& r) { return r.bitsEntry ? r.bitsPerPixel : r.bitsPerPixel & 0xFFFF; }

// Bytes of one memory row of the rectangle: from its first pixel's byte to
// its last pixel's, at the depth the header keeps (16 bits).
uint64_t rowSpanOf(const CompressRequest& r) {
    const uint64_t startBit = uint64_t{r.x} * depthOf(r);
    // The start bit within the first byte counts too: x = 7, width = 2 at 1 bit gives (7 + 2 + 7)
    // / 8 = 2 bytes, because the two pixels straddle a byte boundary.
    return ((startBit & 7) + uint64_t{r.width} * (depthOf(r) & 0xFFFF) + 7) / 8;
}

}  // namespace

CompressRequest readCompressRequest(FuzzReader& in) {
    CompressRequest r;
    const uint8_t choice = in.u8();
    if (choice & kExactArguments) {
        r.bitsEntry = (choice & 1) != 0;
        r.compressionType = in.u32();
        r.x = in.u32();
        r.y = in.u32();
        r.width = in.u32();
        r.height = in.u32();
        r.bitmapWidth = in.i32();
        r.bitmapHeight = in.i32();
        r.bitsPerPixel = in.u32();
        r.options = in.u32();
        r.pitch = in.i32();
        return r;
    }
    r.bitsEntry = (choice & 1) != 0;
    // Which fields are raw: a method number one time in four, a depth or
    // options one in eight; the rest from the tables.
    const uint8_t raw = in.u8();
    const uint16_t rawMethod = in.u16();
    // The raw value is consumed even when the table is used, so flipping a flag in raw does not
    // shift the fields after it. The divisor must match the table's length: a rawMethod of 12
    // picks entry 3, method 10.
    const uint32_t method = (raw & 3) == 3 ? rawMethod : kMethods[rawMethod % 9];
    const uint16_t rawVariant = in.u16();
    const uint32_t variant = (raw & 4) != 0 ? rawVariant : (rawVariant & 0x8003);
    r.compressionType = method << 16 | variant;
    const uint32_t rawDepth = in.u32();
    r.bitsPerPixel = (raw & 0x38) == 0x38 ? rawDepth : kDepths[rawDepth % 5];
    if (!r.bitsEntry) r.bitsPerPixel &= 0xFFFF;
    const uint32_t rawOptions = in.u32();
    r.options = (raw & 0xC0) == 0xC0 ? rawOptions : kOptions[rawOptions % 4];

    r.width = in.bounded(160);
    r.height = in.bounded(24);
    r.x = in.bounded(64);
    r.y = in.bounded(64);
    // The bitmap is mostly large enough, sometimes exactly so, sometimes not.
    const uint8_t shape = in.u8();
    const uint32_t spareColumns = in.bounded(8), spareRows = in.bounded(8);
    // Summed in 64 bits. With shape bit 0 set the bitmap ends exactly at the rectangle's right
    // edge, so an overrun there is not hidden by spare columns.
    int64_t columns = int64_t{r.x} + r.width + (shape & 1 ? 0 : spareColumns);
    int64_t rows = int64_t{r.y} + r.height + (shape & 2 ? 0 : spareRows);
    if (shape & 4) columns = in.i32();
    if (shape & 8) rows = in.i32();
    columns = std::clamp<int64_t>(columns, INT32_MIN, INT32_MAX);
    rows = std::clamp<int64_t>(rows, INT32_MIN, INT32_MAX);
    const bool negativeWidth = (shape & 0x10) != 0, negativeHeight = (shape & 0x20) != 0;
    // INT32_MIN stays as it is, since its negation does not fit in 32 bits.
    r.bitmapWidth = static_cast<int32_t>(negativeWidth && columns > INT32_MIN ? -columns : columns);
    r.bitmapHeight = static_cast<int32_t>(negativeHeight && rows > INT32_MIN ? -rows : rows);
    // The row pitch of ZVCompressBitsImage: the row's bytes and a few more,
    // fewer (rows overlap), either sign, or any value.
    const uint64_t pitchColumns = static_cast<uint64_t>(std::min<int64_t>(columns < 0 ? -columns : columns, 1 << 20));
    const uint64_t rowBytes = (pitchColumns * (r.bitsPerPixel & 0xFFFF) + 7) / 8;
    const int32_t extra = static_cast<int8_t>(in.u8());
    // Ten columns at 24 bits take 30 bytes; an extra of -2 gives a pitch of 28, so neighbouring
    // rows share two bytes.
    int64_t pitch = static_cast<int64_t>(rowBytes) + extra;
    if (shape & 0x40) pitch = -pitch;
    if (shape & 0x80) pitch = in.i32();
    // Needed even without a raw pitch: 2^20 columns at a raw depth near 65535 give over 8 * 10^9
    // bytes per row.
    r.pitch = static_cast<int32_t>(std::clamp<int64_t>(pitch, INT32_MIN, INT32_MAX));
    return r;
}

void writeCompressRequest(FuzzWriter& out, const CompressRequest& r) {
    out.u8(static_cast<uint8_t>(kExactArguments | (r.bitsEntry ? 1 : 0)));
    out.u32(r.compressionType);
    out.u32(r.x);
    out.u32(r.y);
    out.u32(r.width);
    out.u32(r.height);
    out.i32(r.bitmapWidth);
    out.i32(r.bitmapHeight);
    out.u32(r.bitsPerPixel);
    out.u32(r.options);
    out.i32(r.pitch);
}

SourceSpan sourceSpanOf(const CompressRequest& r) {
    SourceSpan span;
    // The documented refusals that come before any row is located.
    if (r.width == 0 || r.height == 0) {
        span.readsNothing = true;
        return span;
    }
    int64_t rowCount = 0;
    if (r.bitsEntry) {
        // Widened before negation so that INT32_MIN has a magnitude. This entry accepts a negative
        // width, whereas the header entry below treats one as a refusal.
        const int64_t columns = r.bitmapWidth < 0 ? -int64_t{r.bitmapWidth} : int64_t{r.bitmapWidth};
        rowCount = r.bitmapHeight < 0 ? -int64_t{r.bitmapHeight} : int64_t{r.bitmapHeight};
        if (columns == 0 || uint64_t{r.x} + r.width > static_cast<uint64_t>(columns)) span.readsNothing = true;
        span.rowStep = r.pitch;
    } else {
        if (r.bitmapWidth <= 0 || uint64_t{r.x} + r.width > static_cast<uint64_t>(r.bitmapWidth))
            span.readsNothing = true;
        rowCount = r.bitmapHeight < 0 ? -int64_t{r.bitmapHeight} : int64_t{r.bitmapHeight};
        const uint64_t depth = r.bitsPerPixel & 0xFFFF;
        const uint64_t width = r.bitmapWidth > 0 ? static_cast<uint64_t>(r.bitmapWidth) : 0;
        // Rows are padded to whole 32-bit words: 10 pixels of 24 bits take 30 bytes, stepped as
        // 32. The step stays positive whatever the sign of the bitmap height.
        span.rowStep = static_cast<int64_t>(((depth * width + 7) / 8 + 3) & ~uint64_t{3});
    }
    if (rowCount == 0 || uint64_t{r.y} + r.height > static_cast<uint64_t>(rowCount)) span.readsNothing = true;
    if (span.readsNothing) return span;

    const __int128 rowBase = static_cast<__int128>((uint64_t{r.x} * depthOf(r)) >> 3);
    // 128 bits are needed because a header row step can reach about 2^44 and the row index about
    // 2^31.
    const __int128 first = static_cast<__int128>(r.y) * span.rowStep;
    const __int128 last = static_cast<__int128>(uint64_t{r.y} + r.height - 1) * span.rowStep;
    // A negative pitch puts the last row lowest, hence min and max. With pitch -32, y = 2, height
    // = 3 and 30-byte rows, the offsets -64 and -128 give the half-open span -128 to -34.
    span.low = rowBase + std::min(first, last);
    span.end = rowBase + std::max(first, last) + rowSpanOf(r);
    return span;
}

// Cuts size before position, and only ever lowers fields, so a rectangle inside the bitmap stays
// inside. The capacity must hold one pixel of the greatest depth, up to 8193 bytes, or the loop
// would not end.
void fitSource(CompressRequest& r, size_t capacity) {
    const __int128 room = static_cast<__int128>(capacity);
    for (;;) {
        const SourceSpan span = sourceSpanOf(r);
        if (span.readsNothing) return;
        const __int128 rowSpan = rowSpanOf(r);
        const bool fits = span.end - span.low <= room;
        if (fits && magnitude(span.low) <= kFarthest && magnitude(span.end) <= kFarthest) return;
        if (!fits && r.height > 1) {
            // As many rows as fit, and at least one fewer.
            const __int128 step = magnitude(span.rowStep);
            // The last row needs just its own bytes, not a full step. With 16384 bytes of room, a
            // 30-byte row and a step of 32, 1 + 16354 / 32 = 512 rows, spanning 16382 bytes.
            const __int128 rows = rowSpan > room ? 1 : step == 0 ? r.height : 1 + (room - rowSpan) / step;
            r.height = static_cast<uint32_t>(std::clamp<__int128>(rows, 1, r.height - 1));
        } else if (!fits) {
            const uint32_t depth = depthOf(r) & 0xFFFF;
            // One byte is held back for a row that starts in mid-byte: up to 7 leading bits plus
            // (capacity - 1) * 8 pixel bits still round up to at most capacity bytes.
            r.width = depth == 0 ? 1 : std::max<uint32_t>(1, std::min<uint64_t>(r.width - 1, (capacity - 1) * 8 / depth));
        } else if (r.y != 0) {
            r.y = 0;
        } else {
            // Reached when the size fits and y is 0, so the distance comes from x alone; clearing
            // it brings the span back next to the bits pointer.
            r.x = 0;
        }
    }
}

ZVBitmapInfoHeader infoHeaderOf(const CompressRequest& r) {
    ZVBitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = r.bitmapWidth;
    info.biHeight = r.bitmapHeight;
    info.biPlanes = 1;
    // Keeps the low 16 bits, the same truncation depthOf applies for this entry.
    info.biBitCount = static_cast<uint16_t>(r.bitsPerPixel);
    return info;
}

int32_t queryWorkArea(const CompressRequest& r) {
    if (r.bitsEntry) {
        return ZVGetCompressBitsBufferSize(r.compressionType, r.x, r.y, r.width, r.height, r.bitmapWidth,
                                           r.bitmapHeight, r.bitsPerPixel, r.options);
    }
    const ZVBitmapInfoHeader info = infoHeaderOf(r);
    return ZVGetCompressBufferSize(r.compressionType, r.x, r.y, r.width, r.height, &info);
}

int32_t compress(const CompressRequest& r, const CompressBuffers& b) {
    if (r.bitsEntry) {
        return ZVCompressBitsImage(r.compressionType, r.x, r.y, r.width, r.height, r.bitmapWidth, r.bitmapHeight,
                                   r.bitsPerPixel, r.options, b.bits, r.pitch, b.output, b.outputSize, b.workArea);
    }
    // Passes the caller's header instead of building one, so it can sit in guarded memory; b.info
    // must already hold infoHeaderOf(r), or the call and the size query would disagree.
    return ZVCompressImage(r.compressionType, r.x, r.y, r.width, r.height, b.info, r.options, b.bits, b.output,
                           b.outputSize, b.workArea);
}

}  // namespace zv::fuzz
