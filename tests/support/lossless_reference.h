// Slow, plain reference encoders for the lossless byte and row formats: the
// byte-run code (glyphs and method 3), method 4, method 5 and method 20, and
// the row extraction that methods 3, 4 and 5 share. Each one is a direct
// transcription of its format's rules, written bit by bit and byte by byte
// through its own trivial output, with the same capacity rule as the
// library's encoder, so a test can compare the library with it byte for byte
// and result for result. Nothing here shares code with the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::reference {

// A bitmap in display order (row 0 is the top row), rows `pitch` bytes
// apart, pixels packed most significant bits first.
struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* row(uint32_t y) const { return bytes.data() + size_t{y} * pitch; }
    uint8_t* row(uint32_t y) { return bytes.data() + size_t{y} * pitch; }
};

// A bitmap of random bytes with the smallest pitch that is a multiple of 4.
Bitmap makeBitmap(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t seed);

// Pixel `x` of display row `y` (any depth up to 8), and its store.
uint32_t pixel(const Bitmap& bitmap, uint32_t x, uint32_t y);
void setPixel(Bitmap& bitmap, uint32_t x, uint32_t y, uint32_t value);

// What an encoder is asked to do, in display terms: the rectangle's top row
// is `y`, and `mirrored`, `options` and `outputSize` are the values the
// encoder receives after the entry point has done its work.
struct Job {
    const Bitmap* bitmap = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool mirrored = false;
    uint32_t options = 0;
    uint32_t outputSize = 0;
};

// An encoder's answer: its return value, and the first `result` bytes of the
// output buffer when it succeeded (empty when it returned 0).
struct Encoded {
    int32_t result = 0;
    std::vector<uint8_t> bytes;
};

// The rectangle's rows as extracted rows, top row first: pixels packed from
// the most significant bit of byte 0, padding bits 0; `mirrored` reverses the
// pixels of each row, `inverted` complements every pixel bit.
std::vector<std::vector<uint8_t>> extractRows(const Job& job, bool mirrored, bool inverted);

// The byte-run code of `bytes` with room for `outputSize` bytes.
Encoded byteRuns(const std::vector<uint8_t>& bytes, uint32_t outputSize);

// The glyph compressor: `height` rows of (width + 7) / 8 bytes, no gaps.
Encoded glyph(uint32_t width, uint32_t height, const std::vector<uint8_t>& glyphBits, uint32_t outputSize);

Encoded method3(const Job& job);
Encoded method4(const Job& job);
Encoded method5(const Job& job);

// How method 20 settled each record (for checking that a test reaches
// coded, raw and tied records).
struct RecordStats {
    unsigned coded = 0;
    unsigned raw = 0;
    unsigned tied = 0;  // coded records exactly as long as their raw form
};
Encoded method20(const Job& job, RecordStats* stats = nullptr);

}  // namespace zv::reference
