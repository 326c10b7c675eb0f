/* zvrpak_bound.h - worst-case output sizes of the zvrpak compressors.
 *
 * Header only: these are static inline functions, not exports of the
 * library, so any caller can size its output buffer once per rectangle.
 *
 * A bound of N means that a compression call on any image of that method,
 * variant, size and depth, given outputSize = N, never fails for lack of
 * room: N already includes the spare byte that the capacity rule of some
 * methods needs (see zvrpak.h). A call that still returns 0 with such a
 * buffer had invalid arguments.
 *
 * Worst cases, per method (R = bytes of a row, (width * bitsPerPixel + 7) / 8):
 *   3           1.5 bytes per row byte (pairs of equal bytes)
 *   4           per row R + ceil(R / 8) + 1 (literal groups, end-of-row byte)
 *   5           10 bits per row byte (literal codes), + 1
 *   10          12 bits per pixel (the longest code), + 1
 *   11          17 codes of 12 bits per 4 x 4 block, + 1
 *   20          every plane record raw: 3 bytes per pixel and 30 per band of
 *               4 rows, + 1
 *   21, 22      17 codes of 12 bits per block and an 8-byte header per band, + 1
 *   240, 8 bpp  per row (8 * width + 6) / 5 + 2 (3-pixel absolute runs between
 *               2-pixel runs), + 1
 *   240, 4 bpp  per row width + 3, + 1
 */
#ifndef ZVRPAK_BOUND_H
#define ZVRPAK_BOUND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Products saturate here, far enough above INT32_MAX that the divisions
 * and sums below keep a saturated value out of range. */
#define ZV_BOUND_SATURATED 0x4000000000000000ull

static inline uint64_t zvBoundProduct(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > ZV_BOUND_SATURATED / b ? ZV_BOUND_SATURATED : a * b;
}

/* The largest stream ZVCompressImage or ZVCompressBitsImage can write for a
 * width x height rectangle of bitsPerPixel bits with compressionType
 * (method << 16 | variant), plus the spare byte the method's capacity rule
 * needs: an outputSize that never fails for lack of room.
 *
 * Returns 0 when the call cannot succeed whatever the buffer: width or height
 * 0, a method without an encoder, a depth the method does not accept, method
 * 5 with rows of fewer than 3 bytes, method 22 with a variant above 2; and
 * when the bound exceeds INT32_MAX, the most one call can write (split such a
 * rectangle into bands of fewer rows). The bound does not depend on options,
 * on mirroring or on the entry point. Thread-safe; no side effects. */
static inline uint32_t ZVMaxCompressedSize(uint32_t compressionType, uint32_t width, uint32_t height,
                                           uint32_t bitsPerPixel) {
    const uint32_t method = compressionType >> 16, variant = compressionType & 0xFFFFu;
    const uint64_t w = width, h = height;
    const uint64_t rowBytes = (w * bitsPerPixel + 7) / 8;
    uint64_t bound = 0;
    if (width == 0 || height == 0) return 0;
    switch (method) {
        case 3: {
            if (bitsPerPixel != 1) return 0;
            const uint64_t bytes = zvBoundProduct(rowBytes, h);
            bound = bytes + bytes / 2;
            break;
        }
        case 4:
            if (bitsPerPixel != 1) return 0;
            bound = zvBoundProduct(rowBytes + (rowBytes + 7) / 8 + 1, h);
            break;
        case 5:
            if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || rowBytes < 3) return 0;
            bound = zvBoundProduct(zvBoundProduct(rowBytes, h), 10) / 8 + 1;
            break;
        case 10:
            if (bitsPerPixel != 8) return 0;
            bound = zvBoundProduct(zvBoundProduct(w, h), 12) / 8 + 1;
            break;
        case 11: {
            if (bitsPerPixel != 8) return 0;
            const uint64_t blocks = zvBoundProduct((w + 3) / 4, (h + 3) / 4);
            bound = (zvBoundProduct(blocks, 17 * 12) + 7) / 8 + 1;
            break;
        }
        case 20:
            if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
            bound = zvBoundProduct(zvBoundProduct(w, h), 3) + 30 * ((h + 3) / 4) + 1;
            break;
        case 21: {
            if (bitsPerPixel != 24 && bitsPerPixel != 32) return 0;
            const uint64_t band = 8 + (zvBoundProduct((w + 3) / 4, 3 * 17 * 12) + 7) / 8;
            bound = zvBoundProduct(band, (h + 3) / 4) + 1;
            break;
        }
        case 22: {
            if ((bitsPerPixel != 24 && bitsPerPixel != 32) || variant > 2) return 0;
            const uint64_t band = 8 + (zvBoundProduct((w + 7) / 8, 6 * 17 * 12) + 7) / 8;
            bound = zvBoundProduct(band, (h + 7) / 8) + 1;
            break;
        }
        case 240:
            if (bitsPerPixel == 8) {
                bound = zvBoundProduct((8 * w + 6) / 5 + 2, h) + 1;
            } else if (bitsPerPixel == 4) {
                bound = zvBoundProduct(w + 3, h) + 1;
            } else {
                return 0;
            }
            break;
        default: return 0;
    }
    return bound <= 0x7FFFFFFFu ? (uint32_t)bound : 0;
}

/* The largest stream ZVCompressGlyph can write for a width x height glyph:
 * 1.5 bytes per glyph byte; an exact fit succeeds, so no spare byte. Returns
 * 0 for a glyph of no bytes and when the bound exceeds INT32_MAX.
 * Thread-safe; no side effects. */
static inline uint32_t ZVMaxCompressedGlyphSize(uint32_t width, uint32_t height) {
    const uint64_t bytes = zvBoundProduct(((uint64_t)width + 7) / 8, height);
    const uint64_t bound = bytes + bytes / 2;
    return bound <= 0x7FFFFFFFu ? (uint32_t)bound : 0;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVRPAK_BOUND_H */
