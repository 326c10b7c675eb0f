// ZVCompressGlyph on arbitrary glyphs and output sizes, glyph and output
// against no-access pages. Checks: the result is 0 or at most outputSize;
// the byte-run code succeeds exactly when the ample stream fits (it may fill
// the buffer to its last byte) and then writes the same bytes; the stream
// decodes back to the glyph's bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/byte_run_decoder.h"
#include "fuzz_input.h"
#include "guarded_arena.h"
#include "zvrpak.h"

namespace {

constexpr size_t kGlyphBytes = size_t{16} << 10;
constexpr size_t kOutputBytes = size_t{32} << 10;  // the code grows a glyph by at most 3/2

}  // namespace

using namespace zv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena glyphArena(kGlyphBytes), ampleArena(kOutputBytes), smallArena(kOutputBytes);
    FuzzReader in(data, size);
    const uint8_t sides = in.u8();
    uint32_t width = in.bounded(160);
    uint32_t height = in.bounded(64);
    const uint32_t outputChoice = in.u32();
    const auto side = [&](int bit) { return (sides >> bit & 1) != 0 ? Side::before : Side::after; };
    // A glyph larger than the harness holds keeps its width and loses rows;
    // no rows or no columns code nothing and read nothing.
    const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
    if (rowBytes > kGlyphBytes) width = static_cast<uint32_t>(kGlyphBytes * 8 - 7);
    const uint64_t fittedRowBytes = (uint64_t{width} + 7) / 8;
    if (fittedRowBytes * height > kGlyphBytes) height = static_cast<uint32_t>(kGlyphBytes / fittedRowBytes);
    const size_t glyphSize = static_cast<size_t>(fittedRowBytes * height);

    uint8_t* glyph = glyphArena.place(glyphSize, side(0), 0);
    fillRepeating(glyph, glyphSize, in.rest(), in.restSize());
    const uint32_t ample = static_cast<uint32_t>(std::min<uint64_t>(kOutputBytes, glyphSize * 3 / 2 + 16));
    uint8_t* full = ampleArena.place(ample, side(1), 0xA5);
    const int32_t n = ZVCompressGlyph(width, height, glyph, full, ample);
    if (n < 0 || static_cast<uint32_t>(n) > ample) fail("result beyond the output size");
    if ((n == 0) != (glyphSize == 0)) fail("an ample buffer did not hold the glyph");

    const uint32_t smallSize = outputChoice % (ample + 1);
    uint8_t* cut = smallArena.place(smallSize, side(2), 0x5A);
    const int32_t m = ZVCompressGlyph(width, height, glyph, cut, smallSize);
    if (m < 0 || static_cast<uint32_t>(m) > smallSize) fail("result beyond the output size");
    if (n != 0 && smallSize >= static_cast<uint32_t>(n) ? m != n : m != 0) fail("capacity rule broken");
    if (m != 0 && std::memcmp(cut, full, static_cast<size_t>(m)) != 0) fail("a smaller buffer changed the bytes");

    if (n != 0) {
        const auto decoded = zv::decode::decodeByteRuns(full, static_cast<size_t>(n), width, height);
        if (!decoded.ok() || decoded.consumed != static_cast<size_t>(n) || decoded.data.size() != glyphSize ||
            std::memcmp(decoded.data.data(), glyph, glyphSize) != 0)
            fail("the stream does not decode to the glyph");
    }
    return 0;
}
