// The program's file of compressed pages (docs/container.md): a header,
// then per page how it was compressed, its palette, the lengths of its
// band streams, the streams themselves and a CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compressed_page.h"

namespace zvtool {

inline constexpr uint8_t kContainerMagic[8] = {0x89, 'Z', 'V', 'R', '\r', '\n', 0x1A, '\n'};
inline constexpr uint16_t kContainerVersion = 1;

std::vector<uint8_t> writeContainer(const std::vector<CompressedPage>& pages);

// Checks the whole file (structure, sizes, checksums, and that every page
// describes a call the library accepts) before returning any page; throws
// ToolError naming `name`, the page and the fault.
std::vector<CompressedPage> readContainer(const std::vector<uint8_t>& bytes, const std::string& name);

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace zvtool
