// Compresses the built-in 8-bit A4 test page with method 10, decodes it back
// and reports sizes, ratio, speed and whether the round trip is exact.
#include <chrono>
#include <cstdio>
#include <vector>

#include "decode/method10_decoder.h"
#include "test_page.h"
#include "zvrpak.h"

// Runs one page through compression, decoding and a sample-by-sample comparison, with the byte
// count from the compressor telling the decoder how much to read. The exit code is 0 only when
// every expected sample matches; a failed compression, a decode error or the first mismatch
// returns 1.
int main() {
    using namespace zv;
    const testing::Image page = testing::makeTestPage(8);
    const ZVBitmapInfoHeader info = testing::infoHeaderFor(page, false);
    const uint32_t type = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, page.width, page.height, &info)));
    // Two bytes per 8-bit pixel leaves room for a result larger than the input. Widening to size_t
    // first keeps the product out of 32-bit arithmetic.
    std::vector<uint8_t> output(size_t{page.width} * page.height * 2);

    const int repeats = 5;
    int32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each pass writes to the same buffer, so the size and data used below come from the last one.
    for (int i = 0; i < repeats; ++i) {
        written = ZVCompressImage(type, 0, 0, page.width, page.height, &info, 0, page.bits.data(), output.data(),
                                  static_cast<uint32_t>(output.size()), work.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    const size_t input = size_t{page.width} * page.height;
    std::printf("method 10 on the %ux%u 8-bit test page\n", page.width, page.height);
    // This must precede the ratio, which divides by written, and the cast to size_t, which would
    // turn a negative result into a huge length.
    if (written <= 0) {
        std::printf("compression failed\n");
        return 1;
    }
    std::printf("input  %zu bytes\noutput %d bytes\nratio  %.2f : 1\nspeed  %.0f MB/s\n", input, written,
                static_cast<double>(input) / written, input / seconds / 1e6);

    const auto decoded = decode::decodeMethod10(output.data(), static_cast<size_t>(written), page.width, page.height);
    if (!decoded.ok()) {
        std::printf("decode failed: %s\n", decode::describe(decoded.error));
        return 1;
    }
    const std::vector<uint8_t> expected = testing::cropSamples(page, 0, 0, page.width, page.height);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (decoded.data[i] != expected[i]) {
            // Samples run row by row: at width 100, index 250 is x 50, y 2.
            std::printf("first mismatch at pixel %zu (x %zu, y %zu): %u != %u\n", i, i % page.width, i / page.width,
                        decoded.data[i], expected[i]);
            return 1;
        }
    }
    std::printf("round trip OK\n");
    return 0;
}
