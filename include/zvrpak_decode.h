/* zvrpak_decode.h - decoders of every stream the zvrpak library writes.
 *
 * A separate library (libzvrpak_decode), not part of what a printer driver
 * loads: it lets a host check, display or test what it sends to the printer.
 * It decodes the streams of methods 3, 4, 5, 10, 11, 20, 21, 22 and 240 and
 * of the glyph code back into rows of pixels.
 *
 * Output layout. Every call writes `height` rows, top row first (the order in
 * which the compressor emitted them), row r starting at
 * output + r * outputPitch; outputPitch 0 means packed rows of exactly
 * rowBytes bytes. rowBytes = (width * bitsPerPixel + 7) / 8. Inside a row,
 * pixels are packed most significant bits first, as in the source bitmap;
 * the padding bits after the last pixel of a 1- or 4-bit row are 0. Bytes
 * between rowBytes and outputPitch are never written. The output holds the
 * pixels in the order the compressor read them: a rectangle compressed
 * mirrored (negative bitmapWidth of ZVCompressBitsImage) comes back mirrored.
 *
 * Bounds. A call reads no byte at or beyond stream + streamSize and writes
 * no byte at or beyond output + outputSize. The output size is checked
 * before the stream is read, so a call that does not fail with
 * ZV_DECODE_OUTPUT_TOO_SMALL allocates at most a few times the output size
 * in temporary memory, whatever the stream holds.
 *
 * Threads. The library has no mutable global state: any number of calls may
 * run at the same time on different threads with different outputs.
 */
#ifndef ZVRPAK_DECODE_H
#define ZVRPAK_DECODE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZV_DECODE_BUILDING_SHARED)
#    define ZV_DECODE_API __declspec(dllexport)
#  elif defined(ZV_DECODE_USING_SHARED)
#    define ZV_DECODE_API __declspec(dllimport)
#  else
#    define ZV_DECODE_API
#  endif
#else
#  define ZV_DECODE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every decode call. Only ZV_DECODE_OK means the output holds the
 * image; after any other status the output's contents are unspecified. */
typedef enum ZVDecodeStatus {
    ZV_DECODE_OK = 0,
    /* The stream ends before the image is complete. info->errorOffset is
     * streamSize. A longer stream may decode. */
    ZV_DECODE_TRUNCATED = 1,
    /* The stream holds a code, command, header or record that the format does
     * not allow, or that contradicts width, height, variant or options.
     * info->errorOffset is the offset of the byte where the fault was found:
     * the start of the offending command, record or band header, or the byte
     * that holds the first bit of the offending code. */
    ZV_DECODE_MALFORMED = 2,
    /* outputSize is below info->requiredSize. Nothing was read or written. */
    ZV_DECODE_OUTPUT_TOO_SMALL = 3,
    /* A method the library does not know, a depth or variant the method does
     * not accept, a zero width or height, outputPitch below rowBytes, a null
     * pointer with a non-zero size, or an image larger than size_t can
     * describe. Nothing was read or written. */
    ZV_DECODE_INVALID_ARGUMENT = 4,
    /* Temporary memory could not be allocated. Nothing usable was written. */
    ZV_DECODE_OUT_OF_MEMORY = 5
} ZVDecodeStatus;

/* Details of a decode call, filled when the caller passes a non-null
 * pointer. Every field is set by every call (0 where it does not apply). */
typedef struct ZVDecodeInfo {
    /* ZV_DECODE_OK: the bytes of the stream the image took, the last partly
     * used byte of a bit stream included. Bytes after them were not read. */
    uint64_t consumed;
    /* ZV_DECODE_TRUNCATED and ZV_DECODE_MALFORMED: see the status. */
    uint64_t errorOffset;
    /* Bytes of output the image needs with the given outputPitch:
     * outputPitch * (height - 1) + rowBytes. Set for every status but
     * ZV_DECODE_INVALID_ARGUMENT. */
    uint64_t requiredSize;
} ZVDecodeInfo;

/* Decodes a compressed rectangle.
 *
 * compressionType  the value given to the compressor: method << 16 | variant
 *                  (ZV_COMPRESSION_TYPE of zvrpak.h).
 * width, height    the rectangle's size in pixels and rows, as compressed;
 *                  both at least 1.
 * bitsPerPixel     the source depth, which the method must accept:
 *                    3, 4   1
 *                    5      1, 4, 8 (and rowBytes of at least 3)
 *                    10, 11 8
 *                    20, 21, 22  24 or 32
 *                    240    4 or 8
 * options          the `options` the compressor saw:
 *                    5       bit 15 (0x8000) set: the rows were compressed
 *                            inverted, and are inverted back here. A rectangle
 *                            compressed by ZVCompressImage with bit 15 of the
 *                            variant set was inverted too: pass 0x8000 here.
 *                            Rows read mirrored (ZVCompressBitsImage with a
 *                            negative bitmapWidth) are never inverted, so
 *                            for them leave bit 15 clear whatever options
 *                            the compressor was given.
 *                    20, 21, 22  1: the pixels' bytes are red, green, blue;
 *                            any other value: blue, green, red. Either way the
 *                            output has the source's byte order.
 *                    others  ignored.
 * variant          (low 16 bits of compressionType) 11: 1 coarse, any other
 *                  value fine; 22: 0, 1 or 2 (others are invalid); the other
 *                  methods ignore it.
 * stream           the compressed bytes; may be null when streamSize is 0.
 * streamSize       bytes of the stream that may be read. Bytes after the
 *                  image's stream are ignored (see info->consumed).
 * output           receives the rows (layout at the top of this file); may be
 *                  null when outputSize is 0.
 * outputSize       capacity of output in bytes.
 * outputPitch      bytes from the start of one output row to the next; 0 for
 *                  rowBytes. Must be 0 or at least rowBytes.
 * info             optional; receives the details above.
 *
 * 24- and 32-bit pixels come back 3 or 4 bytes each; byte 3 of a 32-bit pixel
 * is not in the stream and is written as 0. Methods 11, 21 and 22 are lossy:
 * the output is the decoded approximation.
 *
 * Returns a ZVDecodeStatus. Thread-safe. */
ZV_DECODE_API ZVDecodeStatus ZVDecodeImage(uint32_t compressionType, uint32_t width, uint32_t height,
                                           uint32_t bitsPerPixel, uint32_t options, const void *stream,
                                           size_t streamSize, void *output, size_t outputSize,
                                           size_t outputPitch, ZVDecodeInfo *info);

/* Decodes a glyph written by ZVCompressGlyph: `height` rows of
 * (width + 7) / 8 bytes, 1 bit per pixel, most significant bit first, packed
 * with no gap between rows (so outputSize must be at least
 * (width + 7) / 8 * height). Every byte comes back exactly as it was given to
 * the compressor, the bits after `width` in the last byte of a row included.
 * Arguments, statuses and bounds as for ZVDecodeImage. Thread-safe. */
ZV_DECODE_API ZVDecodeStatus ZVDecodeGlyph(uint32_t width, uint32_t height, const void *stream,
                                           size_t streamSize, void *output, size_t outputSize,
                                           ZVDecodeInfo *info);

/* Bytes of output ZVDecodeImage needs for these arguments (the
 * requiredSize above), or 0 when they are invalid. Thread-safe. */
ZV_DECODE_API size_t ZVGetDecodedImageSize(uint32_t compressionType, uint32_t width, uint32_t height,
                                           uint32_t bitsPerPixel, size_t outputPitch);

/* A short English description of a ZVDecodeStatus ("truncated stream", ...),
 * never null; "unknown status" for a value that is none of them. The text is
 * static: do not free it. Thread-safe. */
ZV_DECODE_API const char *ZVDecodeStatusText(int status);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVRPAK_DECODE_H */
