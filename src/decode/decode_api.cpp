// The C interface of the decode library (zvrpak_decode.h): checks the
// arguments and the output size, runs the method's decoder and lays its rows
// out in the caller's buffer. The output size is checked before the stream is
// read, so no decoder ever allocates more than the caller's output can hold.
#include "zvrpak_decode.h"

#include <cstring>
#include <limits>
#include <new>

#include "decode/byte_run_decoder.h"
#include "decode/method10_decoder.h"
#include "decode/method11_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "decode/method240_decoder.h"
#include "decode/method4_decoder.h"
#include "decode/method5_decoder.h"

namespace zv::decode {
namespace {

constexpr uint32_t kInvertRows = 0x8000;  // method 5: the rows were coded inverted
constexpr uint32_t kRedFirst = 1;         // methods 20, 21, 22: pixel bytes are red, green, blue

// Whether the method decodes rectangles of this depth and variant.
bool acceptsImage(uint32_t method, uint32_t variant, uint32_t width, uint32_t bitsPerPixel) {
    switch (method) {
        case 3:
        case 4: return bitsPerPixel == 1;
        case 5:  // the encoder refuses rows of two bytes or less
            return (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8) &&
                   (uint64_t{width} * bitsPerPixel + 7) / 8 > 2;
        case 10:
        case 11: return bitsPerPixel == 8;
        case 20:
        case 21: return bitsPerPixel == 24 || bitsPerPixel == 32;
        case 22: return (bitsPerPixel == 24 || bitsPerPixel == 32) && variant <= 2;
        case 240: return bitsPerPixel == 4 || bitsPerPixel == 8;
        default: return false;
    }
}

// Where the image lies in the caller's buffer: rowBytes are written per row, pitch leads from one
// row's start to the next, and required reaches from the first byte to the end of the last row.
struct Layout {
    size_t rowBytes = 0;
    size_t pitch = 0;
    size_t required = 0;
};

// Rows of `rowBytes` bytes, `pitch` apart (0: packed). False when the pitch
// is too small or the image does not fit in size_t.
bool layOut(uint32_t width, uint32_t height, uint32_t bitsPerPixel, size_t pitch, Layout& layout) {
    constexpr uint64_t kMaxSize = std::numeric_limits<size_t>::max();
    // 64 bits hold the product: width is below 2^32 and the entry points pass a depth of at most
    // 32.
    const uint64_t rowBytes = (uint64_t{width} * bitsPerPixel + 7) / 8;
    if (width == 0 || height == 0 || rowBytes > kMaxSize) return false;
    const uint64_t step = pitch == 0 ? rowBytes : pitch;
    if (step < rowBytes) return false;
    const uint64_t rowsBefore = height - 1;
    // Dividing the room left beside the last row keeps the test itself from wrapping. A single row
    // has none before it and would divide by zero.
    if (rowsBefore != 0 && step > (kMaxSize - rowBytes) / rowsBefore) return false;
    layout.rowBytes = static_cast<size_t>(rowBytes);
    layout.pitch = static_cast<size_t>(step);
    // The last row counts without its pitch gap: width 10 at 8 bits, 3 rows and pitch 16 need 2 *
    // 16 + 10 = 42 bytes.
    layout.required = static_cast<size_t>(step * rowsBefore + rowBytes);
    return true;
}

ZVDecodeStatus statusOf(DecodeError error) {
    switch (error) {
        case DecodeError::none: return ZV_DECODE_OK;
        case DecodeError::truncated: return ZV_DECODE_TRUNCATED;
        case DecodeError::malformed: return ZV_DECODE_MALFORMED;
        case DecodeError::invalidArgument: break;
    }
    return ZV_DECODE_INVALID_ARGUMENT;
}

// Expects a method that acceptsImage has passed, as the default branch takes whatever is not
// listed for method 240. The result holds packed rows, with 3 bytes per pixel for the colour
// methods, which storeRows then lays out.
DecodeResult runDecoder(uint32_t method, uint32_t variant, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                        uint32_t options, const uint8_t* stream, size_t size, const DecodeLimits& limits) {
    // Methods 21 and 22 are told red first only when options equals 1 exactly; method 20 gets the
    // whole options word.
    const bool redFirst = options == kRedFirst;
    switch (method) {
        case 3: return decodeByteRuns(stream, size, width, height, limits);
        case 4: return decodeMethod4(stream, size, width, height, limits);
        case 5: return decodeMethod5(stream, size, width, height, bitsPerPixel, limits);
        case 10: return decodeMethod10(stream, size, width, height, limits);
        case 11: return decodeMethod11(stream, size, width, height, variant, limits);
        case 20: return decodeMethod20(stream, size, width, height, options, limits);
        case 21: return decodeMethod21(stream, size, width, height, redFirst, limits);
        case 22: return decodeMethod22(stream, size, width, height, redFirst, variant, limits);
        default: return decodeMethod240(stream, size, width, height, bitsPerPixel, limits);
    }
}

// Copies the decoder's packed rows into the caller's layout: colour pixels
// come from the decoder as 3 bytes and go out as 3 or 4; method 5 rows coded
// inverted are inverted back, their padding bits kept 0.
void storeRows(const DecodeResult& decoded, uint32_t method, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
               uint32_t options, const Layout& layout, uint8_t* output) {
    const bool colour = bitsPerPixel >= 24;
    // The source stride has neither the caller's pitch nor the fourth byte of 32-bit pixels, so it
    // is worked out apart from layout.pitch.
    const size_t sourceRowBytes = colour ? size_t{width} * 3 : layout.rowBytes;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = decoded.data.data() + size_t{y} * sourceRowBytes;
        uint8_t* to = output + size_t{y} * layout.pitch;
        if (colour && bitsPerPixel == 32) {
            for (uint32_t x = 0; x < width; ++x, from += 3, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0;
            }
            continue;
        }
        // At 24 bits rowBytes equals width * 3, so one copy serves colour and the lower depths
        // alike. Bytes between rowBytes and the pitch are left as they were.
        std::memcpy(to, from, layout.rowBytes);
        if (method == 5 && (options & kInvertRows) != 0) {
            for (size_t i = 0; i < layout.rowBytes; ++i) to[i] = static_cast<uint8_t>(~to[i]);
            // Inverting also flips the unused low bits at the row's end, so they are masked off.
            // Width 10 at 1 bit takes 2 bytes: 16 - 10 = 6 padding bits, and the mask's low byte
            // 0xC0 keeps the last two pixels.
            const unsigned padding = static_cast<unsigned>(layout.rowBytes * 8 - uint64_t{width} * bitsPerPixel);
            to[layout.rowBytes - 1] = static_cast<uint8_t>(to[layout.rowBytes - 1] & (0xFFu << padding));
        }
    }
}

void report(ZVDecodeInfo* info, uint64_t consumed, uint64_t errorOffset, uint64_t required) {
    if (info == nullptr) return;
    info->consumed = consumed;
    info->errorOffset = errorOffset;
    info->requiredSize = required;
}

// The shared frame of both calls: argument and size checks, the decoder,
// exceptions kept inside the library.
template <class Decode, class Store>
ZVDecodeStatus decodeInto(const Layout& layout, const void* stream, size_t streamSize, void* output,
                          size_t outputSize, ZVDecodeInfo* info, Decode&& decode, Store&& store) {
    // Tested before decoding, so a caller can learn the size from requiredSize and call again with
    // a larger buffer.
    if (outputSize < layout.required) {
        report(info, 0, 0, layout.required);
        return ZV_DECODE_OUTPUT_TOO_SMALL;
    }
    try {
        // The decoder fills its own vector, and the caller's output is written only in the OK
        // branch, so a failed call leaves it unchanged.
        const DecodeResult decoded = decode(static_cast<const uint8_t*>(stream), streamSize);
        const ZVDecodeStatus status = statusOf(decoded.error);
        switch (status) {
            case ZV_DECODE_OK:
                store(decoded, static_cast<uint8_t*>(output));
                report(info, decoded.consumed, 0, layout.required);
                break;
            // A truncated stream fails at its end, so the offset reported is the stream size; the
            // decoder's own errorOffset is not used here.
            case ZV_DECODE_TRUNCATED: report(info, 0, streamSize, layout.required); break;
            case ZV_DECODE_MALFORMED: report(info, 0, decoded.errorOffset, layout.required); break;
            // A refusal by the decoder itself reports zeros, the same as arguments refused by the
            // entry points.
            default: report(info, 0, 0, 0); break;
        }
        return status;
    } catch (const std::bad_alloc&) {
        report(info, 0, 0, layout.required);
        return ZV_DECODE_OUT_OF_MEMORY;
    }
}

// A null pointer passes only with size 0. A null output of size 0 thus gets as far as the size
// check in decodeInto, which answers with the required size, as that is at least 1.
bool pointersValid(const void* stream, size_t streamSize, const void* output, size_t outputSize) {
    return (stream != nullptr || streamSize == 0) && (output != nullptr || outputSize == 0);
}

}  // namespace
}  // namespace zv::decode

using namespace zv::decode;

extern "C" ZVDecodeStatus ZVDecodeImage(uint32_t compressionType, uint32_t width, uint32_t height,
                                        uint32_t bitsPerPixel, uint32_t options, const void* stream,
                                        size_t streamSize, void* output, size_t outputSize, size_t outputPitch,
                                        ZVDecodeInfo* info) {
    // The high half is the method and the low half its variant: 0x00160002 is method 22, variant
    // 2.
    const uint32_t method = compressionType >> 16, variant = compressionType & 0xFFFF;
    Layout layout;
    // The order matters: acceptsImage bounds the depth before layOut multiplies by it, and layout
    // is filled only if layOut succeeds.
    if (!acceptsImage(method, variant, width, bitsPerPixel) || !layOut(width, height, bitsPerPixel, outputPitch, layout) ||
        !pointersValid(stream, streamSize, output, outputSize)) {
        report(info, 0, 0, 0);
        return ZV_DECODE_INVALID_ARGUMENT;
    }
    return decodeInto(
        layout, stream, streamSize, output, outputSize, info,
        [&](const uint8_t* bytes, size_t size) {
            // The caller's output, already checked to hold the image, bounds
            // what the decoder may allocate.
            return runDecoder(method, variant, width, height, bitsPerPixel, options, bytes, size,
                              DecodeLimits{outputSize});
        },
        [&](const DecodeResult& decoded, uint8_t* out) {
            storeRows(decoded, method, width, height, bitsPerPixel, options, layout, out);
        });
}

extern "C" ZVDecodeStatus ZVDecodeGlyph(uint32_t width, uint32_t height, const void* stream, size_t streamSize,
                                        void* output, size_t outputSize, ZVDecodeInfo* info) {
    Layout layout;
    // A glyph is 1 bit deep and packed (pitch 0), so required equals the decoder's (width + 7) / 8
    // * height bytes and a single memcpy stores it.
    if (!layOut(width, height, 1, 0, layout) || !pointersValid(stream, streamSize, output, outputSize)) {
        report(info, 0, 0, 0);
        return ZV_DECODE_INVALID_ARGUMENT;
    }
    return decodeInto(
        layout, stream, streamSize, output, outputSize, info,
        [&](const uint8_t* bytes, size_t size) {
            return decodeByteRuns(bytes, size, width, height, DecodeLimits{outputSize});
        },
        [&](const DecodeResult& decoded, uint8_t* out) { std::memcpy(out, decoded.data.data(), layout.required); });
}

// Returns 0 for refused arguments, which cannot be mistaken for a size because an accepted image
// has at least one byte. ZVDecodeImage computes the same figure from the same arguments, so a
// buffer of this size passes its check.
extern "C" size_t ZVGetDecodedImageSize(uint32_t compressionType, uint32_t width, uint32_t height,
                                        uint32_t bitsPerPixel, size_t outputPitch) {
    Layout layout;
    if (!acceptsImage(compressionType >> 16, compressionType & 0xFFFF, width, bitsPerPixel) ||
        !layOut(width, height, bitsPerPixel, outputPitch, layout))
        return 0;
    return layout.required;
}

// Takes an int, so any number may be passed; those without a case get the last text. The strings
// are literals, which the caller must not free.
extern "C" const char* ZVDecodeStatusText(int status) {
    switch (status) {
        case ZV_DECODE_OK: return "ok";
        case ZV_DECODE_TRUNCATED: return "truncated stream";
        case ZV_DECODE_MALFORMED: return "malformed stream";
        case ZV_DECODE_OUTPUT_TOO_SMALL: return "output too small";
        case ZV_DECODE_INVALID_ARGUMENT: return "invalid argument";
        case ZV_DECODE_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown status";
}
