// The tests' own reading of the container layout of docs/container.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::programtest {

struct ContainerPage {
    uint32_t method = 0, variant = 0, options = 0, width = 0, height = 0, bitsPerPixel = 0, flags = 0, colour = 0;
    uint32_t bandRows = 0;
    std::vector<uint32_t> palette;
    std::vector<std::vector<uint8_t>> bands;
    size_t streamOffset = 0;  // in the file, of the first band's first byte
    size_t checksumOffset = 0;
    size_t start = 0;
};

// False when the file does not follow the layout or a checksum is wrong.
bool parseContainer(const std::vector<uint8_t>& file, std::vector<ContainerPage>& pages);

uint32_t crc32Of(const uint8_t* data, size_t size);

}  // namespace zv::programtest
