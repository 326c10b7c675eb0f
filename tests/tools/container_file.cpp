/*
 * Walks a container held in memory from its 16-byte header through each page, and succeeds only if
 * the last page ends exactly at the end of the bytes. One offset moves over a page's 32-byte
 * header, palette, band lengths and streams, with le reading the fields on the way. crc32Of then
 * checks everything from the page's start up to its stored checksum.
 */
#include "container_file.h"

#include <cstring>

namespace zv::programtest {
namespace {

// Little-endian: starts from the highest byte, so bytes 34 12 give 0x12 and then 0x1234. The
// caller checks beforehand that the bytes are there.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

}  // namespace

uint32_t crc32Of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set, else zero, so the polynomial
        // goes in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

bool parseContainer(const std::vector<uint8_t>& b, std::vector<ContainerPage>& pages) {
    static const uint8_t magic[8] = {0x89, 'Z', 'V', 'R', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 16 || std::memcmp(b.data(), magic, 8) != 0 || le(b, 8, 2) != 1) return false;
    const uint32_t count = le(b, 12, 4);
    size_t at = 16;
    // Cleared only once the file header holds; a later failure leaves the pages read before it in
    // the list.
    pages.clear();
    for (uint32_t n = 0; n < count; ++n) {
        if (b.size() - at < 32) return false;
        ContainerPage p;
        p.start = at;
        p.method = le(b, at, 2), p.variant = le(b, at + 2, 2), p.options = le(b, at + 4, 4);
        p.width = le(b, at + 8, 4), p.height = le(b, at + 12, 4), p.bitsPerPixel = b[at + 16];
        p.flags = b[at + 17], p.colour = b[at + 18];
        const uint32_t paletteEntries = le(b, at + 20, 2);
        p.bandRows = le(b, at + 24, 4);
        const uint32_t bands = le(b, at + 28, 4);
        at += 32;
        if (b.size() - at < 4ull * (paletteEntries + bands)) return false;
        for (uint32_t i = 0; i < paletteEntries; ++i, at += 4) p.palette.push_back(le(b, at, 4));
        std::vector<uint32_t> lengths;
        for (uint32_t i = 0; i < bands; ++i, at += 4) lengths.push_back(le(b, at, 4));
        p.streamOffset = at;
        for (uint32_t length : lengths) {
            if (b.size() - at < length) return false;
            p.bands.emplace_back(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + length));
            at += length;
        }
        if (b.size() - at < 4 || crc32Of(&b[p.start], at - p.start) != le(b, at, 4)) return false;
        p.checksumOffset = at;
        at += 4;
        pages.push_back(std::move(p));
    }
    return at == b.size();
}

}  // namespace zv::programtest
