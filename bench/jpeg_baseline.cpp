/*
 * Runs pages through libjpeg one scanline at a time, in either direction. Each call creates and
 * destroys its own codec object, so the two functions share no state; colour stays in B G R order
 * both ways.
 */
#include "jpeg_baseline.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

namespace zv::bench {

unsigned long compressJpeg(const test::Image& image, JpegKind kind, unsigned char** buffer,
                           unsigned long capacity) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned long size = capacity;
    // `size` goes in as the capacity and holds the stream's length only once jpeg_finish_compress
    // has run.
    jpeg_mem_dest(&cinfo, buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = kind == JpegKind::Grey ? 1 : 3;
    cinfo.in_color_space = kind == JpegKind::Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    // Must follow jpeg_set_defaults, which samples luma 2x2 (4:2:0); factors of 1 keep chroma at
    // full resolution.
    if (kind == JpegKind::Colour444)
        for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return size;
}

std::vector<uint8_t> decompressJpeg(const unsigned char* data, unsigned long size, bool grey) {
    jpeg_decompress_struct dinfo;
    jpeg_error_mgr error;
    dinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, data, size);
    jpeg_read_header(&dinfo, TRUE);
    // Has to sit between jpeg_read_header, which sets a default here, and jpeg_start_decompress,
    // which uses it.
    dinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&dinfo);
    // No padding: a row of 5 colour pixels takes 15 bytes.
    const size_t rowBytes = size_t{dinfo.output_width} * (grey ? 1 : 3);
    std::vector<uint8_t> pixels(rowBytes * dinfo.output_height);
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = pixels.data() + size_t{dinfo.output_scanline} * rowBytes;
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    return pixels;
}

}  // namespace zv::bench
