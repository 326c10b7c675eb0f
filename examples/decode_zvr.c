/* decode_zvr: decodes a file written by compress_bmp with the public decoder
 * and writes the pixels as a top-down BMP file. 1-, 4- and 8-bit images get
 * a grey palette: the palette is not part of the stream.
 *
 *   decode_zvr INPUT.zvr OUTPUT.bmp */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvrpak_decode.h"

static uint32_t get32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

/* usage fragment: begin */
/* Decodes a stream of compressionType `type` into `height` rows `pitch`
 * bytes apart, top row first. Returns the rows (the caller frees them), or
 * NULL after saying why. */
static unsigned char *decodeImage(uint32_t type, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                  const unsigned char *stream, size_t streamSize, size_t pitch) {
    const size_t size = ZVGetDecodedImageSize(type, width, height, bitsPerPixel, pitch);
    unsigned char *rows = size > 0 ? calloc(height, pitch) : NULL;
    ZVDecodeInfo info;
    ZVDecodeStatus status;

    if (rows == NULL) {
        fprintf(stderr, size > 0 ? "out of memory\n" : "no decoder for these dimensions\n");
        return NULL;
    }
    status = ZVDecodeImage(type, width, height, bitsPerPixel, 0, stream, streamSize, rows, size, pitch, &info);
    if (status != ZV_DECODE_OK) {
        fprintf(stderr, "%s at stream byte %lu\n", ZVDecodeStatusText(status), (unsigned long)info.errorOffset);
        free(rows);
        return NULL;
    }
    return rows;
}
/* usage fragment: end */

int main(int argc, char **argv) {
    unsigned char head[24], bmp[54 + 256 * 4] = {0}; /* BMP headers and palette */
    unsigned char *stream, *pixels;
    uint32_t type, width, height, bitsPerPixel, streamSize;
    size_t pitch, imageSize, colours, i;
    FILE *f;

    if (argc != 3) return fprintf(stderr, "usage: decode_zvr INPUT.zvr OUTPUT.bmp\n"), 2;
    if ((f = fopen(argv[1], "rb")) == NULL) return perror(argv[1]), 1;
    if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "ZVR1", 4) != 0) {
        fprintf(stderr, "%s: not a file of compress_bmp\n", argv[1]);
        return 1;
    }
    type = get32(head + 4), width = get32(head + 8), height = get32(head + 12);
    bitsPerPixel = get32(head + 16), streamSize = get32(head + 20);
    if (streamSize > 0x40000000u || (stream = malloc((size_t)streamSize + 1)) == NULL)
        return fprintf(stderr, "%s: stream too large\n", argv[1]), 1;
    streamSize = (uint32_t)fread(stream, 1, streamSize, f); /* a cut file decodes as truncated */
    fclose(f);

    pitch = ((size_t)width * bitsPerPixel + 31) / 32 * 4; /* BMP rows are whole 32-bit words */
    if ((pixels = decodeImage(type, width, height, bitsPerPixel, stream, streamSize, pitch)) == NULL) return 1;
    imageSize = pitch * height; /* with the last row's padding, as the BMP stores it */

    colours = bitsPerPixel <= 8 ? (size_t)1 << bitsPerPixel : 0;
    bmp[0] = 'B', bmp[1] = 'M';
    put32(bmp + 2, (uint32_t)(54 + colours * 4 + imageSize));
    put32(bmp + 10, (uint32_t)(54 + colours * 4));
    put32(bmp + 14, 40), put32(bmp + 18, width), put32(bmp + 22, 0u - height); /* negative: top row first */
    bmp[26] = 1, bmp[28] = (unsigned char)bitsPerPixel;
    put32(bmp + 34, (uint32_t)imageSize);
    for (i = 0; i < colours; ++i)
        memset(bmp + 54 + 4 * i, (int)(i * 255 / (colours - 1)), 3);
    if ((f = fopen(argv[2], "wb")) == NULL || fwrite(bmp, 1, 54 + colours * 4, f) != 54 + colours * 4 ||
        fwrite(pixels, 1, imageSize, f) != imageSize || fclose(f) != 0)
        return perror(argv[2]), 1;
    printf("%lu stream bytes -> %lu x %lu pixels of %lu bits\n", (unsigned long)streamSize, (unsigned long)width,
           (unsigned long)height, (unsigned long)bitsPerPixel);
    free(pixels);
    free(stream);
    return 0;
}
