/*
 * Scores a lossy round trip: colourBytes cuts samples down to three bytes per pixel, and psnr
 * compares two equally long byte arrays.
 */
#include "image_metrics.h"

#include <cmath>
#include <cstddef>

namespace zv::test {

double psnr(const std::vector<uint8_t>& source, const std::vector<uint8_t>& decoded) {
    // Arrays of different or zero length score 0 and never reach the division below.
    if (source.size() != decoded.size() || source.empty()) return 0;
    double squared = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const double d = static_cast<double>(source[i]) - static_cast<double>(decoded[i]);
        squared += d * d;
    }
    if (squared == 0) return 99;
    // Four samples, each off by 1, give 10 * log10(65025), about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(source.size()) / squared);
}

std::vector<uint8_t> colourBytes(const std::vector<uint8_t>& samples, unsigned bytesPerPixel) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() / bytesPerPixel * 3);
    for (size_t i = 0; i + bytesPerPixel <= samples.size(); i += bytesPerPixel)
        out.insert(out.end(), samples.data() + i, samples.data() + i + 3);
    return out;
}

}  // namespace zv::test
