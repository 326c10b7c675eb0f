// Fidelity of a lossy reconstruction.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::test {

// Peak signal-to-noise ratio in dB of `decoded` against `source` (same
// length, 8-bit samples); 99 when they are equal.
double psnr(const std::vector<uint8_t>& source, const std::vector<uint8_t>& decoded);

// The first three bytes of every pixel of `samples` (`bytesPerPixel` 3 or 4).
std::vector<uint8_t> colourBytes(const std::vector<uint8_t>& samples, unsigned bytesPerPixel);

}  // namespace zv::test
