/* compress_bmp: compresses the pixels of an uncompressed BMP file with one
 * method of the library and writes the stream to a file.
 *
 *   compress_bmp INPUT.bmp METHOD[.VARIANT] OUTPUT.zvr
 *
 * OUTPUT.zvr is "ZVR1", then compressionType, width, height, bitsPerPixel and
 * the stream's length as little-endian 32-bit numbers, then the stream. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvrpak.h"
#include "zvrpak_bound.h"

/* usage fragment: begin */
/* Compresses a whole bitmap, given by its header and pixels as a BMP file
 * holds them, with one method. Returns the stream's length and sets *stream
 * to a buffer the caller frees, or returns 0. */
static int32_t compressBitmap(uint32_t method, uint32_t variant, const ZVBitmapInfoHeader *info,
                              const void *pixels, unsigned char **stream) {
    const uint32_t type = ZV_COMPRESSION_TYPE(method, variant);
    const uint32_t width = (uint32_t)info->biWidth;
    const uint32_t height = info->biHeight < 0 ? 0u - (uint32_t)info->biHeight : (uint32_t)info->biHeight;
    /* An output buffer of this size never runs out of room, so a 0 from
     * ZVCompressImage means the arguments are invalid: no retry loop. */
    const uint32_t capacity = ZVMaxCompressedSize(type, width, height, info->biBitCount);
    const int32_t workSize = ZVGetCompressBufferSize(type, 0, 0, width, height, info);
    void *work = malloc(workSize > 0 ? (size_t)workSize : 1);
    int32_t written = 0;

    *stream = malloc(capacity > 0 ? capacity : 1);
    if (capacity > 0 && workSize > 0 && work != NULL && *stream != NULL)
        written = ZVCompressImage(type, 0, 0, width, height, info, 0, pixels, *stream, capacity, work);
    free(work);
    return written;
}
/* usage fragment: end */

static unsigned char *readFile(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long length = -1;
    if (f != NULL && fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)length + 1)) != NULL && fread(data, 1, (size_t)length, f) == (size_t)length) {
        *size = (size_t)length;
    } else {
        free(data);
        data = NULL;
    }
    if (f != NULL) fclose(f);
    return data;
}

static uint32_t get32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

int main(int argc, char **argv) {
    unsigned method = 0, variant = 0;
    size_t size = 0, pixelOffset, pitch, rows;
    unsigned char *file, *stream = NULL, header[24];
    ZVBitmapInfoHeader info;
    int32_t written;
    FILE *f;

    if (argc != 4 || sscanf(argv[2], "%u.%u", &method, &variant) < 1) {
        fprintf(stderr, "usage: compress_bmp INPUT.bmp METHOD[.VARIANT] OUTPUT.zvr\n");
        return 2;
    }
    if ((file = readFile(argv[1], &size)) == NULL) return perror(argv[1]), 1;
    if (size < 54 || file[0] != 'B' || file[1] != 'M' || get32(file + 14) < 40) {
        fprintf(stderr, "%s: not a BMP file\n", argv[1]);
        return 1;
    }
    memcpy(&info, file + 14, sizeof info); /* little-endian fields, as on this host */
    pixelOffset = get32(file + 10);
    pitch = ((size_t)(info.biWidth > 0 ? info.biWidth : 0) * info.biBitCount + 31) / 32 * 4;
    rows = info.biHeight < 0 ? 0u - (uint32_t)info.biHeight : (uint32_t)info.biHeight;
    if (info.biCompression != ZV_BI_RGB || pitch == 0 || pixelOffset > size || (size - pixelOffset) / pitch < rows) {
        fprintf(stderr, "%s: not an uncompressed bitmap whose pixels are all in the file\n", argv[1]);
        return 1;
    }

    written = compressBitmap(method, variant, &info, file + pixelOffset, &stream);
    if (written <= 0) {
        fprintf(stderr, "method %u.%u does not take this bitmap of %u bits\n", method, variant, info.biBitCount);
        return 1;
    }
    memcpy(header, "ZVR1", 4);
    put32(header + 4, ZV_COMPRESSION_TYPE(method, variant));
    put32(header + 8, (uint32_t)info.biWidth), put32(header + 12, (uint32_t)rows);
    put32(header + 16, info.biBitCount), put32(header + 20, (uint32_t)written);
    if ((f = fopen(argv[3], "wb")) == NULL || fwrite(header, 1, sizeof header, f) != sizeof header ||
        fwrite(stream, 1, (size_t)written, f) != (size_t)written || fclose(f) != 0)
        return perror(argv[3]), 1;
    printf("%lu bytes of pixels -> %ld bytes\n", (unsigned long)(pitch * rows), (long)written);
    free(stream);
    free(file);
    return 0;
}
