/* zvrpak.h - raster compression library for page printers.
 *
 * Compresses rectangles of 1-, 4-, 8-, 24- and 32-bit bitmaps with nine
 * numbered methods, compresses 1-bit font glyphs, and expands BI_RLE8 and
 * BI_RLE4 bitmaps. Plain C interface, usable from C and C++. Its output is
 * the printer's input: every stream format is fixed to the bit. The decoders
 * of those formats are a separate library (zvrpak_decode.h); the worst-case
 * output size of each method is in zvrpak_bound.h.
 *
 * Use. Query the work-area size for the method and rectangle width, allocate
 * that many bytes once and an output buffer (ZVMaxCompressedSize of
 * zvrpak_bound.h is always enough), then call a compression function for each
 * rectangle of that method and no greater width. It returns the number of
 * bytes written to the output, or 0.
 *
 * Conventions shared by every function below.
 * - Every function returns a signed 32-bit integer, and 0 always means that
 *   nothing usable was produced. There are no error codes: 0 stands both for
 *   invalid arguments and for an output buffer that is too small. A call with
 *   an output buffer of ZVMaxCompressedSize bytes never fails for lack of
 *   room, so a 0 from it means invalid arguments; do not grow and retry.
 * - After a failure the output holds an unfinished stream (and the work area
 *   unspecified bytes); discard both. A failed call leaves no trace that
 *   affects later calls.
 * - The library keeps no state between calls, allocates nothing, opens no
 *   file, calls no operating-system service and has no mutable global data.
 * - Each call uses at most 2 KiB of stack.
 * - Threads: every function may be called concurrently from any number of
 *   threads, provided concurrent calls do not share a work area, an output
 *   buffer or an expander destination. Source pixels are only read.
 * - Every size, count and coordinate is 32 bits wide. A compression call uses
 *   at most INT32_MAX bytes of its output buffer, whatever outputSize says.
 * - On 32-bit Windows the functions use the stdcall convention (ZV_CALL) and
 *   are exported by undecorated name at fixed ordinals; elsewhere they are
 *   plain C functions.
 *
 * Bitmap layout. A bitmap is an array of rows; "memory row" r starts at
 * bits + r * pitch. Inside a row, pixel 0 comes first and pixels are packed
 * most significant bits first: at 1 bit per pixel bit 7 of byte 0 is pixel 0;
 * at 4 bits the high nibble of byte 0 is pixel 0 and the low nibble pixel 1;
 * at 8 bits a pixel is a byte (a palette index or a grey level); at 24 bits a
 * pixel is 3 bytes and at 32 bits 4 bytes, of which the fourth is never read.
 * Colour pixels are blue, green, red in increasing address order (the DIB
 * order) unless `options` is 1, which says red, green, blue (methods 20, 21,
 * 22). Coordinates x count pixels from the start of a row; y counts memory
 * rows from memory row 0. Whatever the row order, a rectangle is always coded
 * top row first, as the image is displayed.
 *
 * Methods. compressionType = method << 16 | variant (ZV_COMPRESSION_TYPE).
 *
 *   method  depths  lossy  variant                  options                  mirrored  work area (bytes)
 *   3       1       no     ignored                  ignored                  no        ((width + 7) >> 3) + 64
 *   4       1       no     ignored                  ignored                  no        ((width + 7) >> 3) * 2 + 66
 *   5       1 4 8   no     bit 15: invert the rows  bit 15 (0x8000): invert  yes       ((width * bpp + 7) >> 3) * 2 + 80
 *                          (ZVCompressImage only)   the rows; rows of at
 *                                                   least 3 bytes
 *   10      8       no     ignored                  ignored                  no        830
 *   11      8       yes    1: coarse, else fine     ignored                  no        926
 *   20      24 32   no     ignored                  1: RGB pixels, else BGR  yes       848
 *   21      24 32   yes    ignored                  1: RGB pixels, else BGR  yes       1014
 *   22      24 32   yes    0, 1, 2: fine to coarse  1: RGB pixels, else BGR  yes       1306
 *                          (3 and above fail)
 *   240     4 8     no     ignored                  ignored                  no        48 (ZVCompressImage only)
 *
 * "mirrored": whether the method honours a negative bitmapWidth of
 * ZVCompressBitsImage by reading each row from its last pixel back to its
 * first; the others read rows left to right regardless. Method 5 inverts
 * only rows it reads left to right. bpp is bits per pixel.
 *
 * Streams (no method writes a header with the image's size; the decoder is
 * given width, height, depth, variant and options):
 *   3      the glyph byte-run code (ZVCompressGlyph) over the rectangle's rows,
 *          each row re-aligned to start at a byte, padding bits 0
 *   4      per row, commands relative to the row above, then an end-of-row byte
 *   5      one least-significant-bit-first bit stream of predictor, run,
 *          recent-byte and literal codes over the re-aligned rows
 *   10     one bit stream of fixed Huffman codes of horizontal differences
 *   11     one bit stream of coded 4 x 4 transform blocks
 *   20     per band of 4 rows, one record per colour plane with a 10-byte
 *          big-endian header, each coded or raw, whichever is smaller
 *   21, 22 band records with an 8-byte big-endian header over coded blocks of
 *          three colour planes (bands of 4 rows, or of 8 rows in 8 x 8
 *          macroblocks with halved colour-difference planes)
 *   240    BI_RLE8 (8 bpp) or BI_RLE4 (4 bpp) items, top row first, each line
 *          ended by end of line and the last by end of bitmap; no deltas
 *
 * Capacity rules: with how many bytes of outputSize a stream of n bytes
 * succeeds.
 *   glyphs, 3, 4         n (an exact fit succeeds)
 *   5, 10                n when the stream ends in a partly used byte, n + 1
 *                        when it ends on a byte boundary
 *   11, 20, 21, 22, 240  n + 1 (one byte of the buffer always stays free);
 *                        method 20 may also write bytes after the n it
 *                        returns (coded data that a raw record replaced)
 */
#ifndef ZVRPAK_H
#define ZVRPAK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZV_BUILDING_SHARED)
#    define ZV_API __declspec(dllexport)
#  elif defined(ZV_USING_SHARED)
#    define ZV_API __declspec(dllimport)
#  else
#    define ZV_API
#  endif
#  if defined(_M_IX86) || defined(__i386__)
#    define ZV_CALL __stdcall
#  else
#    define ZV_CALL
#  endif
#else
#  define ZV_API __attribute__((visibility("default")))
#  define ZV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Same fields, widths and order as the Windows BITMAPINFOHEADER (40 bytes),
 * so a Windows caller can pass the address of its own header. The compression
 * calls read biWidth, biHeight and biBitCount; the expander also
 * biCompression and biSizeImage. */
typedef struct ZVBitmapInfoHeader {
    uint32_t biSize;
    int32_t  biWidth;
    int32_t  biHeight;      /* > 0: bottom-up rows, < 0: top-down rows */
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; /* ZV_BI_RLE8 or ZV_BI_RLE4 for the expander */
    uint32_t biSizeImage;   /* bytes of RLE data for the expander; 0: no limit */
    int32_t  biXPelsPerMeter;
    int32_t  biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} ZVBitmapInfoHeader;

#define ZV_BI_RGB  0u
#define ZV_BI_RLE8 1u
#define ZV_BI_RLE4 2u

/* Method numbers: the high 16 bits of a compression type. */
#define ZV_METHOD_BYTE_RUNS    3u   /* 1 bpp, byte runs of rows */
#define ZV_METHOD_ROW_DELTA    4u   /* 1 bpp, commands relative to the row above */
#define ZV_METHOD_PREDICTIVE   5u   /* 1/4/8 bpp, predictor and run codes */
#define ZV_METHOD_HUFFMAN8     10u  /* 8 bpp lossless, Huffman-coded differences */
#define ZV_METHOD_BLOCK8       11u  /* 8 bpp lossy, 4x4 transform blocks */
#define ZV_METHOD_HUFFMAN_RGB  20u  /* 24/32 bpp lossless, plane records */
#define ZV_METHOD_BLOCK_RGB    21u  /* 24/32 bpp lossy, full colour resolution */
#define ZV_METHOD_BLOCK_YCC    22u  /* 24/32 bpp lossy, halved colour planes */
#define ZV_METHOD_RLE          240u /* 4/8 bpp, BI_RLE4 / BI_RLE8 items */

/* Forms a compression type from a method number and its variant. */
#define ZV_COMPRESSION_TYPE(method, variant) \
    ((uint32_t)(((uint32_t)(method) << 16) | ((uint32_t)(variant) & 0xFFFFu)))

/* Work-area size for a later ZVCompressImage call with the same first six
 * arguments.
 *
 * compressionType  method << 16 | variant; method 3 to 240.
 * x, y, height     ignored (accepted so the call mirrors ZVCompressImage).
 * width            the rectangle's width in pixels (not the bitmap's).
 * bitmapInfo       read only for method 5, which needs its biBitCount; may be
 *                  null for every other method.
 *
 * Returns the size in bytes (the table above), the same for every variant.
 * Returns 0 for a method outside 3 to 240 or without an encoder (6 to 9,
 * 12 to 19, 23 to 239), for method 5 with a null bitmapInfo, and when the
 * size would exceed INT32_MAX. A depth the method does not accept is not
 * detected here but by the compression call. Thread-safe. */
ZV_API int32_t ZV_CALL ZVGetCompressBufferSize(uint32_t compressionType, uint32_t x, uint32_t y,
                                               uint32_t width, uint32_t height,
                                               const ZVBitmapInfoHeader *bitmapInfo);

/* Compresses a rectangle of a device-independent bitmap.
 *
 * compressionType  method << 16 | variant (table above). For method 5, bit 15
 *                  of the variant asks for inverted rows, as bit 15 of
 *                  options does.
 * x                the rectangle's first column, in pixels from the start of
 *                  each row (memory order).
 * y                the rectangle's first memory row: it covers memory rows y
 *                  to y + height - 1, memory row 0 being the row that starts
 *                  at `bits`. For a bottom-up bitmap (biHeight > 0) memory row
 *                  0 is the image's bottom row, so the rectangle is coded from
 *                  memory row y + height - 1 down to memory row y; for a
 *                  top-down bitmap (biHeight < 0) from row y up to
 *                  y + height - 1. Either way its displayed top row comes
 *                  first.
 * width, height    the rectangle's size in pixels and rows, both at least 1.
 * bitmapInfo       the bitmap: biWidth (pixels per row, at least 1), biHeight
 *                  (rows; positive: bottom-up, negative: top-down; not 0) and
 *                  biBitCount (bits per pixel) are read, nothing else. Rows
 *                  are ((biBitCount * biWidth + 7) / 8 + 3) & ~3 bytes apart
 *                  (whole 32-bit words).
 * options          method flags (table above); 0 when in doubt.
 * bits             the pixel array, memory row 0 first; read only. Only the
 *                  bytes holding the rectangle's pixels are read.
 * output           receives the stream.
 * outputSize       capacity of output in bytes (at most INT32_MAX are used).
 * workArea         at least ZVGetCompressBufferSize(compressionType, x, y,
 *                  width, height, bitmapInfo) bytes, any alignment, any
 *                  contents; no byte past that size is touched, nor its first
 *                  48 bytes. One work area serves any number of calls, but
 *                  not two at the same time.
 *
 * Returns the number of bytes written to output (at least 1), or 0 when:
 * width or height is 0; workArea, bitmapInfo, bits or output is null;
 * biWidth is 0 or negative, or biHeight is 0; x + width exceeds biWidth or
 * y + height exceeds |biHeight| (a rectangle reaching exactly to the edge is
 * inside); the row pitch exceeds INT32_MAX; the method is outside 3 to 240 or
 * has no encoder; the size query answers 0 for these arguments; the method does not accept biBitCount (table above), or, for
 * method 5, the rectangle's rows have fewer than 3 bytes; method 22 has a
 * variant above 2; or the stream does not fit outputSize by the method's
 * capacity rule. Thread-safe as described at the top. */
ZV_API int32_t ZV_CALL ZVCompressImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                       uint32_t width, uint32_t height,
                                       const ZVBitmapInfoHeader *bitmapInfo, uint32_t options,
                                       const void *bits, void *output, uint32_t outputSize,
                                       void *workArea);

/* Expands a whole BI_RLE8 or BI_RLE4 bitmap into an uncompressed bitmap of
 * the same size and orientation.
 *
 * bitmapInfo   the encoded bitmap: biWidth (pixels per row), biHeight (rows;
 *              positive: the destination is bottom-up, negative: top-down),
 *              biBitCount with biCompression (8 with ZV_BI_RLE8, or 4 with
 *              ZV_BI_RLE4) and biSizeImage (bytes of rleBits that may be read;
 *              0 means no limit, and the stream must then reach end of bitmap
 *              or its last line: always give the size when it is known).
 * rleBits      the encoded stream; its first line is the image's bottom row.
 * destination  |biHeight| rows of pitch bytes: pitch is
 *              ((biWidth + 3) & ~3) for 8 bits and (((biWidth + 1) / 2 + 3) &
 *              ~3) for 4 bits, rows in the same order as the bitmap's (for
 *              biHeight > 0 the stream's first line lands in the first row in
 *              memory). 4-bit pixels are packed high nibble first.
 *
 * Every pixel that the stream passes over without painting it (the rest of a
 * line at end of line, the pixels a delta skips, everything after end of
 * bitmap) is set to 0. The padding bytes at the end of each destination row
 * are never written; for 4 bits and an odd biWidth the low nibble of each
 * row's last pixel byte may be. A biWidth of 0 or less writes nothing.
 *
 * Returns 1 when the stream was expanded to its end (end of bitmap, or the
 * last line completed), or 0 when: bitmapInfo or rleBits is null; the depth
 * and compression are not 8 with BI_RLE8 or 4 with BI_RLE4 (nothing read or
 * written); or the stream ends (biSizeImage is used up) before its end, a
 * delta or an absolute run reaching past it. After a 0, the rows the stream
 * had not reached keep their previous contents. Thread-safe as described at
 * the top; no work area is used. */
ZV_API int32_t ZV_CALL ZVExpandRLE(const ZVBitmapInfoHeader *bitmapInfo, const void *rleBits,
                                   void *destination);

/* Compresses a rectangle of a bitmap described by numbers.
 *
 * As ZVCompressImage, except:
 * compressionType  method 3 to 22 (method 240 is not available here); bit 15
 *                  of a method-5 variant has no meaning here: use options.
 * y                the rectangle's first memory row, memory row 0 starting at
 *                  `bits`; it covers memory rows y to y + height - 1. For
 *                  bitmapHeight > 0 (top-down) they are coded from row y up to
 *                  y + height - 1; for bitmapHeight < 0 (bottom-up) from row
 *                  y + height - 1 down to y. Note that the sign rule is the
 *                  opposite of biHeight's.
 * bitmapWidth      pixels per row of the whole bitmap, not 0; negative: each
 *                  row is read mirrored, from its last pixel back to its first,
 *                  by the methods that honour it (table above), and the
 *                  magnitude is the width. x still counts from the start of
 *                  the row in memory.
 * bitmapHeight     rows of the whole bitmap, not 0; the sign gives the order.
 * bitsPerPixel     bits per pixel (1, 4, 8, 24 or 32 as the method accepts).
 * pitch            bytes from the start of one memory row to the next (any
 *                  value, used unchanged; it need not be a multiple of 4).
 *
 * Returns the number of bytes written, or 0 for the failures of
 * ZVCompressImage (with bitmapWidth and bitmapHeight in place of biWidth and
 * biHeight: either 0 fails; x + width is tested against |bitmapWidth|) and a
 * method outside 3 to 22. Thread-safe as described at the top. */
ZV_API int32_t ZV_CALL ZVCompressBitsImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height, int32_t bitmapWidth,
                                           int32_t bitmapHeight, uint32_t bitsPerPixel,
                                           uint32_t options, const void *bits, int32_t pitch,
                                           void *output, uint32_t outputSize, void *workArea);

/* Compresses a 1-bit font glyph with the byte-run code.
 *
 * width, height  the glyph's size in pixels and rows.
 * glyphBits      height rows of (width + 7) / 8 bytes each, back to back with
 *                no padding between rows, pixels most significant bit first.
 *                Every byte is coded as it stands, the bits after `width` in
 *                the last byte of a row included (normally 0).
 * output         receives the stream.
 * outputSize     capacity of output in bytes (at most INT32_MAX are used).
 *
 * The code: every byte that starts a run is written as a literal; a run of 2
 * to 257 equal bytes (runs cross row ends) is written as two literals and a
 * count byte holding the run length - 2. So 05 05 05 06 becomes 05 05 01 06.
 *
 * Returns the number of bytes written, or 0 when width or height is 0 (no
 * bytes to code), glyphBits or output is null, or the stream does not fit
 * (an exact fit succeeds). Thread-safe as described at the top; no work area
 * is used. */
ZV_API int32_t ZV_CALL ZVCompressGlyph(uint32_t width, uint32_t height, const void *glyphBits,
                                       void *output, uint32_t outputSize);

/* Expands a rectangle of a BI_RLE8 or BI_RLE4 image into rows laid out by the
 * caller.
 *
 * x, y           the rectangle's left column and top row in image coordinates:
 *                columns from the start of every line, rows from the image's
 *                top row (the stream's last line). Pass values of 0 or more.
 * width, height  the rectangle's size in pixels and rows; 0 writes nothing.
 * imageWidth, imageHeight  the size of the image the stream describes, both
 *                at least 1; x + width must not exceed imageWidth nor
 *                y + height imageHeight.
 * compression    ZV_BI_RLE8 (8 bits per pixel) or ZV_BI_RLE4 (4 bits).
 * rleBits        the stream; its first line is the image's bottom row.
 * rleSize        bytes of rleBits that may be read; 0 means no limit, and the
 *                stream must then reach end of bitmap or the rectangle's top
 *                row: always give the size when it is known.
 * destination    the first byte of the rectangle's top row.
 * destinationPitch  signed byte distance from a destination row to the row
 *                below it: positive for top-down rows, negative for bottom-up
 *                rows (destination then points at the highest-addressed row).
 *
 * Only the rectangle's pixels are written: for 8 bits, column k is byte k of
 * its row; for 4 bits, the high nibble of byte k / 2 for even k and the low
 * nibble for odd k (for an odd width the spare low nibble of a row's last
 * byte may also be written). Pixels the stream passes over without painting
 * them are set to 0; nothing after the rectangle's top row is read.
 *
 * Returns 1 when the stream was expanded to its end (end of bitmap, or the
 * rectangle's top row completed), or 0 when: imageWidth or imageHeight is 0
 * or less; the rectangle is outside the image; compression is neither value;
 * rleBits is null; or the stream ends (rleSize is used up) before its end, a
 * delta or absolute run reaching past it. After a 0, the rows the stream had
 * not reached keep their previous contents. Thread-safe as described at the
 * top; no work area is used. */
ZV_API int32_t ZV_CALL ZVExpandBitsRLE(int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t imageWidth, int32_t imageHeight,
                                       uint32_t compression, const void *rleBits,
                                       uint32_t rleSize, void *destination,
                                       int32_t destinationPitch);

/* Work-area size for a later ZVCompressBitsImage call with the same first
 * nine arguments.
 *
 * compressionType  method << 16 | variant; method 3 to 22.
 * width            the rectangle's width in pixels.
 * bitsPerPixel     read only for method 5.
 * x, y, height, bitmapWidth, bitmapHeight, options  ignored.
 *
 * Returns the size in bytes (the table above), or 0 for a method outside 3
 * to 22 or without an encoder, and when the size would exceed INT32_MAX.
 * Thread-safe. */
ZV_API int32_t ZV_CALL ZVGetCompressBitsBufferSize(uint32_t compressionType, uint32_t x,
                                                   uint32_t y, uint32_t width, uint32_t height,
                                                   int32_t bitmapWidth, int32_t bitmapHeight,
                                                   uint32_t bitsPerPixel, uint32_t options);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVRPAK_H */
