/* Compiles the interface as C and calls it through the shared library. */
#include <stdio.h>
#include <stdlib.h>

#include "zvrpak.h"

int main(void) {
    unsigned char pixels[4] = {5, 5, 6, 7};
    unsigned char output[16];
    ZVBitmapInfoHeader info = {0};
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0);
    int32_t size;
    void *work;
    int32_t written;
    info.biSize = sizeof info;
    info.biWidth = 4;
    info.biHeight = -1;
    info.biPlanes = 1;
    info.biBitCount = 8;
    /* The returned size goes to malloc below, so it is checked first; a mismatch returns before
       anything is allocated. */
    size = ZVGetCompressBufferSize(type, 0, 0, 4, 1, &info);
    if (size != 830) {
        fprintf(stderr, "work-area size %d\n", (int)size);
        return 1;
    }
    work = malloc((size_t)size);
    /* The result goes to output and its length to written, so the work area can be freed before
       success is judged; zero or less counts as failure. */
    written = ZVCompressImage(type, 0, 0, 4, 1, &info, 0, pixels, output, sizeof output, work);
    free(work);
    if (written <= 0) {
        fprintf(stderr, "compression failed\n");
        return 1;
    }
    printf("C call: %d bytes\n", (int)written);
    return 0;
}
