// libjpeg-turbo as the lossy methods' peer: quality 75 with the library's
// default DCT, grey, 4:4:4 or 4:2:0, into a caller's buffer; and back, for
// the PSNR. Only built when CMake finds libjpeg (ZV_HAVE_JPEG).
#pragma once

#include <cstdint>
#include <vector>

#include "test_page.h"

namespace zv::bench {

enum class JpegKind { Grey, Colour444, Colour420 };

// Compresses `image` (8-bit grey for Grey, B G R otherwise) into `*buffer`
// of `capacity` bytes, which libjpeg replaces with a larger malloc'ed one if
// it does not suffice (free it when it differs from the one passed).
// Returns the compressed size.
unsigned long compressJpeg(const test::Image& image, JpegKind kind, unsigned char** buffer,
                           unsigned long capacity);

// Decodes a stream to rows packed top row first, 1 (grey) or 3 (B G R)
// bytes per pixel.
std::vector<uint8_t> decompressJpeg(const unsigned char* data, unsigned long size, bool grey);

}  // namespace zv::bench
