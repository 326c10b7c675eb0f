/* Compresses a small 8-bit gradient with method 10 into a buffer sized by
 * ZVMaxCompressedSize and decodes it back with the public decoder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvrpak.h"
#include "zvrpak_bound.h"
#include "zvrpak_decode.h"

/* Every failure returns 1 and 0 is returned only when the decoded pixels equal the source, so the
   exit status alone carries the result. */
int main(void) {
    enum { kWidth = 40, kHeight = 6 };
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0);
    unsigned char pixels[kHeight][kWidth], decoded[kHeight][kWidth];
    unsigned char output[1024];
    uint32_t capacity = ZVMaxCompressedSize(type, kWidth, kHeight, 8);
    /* Asked with the same type, sizes and depth as the compress call below; change them together,
       or the work area may not fit that call. */
    int32_t workSize = ZVGetCompressBitsBufferSize(type, 0, 0, kWidth, kHeight, kWidth, kHeight, 8, 0);
    void *work = malloc((size_t)workSize);
    int32_t written;
    ZVDecodeInfo info;
    ZVDecodeStatus status;
    int x, y;

    /* The largest value is 39 * 6 + 5 = 239, so no pixel wraps around in its byte. */
    for (y = 0; y < kHeight; ++y)
        for (x = 0; x < kWidth; ++x) pixels[y][x] = (unsigned char)(x * 6 + y);
    if (work == NULL || capacity == 0 || capacity > sizeof output) return 1;
    written = ZVCompressBitsImage(type, 0, 0, kWidth, kHeight, kWidth, kHeight, 8, 0, pixels, kWidth, output,
                                  capacity, work);
    free(work);
    if (written <= 0) {
        fprintf(stderr, "compression failed\n");
        return 1;
    }
    /* The decoder gets the length actually written, not the capacity, since the rest of the output
       array is uninitialised. */
    status = ZVDecodeImage(type, kWidth, kHeight, 8, 0, output, (size_t)written, decoded, sizeof decoded, 0, &info);
    if (status != ZV_DECODE_OK || memcmp(pixels, decoded, sizeof pixels) != 0) {
        fprintf(stderr, "decoding failed: %s\n", ZVDecodeStatusText(status));
        return 1;
    }
    printf("%d x %d pixels in %d bytes, decoded exactly\n", kWidth, kHeight, (int)written);
    return 0;
}
