// A photograph-like full page, painted deterministically (no photograph can
// be fetched here): see synthetic_photo.cpp for what is in the picture and
// why its statistics resemble a photograph's.
#pragma once

#include <cstdint>
#include <vector>

namespace zv::bench {

// width x height pixels, R G B bytes, rows packed, top row first.
std::vector<uint8_t> makeSyntheticPhoto(uint32_t width, uint32_t height);

}  // namespace zv::bench
