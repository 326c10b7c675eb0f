/* zvrpak.h - raster compression library for page printers.
 *
 * Compresses rectangles of 1-, 4-, 8-, 24- and 32-bit bitmaps with nine
 * numbered methods, compresses 1-bit font glyphs, and expands BI_RLE8 and
 * BI_RLE4 bitmaps. Plain C interface, usable from C and C++.
 *
 * Every function returns a signed 32-bit integer; 0 always means failure.
 * The caller owns every buffer: query the work-area size, allocate it, then
 * compress. The library keeps no state, allocates nothing and does no I/O.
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

/* Same fields, widths and order as the Windows BITMAPINFOHEADER, so a
 * Windows caller can pass the address of its own header. */
typedef struct ZVBitmapInfoHeader {
    uint32_t biSize;
    int32_t  biWidth;
    int32_t  biHeight;      /* > 0: bottom-up rows, < 0: top-down rows */
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; /* ZV_BI_RLE8 or ZV_BI_RLE4 for the expander */
    uint32_t biSizeImage;   /* bytes of RLE data for the expander */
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

ZV_API int32_t ZV_CALL ZVGetCompressBufferSize(uint32_t compressionType, uint32_t x, uint32_t y,
                                               uint32_t width, uint32_t height,
                                               const ZVBitmapInfoHeader *bitmapInfo);
ZV_API int32_t ZV_CALL ZVCompressImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                       uint32_t width, uint32_t height,
                                       const ZVBitmapInfoHeader *bitmapInfo, uint32_t options,
                                       const void *bits, void *output, uint32_t outputSize,
                                       void *workArea);
ZV_API int32_t ZV_CALL ZVExpandRLE(const ZVBitmapInfoHeader *bitmapInfo, const void *rleBits,
                                   void *destination);
ZV_API int32_t ZV_CALL ZVCompressBitsImage(uint32_t compressionType, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height, int32_t bitmapWidth,
                                           int32_t bitmapHeight, uint32_t bitsPerPixel,
                                           uint32_t options, const void *bits, int32_t pitch,
                                           void *output, uint32_t outputSize, void *workArea);
ZV_API int32_t ZV_CALL ZVCompressGlyph(uint32_t width, uint32_t height, const void *glyphBits,
                                       void *output, uint32_t outputSize);
ZV_API int32_t ZV_CALL ZVExpandBitsRLE(int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t imageWidth, int32_t imageHeight,
                                       uint32_t compression, const void *rleBits,
                                       uint32_t rleSize, void *destination,
                                       int32_t destinationPitch);
ZV_API int32_t ZV_CALL ZVGetCompressBitsBufferSize(uint32_t compressionType, uint32_t x,
                                                   uint32_t y, uint32_t width, uint32_t height,
                                                   int32_t bitmapWidth, int32_t bitmapHeight,
                                                   uint32_t bitsPerPixel, uint32_t options);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVRPAK_H */
