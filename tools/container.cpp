// Container layout, all numbers little-endian:
//
//   file header, 16 bytes
//     0  magic 89 5A 56 52 0D 0A 1A 0A ("\x89ZVR\r\n\x1A\n")
//     8  u16 format version (1)
//    10  u16 flags (0)
//    12  u32 page count
//   then per page:
//     0  u16 method           2  u16 variant          4  u32 options
//     8  u32 width           12  u32 height          16  u8 bits per pixel
//    17  u8 flags (bit 0: rows mirrored)             18  u8 colour model
//    19  u8 0                20  u16 palette entries  22  u16 0
//    24  u32 rows per band   28  u32 band count
//    32  palette entries x 4 bytes (blue, green, red, 0)
//        band count x u32 stream lengths
//        the band streams, top band first
//        u32 CRC-32 of the page from its byte 0 to the end of its streams
#include "container.h"

#include <array>
#include <cstring>

#include "little_endian_fields.h"
#include "methods.h"
#include "tool_error.h"

namespace zvtool {
namespace {

constexpr size_t kFileHeaderSize = 16;
constexpr size_t kPageHeaderSize = 32;
constexpr uint8_t kMirroredFlag = 0x01;

}  // namespace

// The complements on entry and exit cancel between calls, so a result can be passed back as crc to
// continue: the CRC of a followed by b is crc32(b, n, crc32(a, m)). With size 0 the given crc
// comes back unchanged.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    // Built once, on the first call; C++ makes this initialisation safe when several threads
    // arrive together.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Works from the low bit up with the reflected polynomial. For i = 128, seven shifts
            // bring c to 1 and the eighth gives 0xEDB88320, which becomes t[128].
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends fields in exactly the order readContainer takes them, so a change here needs the same
// change there and a new version number. An empty list yields a bare 16-byte header, which
// readContainer refuses.
std::vector<uint8_t> writeContainer(const std::vector<CompressedPage>& pages) {
    std::vector<uint8_t> out(kContainerMagic, kContainerMagic + 8);
    put16(out, kContainerVersion);
    put16(out, 0);
    put32(out, static_cast<uint32_t>(pages.size()));
    for (const CompressedPage& page : pages) {
        // Kept as an offset, since a pointer would dangle when the vector grows.
        const size_t start = out.size();
        put16(out, page.method);
        put16(out, page.variant);
        put32(out, page.options);
        put32(out, page.width);
        put32(out, page.height);
        out.push_back(static_cast<uint8_t>(page.bitsPerPixel));
        out.push_back(page.mirrored ? kMirroredFlag : 0);
        out.push_back(static_cast<uint8_t>(page.colour));
        out.push_back(0);
        put16(out, static_cast<uint32_t>(page.palette.size()));
        put16(out, 0);
        put32(out, page.bandRows);
        put32(out, static_cast<uint32_t>(page.bands.size()));
        // The mask clears the reserved fourth byte: 0x00112233 is stored as 33 22 11 00.
        for (uint32_t c : page.palette) put32(out, c & 0xFFFFFF);
        // All lengths come before the first stream, so a reader can check their sum against the
        // file before copying anything.
        for (const auto& band : page.bands) put32(out, static_cast<uint32_t>(band.size()));
        for (const auto& band : page.bands) out.insert(out.end(), band.begin(), band.end());
        // The checksum is computed before its own four bytes are appended. It covers the page's
        // header, palette, lengths and streams, but not the file header.
        put32(out, crc32(out.data() + start, out.size() - start));
    }
    return out;
}

// Moves one offset, at, through the file and compares the remaining size before each read. One bad
// page rejects the whole file, as the pages are returned only after the last check has passed.
std::vector<CompressedPage> readContainer(const std::vector<uint8_t>& bytes, const std::string& name) {
    // This always throws, and the code after each check relies on it: there is no return after a
    // failure.
    const auto fail = [&](const std::string& what) -> void { throw ToolError(name + ": " + what); };
    // The magic is tested before the full header length, so a short file of another kind is called
    // foreign, not truncated.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kContainerMagic, 8) != 0) fail("not a zvrpak container");
    if (bytes.size() < kFileHeaderSize) fail("truncated container: the file header is cut short");
    const uint32_t version = get16(&bytes[8]);
    if (version != kContainerVersion)
        fail("container format version " + std::to_string(version) + " (this program reads version " +
             std::to_string(kContainerVersion) + ")");
    if (get16(&bytes[10]) != 0) fail("corrupt container: unknown header flags");
    // The count is held against the file size before the loop. In a 100-byte file 84 bytes follow
    // the header, room for 84 / 36 = 2 pages, so a count of 3 is refused.
    const uint32_t count = get32(&bytes[12]);
    if (count == 0) fail("corrupt container: no pages");
    // Each page takes at least its header and checksum.
    if (count > (bytes.size() - kFileHeaderSize) / (kPageHeaderSize + 4))
        fail("truncated container: " + std::to_string(count) + " pages announced in " + std::to_string(bytes.size()) + " bytes");

    std::vector<CompressedPage> pages;
    size_t at = kFileHeaderSize;
    for (uint32_t n = 1; n <= count; ++n) {
        const std::string where = "page " + std::to_string(n) + ": ";
        const auto pageFail = [&](const std::string& what) { fail(where + what); };
        const size_t start = at;
        // Cannot wrap, because at never passes the end: every step forward is checked first.
        const size_t left = bytes.size() - at;
        if (left < kPageHeaderSize) pageFail("truncated container: the page header is cut short");
        const uint8_t* h = &bytes[at];
        CompressedPage page;
        page.method = static_cast<uint16_t>(get16(h));
        page.variant = static_cast<uint16_t>(get16(h + 2));
        page.options = get32(h + 4);
        page.width = get32(h + 8);
        page.height = get32(h + 12);
        page.bitsPerPixel = h[16];
        const uint8_t flags = h[17];
        page.mirrored = flags & kMirroredFlag;
        const uint32_t paletteEntries = get16(h + 20);
        page.bandRows = get32(h + 24);
        const uint32_t bandCount = get32(h + 28);
        // From here at points to the palette, while h still points to the header for the remaining
        // field checks.
        at += kPageHeaderSize;

        // Structure first, so that the sizes below can be trusted.
        if ((flags & ~kMirroredFlag) != 0 || h[19] != 0 || get16(h + 22) != 0) pageFail("corrupt container: unknown flags");
        if (h[18] > static_cast<uint8_t>(Colour::bgra)) pageFail("corrupt container: unknown colour model " + std::to_string(h[18]));
        page.colour = static_cast<Colour>(h[18]);
        if (page.width == 0 || page.height == 0) pageFail("corrupt container: empty page");
        // Zero rows per band must be caught first, since bandCount() divides by it. A page of 100
        // rows in bands of 32 needs (100 + 31) / 32 = 4 bands.
        if (page.bandRows == 0 || bandCount != page.bandCount())
            pageFail("corrupt container: " + std::to_string(bandCount) + " bands of " + std::to_string(page.bandRows) +
                     " rows do not cover " + std::to_string(page.height) + " rows");
        // Computed in 64 bits: 0x40000000 bands of 4 bytes would wrap to 0 in 32 bits and pass the
        // size test.
        const uint64_t tableBytes = uint64_t{paletteEntries} * 4 + uint64_t{bandCount} * 4;
        if (tableBytes > bytes.size() - at) pageFail("truncated container: the band table is cut short");
        for (uint32_t i = 0; i < paletteEntries; ++i, at += 4) page.palette.push_back(get32(&bytes[at]) & 0xFFFFFF);
        // Allocated only once the table is known to fit in the file, so a corrupt count cannot
        // demand a huge vector.
        std::vector<uint32_t> lengths(bandCount);
        // A 64-bit sum, as two lengths of 0x80000000 would add up to 0 in 32 bits.
        uint64_t total = 0;
        for (uint32_t& length : lengths) {
            length = get32(&bytes[at]);
            total += length;
            at += 4;
        }
        // The extra 4 bytes are the checksum, so the read after the streams is covered too.
        if (total + 4 > bytes.size() - at)
            pageFail("truncated container: the streams need " + std::to_string(total + 4) + " bytes, " +
                     std::to_string(bytes.size() - at) + " are left");
        for (uint32_t length : lengths) {
            page.bands.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + length));
            at += length;
        }
        const uint32_t stored = get32(&bytes[at]);
        // Here at stands on the stored checksum, so at - start is the same range that
        // writeContainer summed.
        if (crc32(&bytes[start], at - start) != stored) pageFail("corrupt container: checksum mismatch");
        at += 4;

        // Then the meaning: a call the library accepts.
        const MethodInfo* method = findMethod(page.method);
        // The page now matches its checksum, so an unknown method or variant points to a page this
        // program does not support rather than to damage.
        if (!method) pageFail("unknown method " + std::to_string(page.method));
        if (!acceptsDepth(*method, page.bitsPerPixel))
            pageFail("method " + std::to_string(page.method) + " does not take " + std::to_string(page.bitsPerPixel) +
                     "-bit pages");
        // Rows are rounded up to whole bytes: 17 one-bit pixels count as 3 bytes, 16 as only 2.
        if (page.method == 5 && (uint64_t{page.width} * page.bitsPerPixel + 7) / 8 < 3)
            pageFail("method 5 takes rows of at least 3 bytes");
        if (page.variant > method->maxVariant) pageFail("method " + std::to_string(page.method) + " has no variant " +
                                                        std::to_string(page.variant));
        if (!colourFits(page.colour, page.bitsPerPixel)) pageFail("corrupt container: colour model does not fit the depth");
        if (page.mirrored && !method->mirrors) pageFail("method " + std::to_string(page.method) + " does not mirror rows");
        // A palette must be present exactly when the colour model calls for one. Its size is
        // limited by the depth, 16 entries at 4 bits, and capping the depth at 8 keeps the limit
        // at 256 and the shift in range.
        if ((page.colour == Colour::palette) != (paletteEntries > 0) || paletteEntries > (1u << std::min(page.bitsPerPixel, 8u)))
            pageFail("corrupt container: palette of " + std::to_string(paletteEntries) + " entries");
        // Width and height come from the file, so a few bytes of stream could announce an enormous
        // page; the limit applies to the unpacked size.
        if (dibPitch(page.width, page.bitsPerPixel) * page.height > kMaxPixelBytes) pageFail("page too large");
        pages.push_back(std::move(page));
    }
    // The last checksum must end the file exactly.
    if (at != bytes.size()) fail("corrupt container: " + std::to_string(bytes.size() - at) + " bytes after the last page");
    return pages;
}

}  // namespace zvtool
