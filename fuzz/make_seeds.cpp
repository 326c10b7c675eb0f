// Writes the seed corpus of every fuzz target: real calls on the standard
// test page at small sizes, the streams the library makes of them, and the
// cases that once broke a contract. Each seed is in its target's input
// layout (fuzz_input.h and the top of each target).
//
//   zvrpak_fuzz_seeds DIRECTORY    writes DIRECTORY/<target>/<name>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compress_request.h"
#include "fuzz_input.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path root;

void save(const char* target, const std::string& name, const FuzzWriter& seed) {
    const fs::path dir = root / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data().data()), static_cast<std::streamsize>(seed.data().size()));
}

std::string nameOf(const char* prefix, uint32_t method, uint32_t depth, uint32_t width, uint32_t height) {
    return std::string(prefix) + "-m" + std::to_string(method) + "-d" + std::to_string(depth) + "-" +
           std::to_string(width) + "x" + std::to_string(height);
}

// A compressed rectangle of the test page, through ZVCompressBitsImage
// (ZVCompressImage for method 240), top-down rows.
std::vector<uint8_t> compressPage(uint32_t method, uint32_t variant, uint32_t depth, uint32_t width,
                                  uint32_t height) {
    const test::Image page = test::makeTestPage(depth, width, height);
    std::vector<uint8_t> out(size_t{width} * height * 8 + 4096);
    const uint32_t type = ZV_COMPRESSION_TYPE(method, variant);
    int32_t n = 0;
    if (method == 240) {
        const ZVBitmapInfoHeader info = test::infoHeaderFor(page, false);
        std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 0, 0, width, height, &info)));
        n = ZVCompressImage(type, 0, 0, width, height, &info, 0, page.bits.data(), out.data(),
                            static_cast<uint32_t>(out.size()), work.data());
    } else {
        const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        const int32_t size = ZVGetCompressBitsBufferSize(type, 0, 0, width, height, w, h, depth, 0);
        std::vector<uint8_t> work(static_cast<size_t>(size > 0 ? size : 1));
        n = ZVCompressBitsImage(type, 0, 0, width, height, w, h, depth, 0, page.bits.data(),
                                static_cast<int32_t>(page.pitch), out.data(), static_cast<uint32_t>(out.size()),
                                work.data());
    }
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

struct Coded {
    uint32_t method;
    uint32_t depth;
    uint32_t variant;
};

const Coded kCoded[] = {{3, 1, 0},   {4, 1, 0},   {5, 1, 0},   {5, 4, 0},   {5, 8, 0},   {10, 8, 0},  {11, 8, 0},
                        {11, 8, 1},  {20, 24, 0}, {20, 32, 0}, {21, 24, 0}, {22, 24, 0}, {22, 32, 2}, {240, 4, 0},
                        {240, 8, 0}};
const uint32_t kSizes[][2] = {{17, 5}, {64, 9}, {200, 12}};

void compressSeeds() {
    for (const Coded& c : kCoded) {
        for (const auto& size : kSizes) {
            for (bool bitsEntry : {true, false}) {
                if (c.method == 240 && bitsEntry) continue;
                const test::Image page = test::makeTestPage(c.depth, size[0] + 8, size[1] + 2);
                CompressRequest r;
                r.bitsEntry = bitsEntry;
                r.compressionType = ZV_COMPRESSION_TYPE(c.method, c.variant);
                r.x = 3;
                r.y = 1;
                r.width = size[0];
                r.height = size[1];
                r.bitmapWidth = static_cast<int32_t>(page.width) * (bitsEntry && size[0] == 64 ? -1 : 1);
                r.bitmapHeight = static_cast<int32_t>(page.height) * (size[1] == 9 ? -1 : 1);
                r.bitsPerPixel = c.depth;
                r.options = size[0] == 200 ? 1 : 0;
                r.pitch = static_cast<int32_t>(page.pitch);
                FuzzWriter seed;
                writeCompressRequest(seed, r);
                seed.u8(static_cast<uint8_t>(size[0]));  // sides
                seed.u32(size[0] * size[1]);             // outputSize choice
                seed.u8(0xDB);                           // work-area fill
                seed.bytes(page.bits.data(), page.bits.size());
                save("compress", nameOf(bitsEntry ? "bits" : "dib", c.method, c.depth, size[0], size[1]), seed);
            }
        }
    }
    // Depths with bits beyond the 16 the header keeps: the size query
    // overflows for the first, and the call must refuse too.
    for (uint32_t depth : {0xCB7F0001u, 0x10008u, 0xFFFF0004u}) {
        CompressRequest r;
        r.compressionType = ZV_COMPRESSION_TYPE(5, 0);
        r.width = 48;
        r.height = 1;
        r.bitmapWidth = 48;
        r.bitmapHeight = 1;
        r.bitsPerPixel = depth;
        r.pitch = 8;
        FuzzWriter seed;
        writeCompressRequest(seed, r);
        seed.u8(0);
        seed.u32(4096);
        seed.u8(0);
        save("compress", "wide-depth-" + std::to_string(depth), seed);
    }
}

// The fields of an expand input after its geometry: no gap, rows top
// down, the destination's previous contents, and the stream's size (its own,
// or 0: no limit, the stream ending with end of bitmap).
void expandTail(FuzzWriter& seed, uint8_t fill, bool unbounded) {
    seed.u8(0);
    seed.u8(0);
    seed.u8(fill);
    seed.u8(unbounded ? 1 : 0);
    seed.u32(0);
}

// Expansion of the page's method-240 streams: the whole bitmap and a
// rectangle; and the cases whose time once grew with the bitmap's height.
void expandSeeds() {
    for (uint32_t depth : {4u, 8u}) {
        for (const auto& size : kSizes) {
            const std::vector<uint8_t> stream = compressPage(240, 0, depth, size[0], size[1]);
            const uint8_t fourBit = depth == 4 ? 2 : 0;
            FuzzWriter whole;
            whole.u8(0x80 | fourBit);
            whole.u32(0);
            whole.i32(static_cast<int32_t>(size[0]));
            whole.i32(-static_cast<int32_t>(size[1]));
            whole.u16(static_cast<uint16_t>(depth));
            expandTail(whole, 0x3C, false);
            whole.bytes(stream.data(), stream.size());
            save("expand", nameOf("dib", 240, depth, size[0], size[1]), whole);

            FuzzWriter part;
            part.u8(0x81 | fourBit);
            part.u32(0);
            for (int32_t v : {1, 1, static_cast<int32_t>(size[0]) - 3, static_cast<int32_t>(size[1]) - 2,
                              static_cast<int32_t>(size[0]), static_cast<int32_t>(size[1]),
                              -static_cast<int32_t>(size[0] + 5)})
                part.i32(v);
            expandTail(part, 0xC3, true);
            part.bytes(stream.data(), stream.size());
            save("expand", nameOf("bits", 240, depth, size[0], size[1]), part);
        }
    }
    {
        // A bitmap just large enough for the 8-bit expander's wide path.
        const std::vector<uint8_t> stream = compressPage(240, 0, 8, 512, 512);
        FuzzWriter whole;
        whole.u8(0x80);
        whole.u32(0);
        whole.i32(512);
        whole.i32(-512);
        whole.u16(8);
        expandTail(whole, 0x3C, false);
        whole.bytes(stream.data(), stream.size());
        save("expand", nameOf("dib", 240, 8, 512, 512), whole);
    }
    const uint8_t endOfBitmap[] = {0x00, 0x01};
    FuzzWriter tall;  // no columns, 2e9 rows, end of bitmap at once
    tall.u8(0x80);
    tall.u32(0);
    tall.i32(-1);
    tall.i32(2000000000);
    tall.u16(8);
    expandTail(tall, 0, false);
    tall.bytes(endOfBitmap, 2);
    save("expand", "tall-empty-dib", tall);
    FuzzWriter narrow;  // a rectangle of width 0 on an image of 2e9 lines
    narrow.u8(0x83);
    narrow.u32(0);
    for (int32_t v : {0, 0, 0, 2000000000, 16, 2000000000, 16}) narrow.i32(v);
    expandTail(narrow, 0, false);
    narrow.bytes(endOfBitmap, 2);
    save("expand", "tall-empty-bits", narrow);
}

void glyphSeeds() {
    for (const auto& size : kSizes) {
        const test::Image page = test::makeTestPage(1, size[0], size[1]);
        FuzzWriter seed;
        seed.u8(static_cast<uint8_t>(size[1]));
        seed.bounded(size[0]);
        seed.bounded(size[1]);
        seed.u32(size[0] * size[1] / 16);
        seed.bytes(page.bits.data(), page.bits.size());
        save("glyph", "page-" + std::to_string(size[0]) + "x" + std::to_string(size[1]), seed);
    }
    FuzzWriter tall;  // no columns, 2^32 - 1 rows
    tall.u8(0);
    tall.bounded(0);
    tall.bounded(UINT32_MAX);
    tall.u32(0);
    save("glyph", "tall-empty", tall);
}

// The decoder index of the decode target for each method.
uint8_t decoderOf(uint32_t method) {
    switch (method) {
        case 3: return 0;
        case 4: return 1;
        case 5: return 2;
        case 10: return 3;
        case 11: return 4;
        case 20: return 5;
        case 21: return 6;
        case 22: return 7;
        default: return 8;
    }
}

void decodeSeeds() {
    for (const Coded& c : kCoded) {
        for (const auto& size : kSizes) {
            const std::vector<uint8_t> stream = compressPage(c.method, c.variant, c.depth, size[0], size[1]);
            if (stream.empty()) continue;
            FuzzWriter seed;
            seed.u8(decoderOf(c.method));
            seed.u8(0xE0);  // depth, variant and options given
            seed.bounded(size[0]);
            seed.bounded(size[1]);
            seed.u32(c.depth);
            seed.u32(c.variant);
            seed.u32(0);
            seed.bytes(stream.data(), stream.size());
            save("decode", nameOf("page", c.method, c.depth, size[0], size[1]), seed);

            FuzzWriter api;
            api.u8(0x8E);  // image; method, depth and pitch given; output at least the size needed
            api.u16(static_cast<uint16_t>(c.method));
            api.u16(static_cast<uint16_t>(c.variant));
            api.u32(c.depth);
            api.u32(0);
            api.bounded(size[0]);
            api.bounded(size[1]);
            api.bounded((size[0] * c.depth + 7) / 8 + 3);
            api.u32(UINT32_MAX);
            api.bytes(stream.data(), stream.size());
            save("decode_api", nameOf("page", c.method, c.depth, size[0], size[1]), api);
        }
    }
    // Sizes whose stream cannot fill them: once these allocated gigabytes.
    FuzzWriter wide5;
    wide5.u8(decoderOf(5));
    wide5.u8(0x80);
    wide5.bounded(UINT32_MAX);
    wide5.bounded(1);
    wide5.u32(8);
    save("decode", "wide-method5-empty", wide5);
    FuzzWriter wide4;
    wide4.u8(decoderOf(4));
    wide4.u8(0);
    wide4.bounded(UINT32_MAX - 15);
    wide4.bounded(9);
    const uint8_t nine[9] = {0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    wide4.bytes(nine, sizeof nine);
    save("decode", "wide-method4-nine-bytes", wide4);
}

void roundtripSeeds() {
    for (uint8_t method = 0; method < 7; ++method) {
        for (uint8_t choice : {0x00, 0x07, 0x0A, 0x13, 0x56}) {
            const test::Image page = test::makeTestPage(8, 64, 16);
            FuzzWriter seed;
            seed.u8(choice);
            seed.u8(method);
            seed.u8(choice & 1);
            for (uint32_t v : {uint32_t{40} + choice, uint32_t{5} + method, uint32_t{3}, uint32_t{2}}) seed.u32(v);
            seed.u8(2);
            seed.u8(1);
            seed.u8(3);
            seed.bytes(page.bits.data(), page.bits.size());
            save("roundtrip", "page-" + std::to_string(method) + "-" + std::to_string(choice), seed);
        }
    }
}

}  // namespace
}  // namespace zv::fuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    zv::fuzz::root = argv[1];
    zv::fuzz::compressSeeds();
    zv::fuzz::expandSeeds();
    zv::fuzz::glyphSeeds();
    zv::fuzz::decodeSeeds();
    zv::fuzz::roundtripSeeds();
    return 0;
}
