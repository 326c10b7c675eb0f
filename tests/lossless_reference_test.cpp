// The lossless byte and row coders (glyphs, methods 3, 4, 5 and 20) against
// plain reference encoders: first the references on the formats' worked
// streams, then the library against the references, byte for byte and
// result for result, on random images and test-page crops reached through
// both entry points in every row order, mirrored and inverted, with output
// buffers around the stream length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress_call.h"
#include "lossless_reference.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

using reference::Bitmap;
using reference::Encoded;
using reference::Job;
using Bytes = std::vector<uint8_t>;

// Writes at most `limit` bytes as two hex digits each with single spaces between, so {0x0A, 0xFF}
// gives "0A FF". Anything longer ends in " ...", which keeps the failure message of a long stream
// readable.
std::string hex(const Bytes& bytes, size_t limit = 48) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    if (bytes.size() > limit) s += " ...";
    return s;
}

// ------------------------------------------------------------ fixtures

// A bitmap of `rows` (extracted form: packed from bit 0, `width` pixels)
// placed at (x, y) inside a bitmap of random bytes of bw x bh.
Bitmap placeRows(const std::vector<Bytes>& rows, uint32_t width, uint32_t bitsPerPixel, uint32_t x, uint32_t y,
                 uint32_t bw, uint32_t bh, uint32_t seed) {
    // The noise around the rectangle matters: a coder that starts at a wrong bit offset or reads
    // past the right edge picks up foreign pixels, and its stream then differs from the reference.
    Bitmap b = reference::makeBitmap(bw, bh, bitsPerPixel, seed);
    Bitmap source;  // the rows themselves as a bitmap, to read their pixels
    source.width = width;
    source.height = static_cast<uint32_t>(rows.size());
    source.bitsPerPixel = bitsPerPixel;
    // The pitch comes from the first row, so all rows must have the same length. Without rows it
    // is 0 and the copy loop below does nothing.
    source.pitch = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
    for (const Bytes& r : rows) source.bytes.insert(source.bytes.end(), r.begin(), r.end());
    // Copying pixel by pixel lets x fall inside a byte at 1 and 4 bits. Only `width` pixels of a
    // row are copied, so padding bits in its last byte never reach the bitmap.
    for (uint32_t r = 0; r < rows.size(); ++r)
        for (uint32_t p = 0; p < width; ++p) reference::setPixel(b, x + p, y + r, reference::pixel(source, p, r));
    return b;
}

// A job on a whole bitmap of the given rows, for worked examples.
struct WholeImage {
    // Each Job made by job() points at this member, so the WholeImage must outlive the Job. In
    // wholeImage(...).job(...) passed straight to a reference coder, the temporary lives to the
    // end of the full expression, which is long enough.
    Bitmap bitmap;
    Job job(uint32_t outputSize, bool mirrored = false, uint32_t options = 0) const {
        Job j;
        j.bitmap = &bitmap;
        j.width = bitmap.width;
        j.height = bitmap.height;
        j.mirrored = mirrored;
        j.options = options;
        j.outputSize = outputSize;
        return j;
    }
};

// Needs at least one row, because the pitch is read from rows[0], and rows of equal length,
// because they are packed one after another at that pitch.
WholeImage wholeImage(const std::vector<Bytes>& rows, uint32_t width, uint32_t bitsPerPixel) {
    WholeImage w;
    w.bitmap.width = width;
    w.bitmap.height = static_cast<uint32_t>(rows.size());
    w.bitmap.bitsPerPixel = bitsPerPixel;
    w.bitmap.pitch = static_cast<uint32_t>(rows[0].size());
    for (const Bytes& r : rows) w.bitmap.bytes.insert(w.bitmap.bytes.end(), r.begin(), r.end());
    return w;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ------------------------------------------------------------ the references on worked streams

TEST(LosslessReference, ReferencesReproduceWorkedStreams) {
    // 65536 bytes, far more than any worked stream below needs, so that the output size decides
    // the outcome only in the lines that pass a small size on purpose.
    constexpr uint32_t kAmple = 1 << 16;
    // Byte runs.
    EXPECT_EQ(reference::byteRuns({1, 2, 3}, kAmple).bytes, (Bytes{1, 2, 3}));
    // Two equal bytes are followed by a count of further repeats: three fives become 5, 5, 1, and
    // the lone 6 stays a literal. A run of exactly two still needs its count, which is then 0, so
    // {4, 4} grows to three bytes.
    EXPECT_EQ(reference::byteRuns({5, 5, 5, 6}, kAmple).bytes, (Bytes{5, 5, 1, 6}));
    EXPECT_EQ(reference::byteRuns({4, 4}, kAmple).bytes, (Bytes{4, 4, 0}));
    // One pair and its count cover at most 2 + 255 = 257 bytes. The 258th byte is left over as a
    // literal, while 259 leave two bytes, which open a new pair with count 0. At 514 = 2 * 257 two
    // full runs stand side by side.
    EXPECT_EQ(reference::byteRuns(Bytes(257, 7), kAmple).bytes, (Bytes{7, 7, 0xFF}));
    EXPECT_EQ(reference::byteRuns(Bytes(258, 7), kAmple).bytes, (Bytes{7, 7, 0xFF, 7}));
    EXPECT_EQ(reference::byteRuns(Bytes(259, 7), kAmple).bytes, (Bytes{7, 7, 0xFF, 7, 7, 0}));
    EXPECT_EQ(reference::byteRuns(Bytes(514, 7), kAmple).bytes, (Bytes{7, 7, 0xFF, 7, 7, 0xFF}));
    // A stream that fits exactly succeeds and returns its length; one byte less returns 0, not a
    // shortened length. {4, 4} fails in two bytes because its count byte is the third.
    EXPECT_EQ(reference::byteRuns({1, 2, 3}, 3).result, 3);
    EXPECT_EQ(reference::byteRuns({1, 2, 3}, 2).result, 0);
    EXPECT_EQ(reference::byteRuns({4, 4}, 2).result, 0);
    // A glyph one pixel wide and four rows high is four bytes, and the run goes straight across
    // the row ends: 0xFE twice, then 2 more.
    EXPECT_EQ(reference::glyph(1, 4, {0xFE, 0xFE, 0xFE, 0xFE}, kAmple).bytes, (Bytes{0xFE, 0xFE, 2}));
    EXPECT_EQ(reference::glyph(8, 0, {}, kAmple).result, 0);

    // Row extraction.
    auto rowOf = [](const Bytes& source, uint32_t bpp, uint32_t x, uint32_t width, bool mirrored, bool inverted) {
        // The whole source row becomes a bitmap as wide as its bytes allow, so 0x12 0x3F at 4 bits
        // is four pixels. The x and width set on the job below then cut the tested part out of it.
        WholeImage w = wholeImage({source}, static_cast<uint32_t>(source.size() * 8 / bpp), bpp);
        Job j = w.job(0);
        j.x = x;
        j.width = width;
        j.height = 1;
        return reference::extractRows(j, mirrored, inverted)[0];
    };
    // Bits after the last pixel come out as 0 whether or not the row is inverted: three pixels
    // give 0xE0 from 0xFF, and also from an inverted 0x00, not 0xFF.
    EXPECT_EQ(rowOf({0xFF}, 1, 0, 3, false, false), (Bytes{0xE0}));
    EXPECT_EQ(rowOf({0x00}, 1, 0, 3, false, true), (Bytes{0xE0}));
    EXPECT_EQ(rowOf({0xFF}, 1, 0, 3, false, true), (Bytes{0x00}));
    // 0xAB 0xCD is 10101011 11001101. Eight pixels from bit 5 are 01111001, which is 0x79, so the
    // extraction has to join bits of two source bytes.
    EXPECT_EQ(rowOf({0xAB, 0xCD}, 1, 5, 8, false, false), (Bytes{0x79}));
    EXPECT_EQ(rowOf({0x01}, 1, 0, 8, true, false), (Bytes{0x80}));
    // Mirroring reverses the pixels, not the byte: the three pixels 110 become 011 and are packed
    // from the top bit again, giving 0x60. A reversal of the whole byte would give 0x03.
    EXPECT_EQ(rowOf({0xC0}, 1, 0, 3, true, false), (Bytes{0x60}));
    EXPECT_EQ(rowOf({0x05, 0xE0}, 1, 5, 6, true, false), (Bytes{0xF4}));
    // At 4 bits mirroring swaps whole nibbles: pixels 1, 2, 3 become 3, 2, 1, packed as 0x32 0x10.
    // The next line gets the same result from pixels that start in the low nibble.
    EXPECT_EQ(rowOf({0x12, 0x3F}, 4, 0, 3, true, false), (Bytes{0x32, 0x10}));
    EXPECT_EQ(rowOf({0xA1, 0x23}, 4, 1, 3, true, false), (Bytes{0x32, 0x10}));
    EXPECT_EQ(rowOf({0x12, 0x34, 0x56}, 8, 0, 3, true, false), (Bytes{0x56, 0x34, 0x12}));

    // Method 3.
    EXPECT_EQ(reference::method3(wholeImage({{0}, {0}}, 8, 1).job(kAmple)).bytes, (Bytes{0, 0, 0}));
    // Method 3 runs also cross row ends. Each row is extracted to 0xE0 first, with its five
    // padding bits cleared, and the three equal rows become one pair with count 1.
    EXPECT_EQ(reference::method3(wholeImage({{0xFF}, {0xFF}, {0xFF}}, 3, 1).job(kAmple)).bytes,
              (Bytes{0xE0, 0xE0, 1}));
    {
        WholeImage w = wholeImage({{0xAB, 0xCD}, {0xAB, 0xCD}}, 16, 1);
        Job j = w.job(kAmple);
        j.x = 5;
        j.width = 8;
        EXPECT_EQ(reference::method3(j).bytes, (Bytes{0x79, 0x79, 0}));
    }
    // 258 zeros take a full run of 257 in three bytes plus one literal 0, so four bytes are just
    // enough and three fail.
    EXPECT_EQ(reference::method3(wholeImage({Bytes(258, 0)}, 2064, 1).job(4)).bytes, (Bytes{0, 0, 0xFF, 0}));
    EXPECT_EQ(reference::method3(wholeImage({Bytes(258, 0)}, 2064, 1).job(3)).result, 0);

    // Method 4.
    EXPECT_EQ(reference::method4(wholeImage({{0x55}}, 8, 1).job(3)).bytes, (Bytes{0, 0x55, 0x80}));
    EXPECT_EQ(reference::method4(wholeImage({{0x55}}, 8, 1).job(2)).result, 0);
    // The first row is a header, two literals and the row end 0x80. The second row equals the one
    // above it and shrinks to its 0x80 alone.
    EXPECT_EQ(reference::method4(wholeImage({{0xAA, 0xBB}, {0xAA, 0xBB}}, 16, 1).job(kAmple)).bytes,
              (Bytes{1, 0xAA, 0xBB, 0x80, 0x80}));
    EXPECT_EQ(reference::method4(wholeImage({{7, 7, 7, 7}}, 32, 1).job(kAmple)).bytes, (Bytes{0xC4, 7, 0x80}));
    {
        Bytes row(16);
        // Sixteen different bytes do not fit one literal group: they come out as two groups of
        // eight, each behind its own 0x7F.
        for (int i = 0; i < 16; ++i) row[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(reference::method4(wholeImage({row}, 128, 1).job(kAmple)).bytes,
                  (Bytes{0x7F, 0, 1, 2, 3, 4, 5, 6, 7, 0x7F, 8, 9, 10, 11, 12, 13, 14, 15, 0x80}));
        // The length of the zero run is spread over three bytes: 0xFF holds 63, the next 0xFF adds
        // 255 and 0x52 adds 82, together 400. The repeated byte 0 follows, then the literal 1 with
        // its header 0x00, then the row end.
        Bytes zeros(400, 0);
        zeros.push_back(1);
        EXPECT_EQ(reference::method4(wholeImage({zeros}, 401 * 8, 1).job(kAmple)).bytes,
                  (Bytes{0xFF, 0xFF, 0x52, 0, 0, 1, 0x80}));
    }
    // In the second row 0x11 three times is coded as a run, although its first byte also matches
    // the row above. The last byte, 0x44, equals the one above up to the row end, so nothing is
    // written for it but 0x80.
    EXPECT_EQ(reference::method4(wholeImage({{0x11, 0x22, 0x33, 0x44}, {0x11, 0x11, 0x11, 0x44}}, 32, 1)
                                     .job(kAmple))
                  .bytes,
              (Bytes{7, 0x11, 0x22, 0x33, 0x44, 0x80, 0xC3, 0x11, 0x80}));
    {
        // The first row alternates 0 and 1 so that it holds no byte runs, and codes to fifty
        // groups of eight literals. That makes its stream a fixed prefix for all the cases below.
        Bytes first(400);
        for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i & 1);
        Bytes firstStream;
        for (int g = 0; g < 50; ++g) firstStream.insert(firstStream.end(), {0x7F, 0, 1, 0, 1, 0, 1, 0, 1});
        firstStream.push_back(0x80);
        // Copy lengths around each point where the code grows by a byte. 62 fits in one byte, 0x80
        // + 62 = 0xBE. From 63 on, 0xBF is followed by the rest: 317 is 63 + 254, and 318 is 63 +
        // 255 and needs a closing 0, because 0xFF announces another byte.
        const std::pair<uint32_t, Bytes> copyRuns[] = {
            {62, {0xBE}}, {63, {0xBF, 0}}, {317, {0xBF, 0xFE}}, {318, {0xBF, 0xFF, 0}}, {319, {0xBF, 0xFF, 1}}};
        for (const auto& [n, run] : copyRuns) {
            Bytes second = first;
            // 0xFF occurs nowhere in the first row, so the copy from above stops at exactly n
            // bytes. The changed byte is then the literal 0x00 0xFF, and the rest of the row,
            // equal to the one above, is covered by 0x80.
            second[n] = 0xFF;
            const Bytes expected = concat({firstStream, run, {0x00, 0xFF, 0x80}});
            EXPECT_EQ(reference::method4(wholeImage({first, second}, 3200, 1).job(kAmple)).bytes, expected) << n;
        }
    }

    // Method 5.
    auto m5 = [](const std::vector<Bytes>& rows, uint32_t width, uint32_t bpp, uint32_t outputSize,
                 uint32_t options = 0, bool mirrored = false) {
        return reference::method5(wholeImage(rows, width, bpp).job(outputSize, mirrored, options));
    };
    EXPECT_EQ(m5({{0x12, 0x34, 0x56}}, 24, 1, kAmple).bytes, (Bytes{0x4A, 0x48, 0xA3, 0x15}));
    // Method 5 packs bits without aligning rows: the repeated row begins inside the fourth byte,
    // which changes from 0x15 to 0x55, and spills into only one more byte.
    EXPECT_EQ(m5({{0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}, 24, 1, kAmple).bytes,
              (Bytes{0x4A, 0x48, 0xA3, 0x55, 0x03}));
    EXPECT_EQ(m5({{0, 0, 0}}, 24, 1, 1).bytes, (Bytes{0x0D}));
    EXPECT_EQ(m5({{5, 0, 0}}, 24, 1, kAmple).bytes, (Bytes{0x54, 0x01}));
    // Three bytes are exactly the stream's length and succeed, while two return 0.
    EXPECT_EQ(m5({{0, 0x12, 0}}, 24, 1, 3).bytes, (Bytes{0x51, 0x22}));
    EXPECT_EQ(m5({{0, 0x12, 0}}, 24, 1, 2).result, 0);
    EXPECT_EQ(m5({Bytes(130, 0)}, 130 * 8, 1, kAmple).bytes, (Bytes{0x1D, 0x00}));
    {
        Bytes row(130, 0);
        row.push_back(1);
        EXPECT_EQ(m5({row}, 131 * 8, 1, kAmple).bytes, (Bytes{0xDD, 0x7F, 0x40, 0x00}));
        Bytes longer(254, 0);
        longer.push_back(1);
        EXPECT_EQ(m5({longer}, 255 * 8, 1, kAmple).bytes, (Bytes{0xDD, 0xFF, 0x0F, 0x20, 0x00}));
    }
    // The same three zero bytes coded to 0x0D without the option, so this line pins down that
    // 0x8000 in the options changes the stream.
    EXPECT_EQ(m5({{0, 0, 0}}, 24, 1, kAmple, 0x8000).bytes, (Bytes{0xFE, 0x2F}));
    // Rows of two bytes are refused with result 0, and the limit is on bytes, not pixels: four
    // pixels at 4 bits are also two bytes. The three-byte rows above are accepted.
    EXPECT_EQ(m5({{0, 0}}, 16, 1, kAmple).result, 0);
    EXPECT_EQ(m5({{0, 0}}, 4, 4, kAmple).result, 0);
    // Mirroring the pixels 1 to 6 gives 6 to 1, so this call and the next one, which stores them
    // in that order unmirrored, must produce the same stream.
    EXPECT_EQ(m5({{0x12, 0x34, 0x56}}, 6, 4, kAmple, 0, true).bytes, (Bytes{0x96, 0x39, 0x64, 0x08}));
    EXPECT_EQ(m5({{0x65, 0x43, 0x21}}, 6, 4, kAmple).bytes, (Bytes{0x96, 0x39, 0x64, 0x08}));

    // Method 20.
    auto m20 = [](const std::vector<Bytes>& rows, uint32_t width, uint32_t bpp, uint32_t outputSize,
                  uint32_t options = 0, bool mirrored = false) {
        return reference::method20(wholeImage(rows, width, bpp).job(outputSize, mirrored, options));
    };
    // The nine bytes that open each record of a 1 x 1 image. Bytes 2 and 3 hold the record's
    // length, here 11 with the two bytes that follow the head, bytes 4 and 5 the width, and bytes
    // 6 and 7 the number of rows, high byte first.
    const Bytes head = {0, 0, 0, 0x0B, 0, 1, 0, 1, 0};
    // Three records of 11 bytes make a stream of 33, yet the job offers 34, and the next check
    // shows that 33 is refused. This method needs a spare byte, so "fits exactly" doesn't mean the
    // same here as for the other coders.
    EXPECT_EQ(m20({{10, 20, 30}}, 1, 24, 34).bytes,
              concat({head, {0x20, 0x3B}, head, {0x01, 0x14}, head, {0x02, 0x1E}}));
    EXPECT_EQ(m20({{10, 20, 30}}, 1, 24, 33).result, 0);
    // Option 1 swaps the plane numbers of the first and third record: the low digits of the byte
    // after the head go 2, 1, 0 instead of 0, 1, 2. The records keep their order and data.
    EXPECT_EQ(m20({{10, 20, 30}}, 1, 24, 34, 1).bytes,
              concat({head, {0x22, 0x3B}, head, {0x01, 0x14}, head, {0x00, 0x1E}}));
    {
        // At 32 bits the fourth byte of a pixel is not coded. The 7s appear in no record, and
        // there are three records, one for each of the first three bytes.
        const Bytes px = {100, 100, 100, 7, 100, 100, 100, 7};
        Bytes expected;
        for (uint8_t n = 0; n < 3; ++n)
            expected = concat({expected, {0, 0, 0, 0x0E, 0, 2, 0, 2, 0, static_cast<uint8_t>(0x20 + n), 0x3F, 0xCE,
                                          0x1B, 0x03}});
        EXPECT_EQ(m20({px, px}, 2, 32, kAmple).bytes, expected);
    }
    // The first and third planes are stored as they are, 0x00 0x80 0x01 and 0x00 0x80 0x4D, behind
    // a plain plane number. The middle plane has 0x20 added to its number and carries coded bytes,
    // so one image can mix both kinds of record.
    EXPECT_EQ(m20({{0, 255, 0, 128, 0, 128, 1, 200, 77}}, 3, 24, kAmple).bytes,
              (Bytes{0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x00, 0x00, 0x80, 0x01, 0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x21, 0xD6,
                     0x3B, 0x00, 0, 0, 0, 0x0D, 0, 3, 0, 1, 0, 0x02, 0x00, 0x80, 0x4D}));
    EXPECT_EQ(m20({{1, 2, 3, 4, 5, 6}}, 2, 24, kAmple).result, 35);
    {
        const Encoded e = m20({{1, 2, 3, 4, 5, 6}}, 2, 24, kAmple, 0, true);
        ASSERT_EQ(e.result, 36);
        EXPECT_EQ(Bytes(e.bytes.begin(), e.bytes.begin() + 12),
                  (Bytes{0, 0, 0, 0x0C, 0, 2, 0, 1, 0, 0x20, 0xAD, 0x02}));
    }
    {
        // Five rows: a band of 4 rows and a band of 1, three records each.
        const Encoded e = m20({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 1, 24, kAmple);
        // Walks the stream by the length in bytes 2 and 3 of each record and collects the row
        // counts from bytes 6 and 7. The loop needs ten readable bytes for each step, and an
        // expected list of six entries also proves that the lengths lead from record to record.
        std::vector<uint32_t> recordRows;
        for (size_t at = 0; at + 10 <= e.bytes.size();) {
            recordRows.push_back(uint32_t{e.bytes[at + 6]} << 8 | e.bytes[at + 7]);
            at += uint32_t{e.bytes[at + 2]} << 8 | e.bytes[at + 3];
        }
        EXPECT_EQ(recordRows, (std::vector<uint32_t>{4, 4, 4, 1, 1, 1}));
        // 300 pixels is 0x012C, the first width here that needs the high byte of the field.
        const Encoded wide = m20({Bytes(900, 9)}, 300, 24, kAmple);
        EXPECT_EQ(wide.bytes[4], 0x01);
        EXPECT_EQ(wide.bytes[5], 0x2C);
    }
    EXPECT_EQ(m20({{1, 2}}, 1, 16, kAmple).result, 0);
}

// ------------------------------------------------------------ library calls

using test::Rect;  // display rows: y is the top row

// How one call reaches the encoder, and its variant.
struct Path {
    // jobFor must derive from these settings the same image and options that the library's encoder
    // ends up with; a setting that it ignores is one that must not change the stream.
    test::CallOptions call;
    // Goes into the compression type beside the method number, separately from the options in
    // `call`.
    uint32_t variant = 0;
};

std::string describe(uint32_t method, const Bitmap& b, Rect r, const Path& p, uint32_t outputSize) {
    const test::CallOptions& c = p.call;
    // The text names each setting of the call, so that a failure in a random loop can be rebuilt
    // as a single call without replaying the generator.
    const bool bottomUp = c.entry == test::Entry::dibBottomUp || c.entry == test::Entry::bitsBottomUp;
    return "method " + std::to_string(method) + ", " + std::to_string(b.bitsPerPixel) + " bpp bitmap " +
           std::to_string(b.width) + "x" + std::to_string(b.height) + ", rect x=" + std::to_string(r.x) +
           " y=" + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height) +
           (test::isBitsEntry(c.entry) ? ", ZVCompressBitsImage" : ", ZVCompressImage") +
           (bottomUp ? " bottom-up" : " top-down") + (c.mirrored ? " mirrored" : "") +
           (c.negativePitch ? " negative pitch" : "") + ", extra pitch " + std::to_string(c.extraPitch) +
           ", variant " + std::to_string(p.variant) + ", options " + std::to_string(c.options) + ", outputSize " +
           std::to_string(outputSize);
}

// What the encoder receives from the entry point, in display terms.
Job jobFor(uint32_t method, const Bitmap& bitmap, Rect r, const Path& path, uint32_t outputSize) {
    const bool bitsEntry = test::isBitsEntry(path.call.entry);
    Job j;
    j.bitmap = &bitmap;
    j.x = r.x;
    j.y = r.y;
    j.width = r.width;
    j.height = r.height;
    // Mirroring counts only for ZVCompressBitsImage. For the other entry point the reference codes
    // the rows unmirrored, whatever the call options say.
    j.mirrored = bitsEntry && path.call.mirrored;
    j.options = path.call.options;
    // Through ZVCompressImage, method 5 takes bit 0x8000 of the variant as an option: variant
    // 0x8001 with options 1 gives options 0x8001, while variant 0x7FFF adds nothing.
    // ZVCompressBitsImage gets its options from the argument alone.
    if (!bitsEntry && method == 5 && (path.variant & 0x8000u)) j.options |= 0x8000u;
    j.outputSize = outputSize;
    return j;
}

// The bitmap as the call harness's image (same rows, same pitch).
test::Image imageOf(const Bitmap& b) {
    test::Image image;
    image.width = b.width;
    image.height = b.height;
    image.bitsPerPixel = b.bitsPerPixel;
    image.pitch = b.pitch;
    image.bits = b.bytes;
    return image;
}

// The method numbers must stay in step with those the tests pass in, since an unlisted number
// falls through to a default Encoded and not to an error.
Encoded referenceFor(uint32_t method, const Job& job) {
    switch (method) {
        case 3: return reference::method3(job);
        case 4: return reference::method4(job);
        case 5: return reference::method5(job);
        case 20: return reference::method20(job);
        default: return {};
    }
}

// A generous output size for any stream of the rectangle.
uint32_t ampleSize(const Bitmap& b, Rect r) {
    // The row is rounded up to whole bytes in 64 bits before the multiplication. A 100 x 2
    // rectangle at 24 bits has 600 bytes and gets 1200 + 32 + 64 = 1296; the terms per row and per
    // call leave room for overhead on tiny images.
    const uint64_t bytes = (uint64_t{r.width} * b.bitsPerPixel + 7) / 8 * r.height;
    return static_cast<uint32_t>(bytes * 2 + 16 * r.height + 64);
}

// Output sizes around the stream length L: every size when asked to sweep
// a short stream, else 0, 1, L - 2 ... L + 2 and a few at random.
std::vector<uint32_t> outputSizes(uint32_t length, uint32_t ample, std::mt19937& rng, bool sweep) {
    // The ample size goes first, so a stream that is wrong in itself is reported as such before
    // the tight sizes are tried. When the reference produces nothing, there is no length to test
    // around and this is the only size.
    std::vector<uint32_t> sizes = {ample};
    if (length == 0) return sizes;
    // The sweep costs one library call and one reference run for each size from 0 to length + 2,
    // hence the cap at 400 bytes.
    if (sweep && length <= 400) {
        for (uint32_t s = 0; s <= length + 2; ++s) sizes.push_back(s);
        return sizes;
    }
    // With a length of 1, length - 2 wraps round to 4294967295. The comparison in the loop drops
    // it, so no huge buffer is asked for.
    for (uint32_t s : {0u, 1u, length - 2, length - 1, length, length + 1, length + 2})
        if (s <= length + 2) sizes.push_back(s);
    for (int k = 0; k < 3; ++k) sizes.push_back(static_cast<uint32_t>(rng() % (length + 1)));
    return sizes;
}

// Runs one rectangle through library and reference at several output sizes.
// Returns false after the first mismatch (reported).
bool compareCall(uint32_t method, const Bitmap& b, Rect r, const Path& path, std::mt19937& rng, bool sweep = false) {
    // Both sides start from the same bitmap bytes: the library through the harness's image, the
    // reference through a Job on `b` itself.
    const test::Image image = imageOf(b);
    const uint32_t ample = ampleSize(b, r);
    const Encoded full = referenceFor(method, jobFor(method, b, r, path, ample));
    for (uint32_t size : outputSizes(static_cast<uint32_t>(full.result), ample, rng, sweep)) {
        // The reference runs again for each other size, because whether a stream fits is part of
        // the contract and can't be worked out from the length alone: method 20 refuses a buffer
        // of exactly its stream's length.
        const Encoded expected = size == ample ? full : referenceFor(method, jobFor(method, b, r, path, size));
        Bytes out;
        test::CallOptions call = path.call;
        call.outputSize = size;
        // The value lies between 1 and 0xFFFF and is never 0, so an encoder that counts on a
        // zeroed work area gives itself away.
        call.workFill = 1 + static_cast<uint32_t>(rng() % 0xFFFF);  // the work area holds junk
        const int32_t got = test::compressRect(ZV_COMPRESSION_TYPE(method, path.variant), image, r, call, out);
        const std::string where = describe(method, b, r, path, size);
        if (got != expected.result) {
            // The printed part of the output is held between 0 and `size` bytes, because a wrong
            // result may be negative or larger than the buffer.
            ADD_FAILURE() << where << ": library returned " << got << ", reference " << expected.result
                          << "\n reference " << hex(expected.bytes) << "\n library   "
                          << hex(Bytes(out.begin(), out.begin() + std::min<size_t>(size, std::max(got, 0))));
            return false;
        }
        if (got > 0 && !std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin())) {
            // The search has no bound of its own. It stops because std::equal has just found a
            // difference within the expected bytes.
            size_t at = 0;
            while (expected.bytes[at] == out[at]) ++at;
            // Eight bytes before the difference are shown for context, so a difference at offset
            // 20 prints from 12, and one near the start prints from 0.
            const size_t from = at < 8 ? 0 : at - 8;
            ADD_FAILURE() << where << ": bytes differ from offset " << at << " of " << got << "\n reference "
                          << hex(Bytes(expected.bytes.begin() + from, expected.bytes.end())) << "\n library   "
                          << hex(Bytes(out.begin() + from, out.begin() + got));
            return false;
        }
        // The output comes back longer than the size the encoder was told, and the tail must still
        // hold 0xEE. This runs after refused calls too, where an encoder might write too far
        // before it gives up.
        for (size_t k = size; k < out.size(); ++k) {
            if (out[k] != 0xEE) {
                ADD_FAILURE() << where << ": wrote past outputSize at " << k;
                return false;
            }
        }
    }
    return true;
}

// ------------------------------------------------------------ content

// Lengths at which the formats change their code.
constexpr uint32_t kThresholds[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   62,  63,  64,  125, 126,
                                    127, 128, 253, 254, 255, 256, 257, 258, 259, 316, 317, 318, 319, 320};

// Gives 0 to n - 1, and n must not be 0. Taking the generator modulo n, not through a standard
// distribution, keeps the sequence for a seed the same with every standard library.
uint32_t pick(std::mt19937& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }

// One row of `rowBytes` bytes, made to stress the coders: noise, flat runs,
// copies of the row above (whole or in stretches), alternating bytes, small
// alphabets, many distinct literals, short periods, and runs of the
// threshold lengths.
Bytes makeRow(std::mt19937& rng, uint32_t rowBytes, const Bytes* above) {
    // rowBytes must be at least 1, since several cases pick a position in the row. `above` is null
    // for the first row, so each case that copies has a fallback. `a` and `c` are drawn before the
    // switch, whichever case is taken.
    Bytes row(rowBytes);
    const uint8_t a = static_cast<uint8_t>(rng()), c = static_cast<uint8_t>(rng());
    switch (pick(rng, 10)) {
        case 0:
            for (uint8_t& v : row) v = static_cast<uint8_t>(rng());
            break;
        case 1: {
            // The random byte, 0x00 and 0xFF each come up about a third of the time.
            const uint8_t v = pick(rng, 3) == 0 ? a : (pick(rng, 2) ? 0x00 : 0xFF);
            std::fill(row.begin(), row.end(), v);
            break;
        }
        case 2:
            if (above) row = *above;
            else std::fill(row.begin(), row.end(), a);
            break;
        case 3:
            row = above ? *above : Bytes(rowBytes, 0);
            // Zero to four bytes change, so the copy of the row above is sometimes whole and
            // sometimes broken into up to five stretches.
            for (uint32_t k = pick(rng, 5); k > 0; --k) row[pick(rng, rowBytes)] = static_cast<uint8_t>(rng());
            break;
        case 4:
            for (uint32_t j = 0; j < rowBytes; ++j) row[j] = j % 2 ? c : a;
            break;
        case 5: {  // stretches of threshold lengths
            uint32_t j = 0;
            while (j < rowBytes) {
                // Two stretches in three take a threshold length, the others 1 to 12 bytes. The
                // next line cuts the last one to what is left of the row.
                uint32_t n = pick(rng, 3) ? kThresholds[pick(rng, std::size(kThresholds))] : 1 + pick(rng, 12);
                n = std::min(n, rowBytes - j);
                const uint32_t kind = pick(rng, 6);
                const uint8_t v = pick(rng, 3) == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(pick(rng, 4));
                // The inner loop advances j along with k, so the next stretch starts where this
                // one ended. Kinds 4 and 5 share the default branch, which makes plain runs twice
                // as likely as any other kind.
                for (uint32_t k = 0; k < n; ++k, ++j) {
                    switch (kind) {
                        case 0: row[j] = above ? (*above)[j] : v; break;  // copy of the row above
                        case 1: row[j] = static_cast<uint8_t>(rng()); break;
                        case 2: row[j] = k % 2 ? static_cast<uint8_t>(v + 1) : v; break;
                        case 3: row[j] = static_cast<uint8_t>(pick(rng, 3)); break;
                        default: row[j] = v; break;  // one byte repeated
                    }
                }
            }
            break;
        }
        case 6:
            for (uint8_t& v : row) v = static_cast<uint8_t>(pick(rng, 3) == 0 ? a : pick(rng, 4));
            break;
        case 7:  // more distinct literals than the recent table holds, cycling
            // Steps of 7 modulo 17 to 40 keep the values between 0x40 and 0x67. With modulus 17
            // all 17 values come up before the first one returns.
            for (uint32_t j = 0; j < rowBytes; ++j) row[j] = static_cast<uint8_t>(0x40 + (j * 7 + a) % (17 + a % 24));
            break;
        case 8: {  // a short period: matches two or three bytes to the left
            const uint32_t period = 2 + pick(rng, 2);
            uint8_t pattern[3] = {a, c, static_cast<uint8_t>(a ^ c ^ 0x5A)};
            for (uint32_t j = 0; j < rowBytes; ++j) row[j] = pattern[j % period];
            // Flipping one bit breaks the period at a single place, so a match to the left has to
            // stop there and start again.
            if (pick(rng, 2) && rowBytes > 4) row[pick(rng, rowBytes)] ^= 0x10;
            break;
        }
        default:  // carries the last byte of the row above across the row end
            std::fill(row.begin(), row.end(), above ? above->back() : a);
            // Half of these rows get one byte replaced at a random position, so the run carried
            // over from above also ends early at times.
            if (pick(rng, 2)) row[rowBytes - 1 - pick(rng, rowBytes)] = c;
            break;
    }
    return row;
}

// Clears the bits after the last of `width` pixels.
void clearPadding(Bytes& row, uint32_t width, uint32_t bitsPerPixel) {
    // Pixels are packed from the top bit. With three 1-bit pixels, bits 3 to 7 are cleared and
    // 0xFF becomes 0xE0. Extracted rows have zero padding, so without this the placement check in
    // compareRowMethod would fail.
    const uint64_t used = uint64_t{width} * bitsPerPixel;
    for (uint64_t k = used; k < row.size() * 8u; ++k) row[k / 8] &= static_cast<uint8_t>(~(0x80u >> (k % 8)));
}

// Rows for a rectangle; now and then the whole image is one flat colour with
// a few dots, so runs cross many row ends.
std::vector<Bytes> makeRows(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    const uint32_t rowBytes = static_cast<uint32_t>((uint64_t{width} * bitsPerPixel + 7) / 8);
    std::vector<Bytes> rows;
    // Drawn once for the whole image, not for each row, which is what lets a run of one colour go
    // on over many rows.
    const bool flat = pick(rng, 6) == 0;
    const uint8_t flatValue = pick(rng, 2) ? 0 : static_cast<uint8_t>(rng());
    for (uint32_t r = 0; r < height; ++r) {
        // The pointer into `rows` is used only during this call, before push_back can move the
        // rows. The row above already has its padding cleared, so copies start from what the
        // coders see.
        Bytes row = flat ? Bytes(rowBytes, flatValue) : makeRow(rng, rowBytes, rows.empty() ? nullptr : &rows.back());
        if (flat && pick(rng, 3) == 0) row[pick(rng, rowBytes)] ^= 0x18;
        clearPadding(row, width, bitsPerPixel);
        rows.push_back(row);
    }
    return rows;
}

// A random width whose row length lands near the thresholds now and then.
uint32_t randomWidth(std::mt19937& rng, uint32_t bitsPerPixel, uint32_t maxRowBytes) {
    // Works for depths of up to 8 bits only: above that perByte would be 0 and the pick at the end
    // would divide by it.
    const uint32_t perByte = 8 / bitsPerPixel;
    uint32_t rowBytes;
    switch (pick(rng, 4)) {
        case 0: rowBytes = 1 + pick(rng, 12); break;
        // Adding 0 to 2 places the row just on or after a threshold; the clamp below then keeps it
        // within maxRowBytes.
        case 1: rowBytes = kThresholds[pick(rng, std::size(kThresholds))] + pick(rng, 3); break;
        default: rowBytes = 1 + pick(rng, maxRowBytes); break;
    }
    rowBytes = std::min(rowBytes, maxRowBytes);
    // Takes off less than one byte's worth of pixels, so the row keeps its byte length but may end
    // inside its last byte. Three bytes at 1 bit give widths from 17 to 24.
    return rowBytes * perByte - pick(rng, perByte);
}

Path randomPath(std::mt19937& rng, uint32_t method) {
    Path p;
    test::CallOptions& c = p.call;
    const bool bitsEntry = pick(rng, 2) == 1;
    c.entry = test::entryFor(bitsEntry, pick(rng, 2) == 1);
    // The settings below are drawn only when the bits entry was chosen. The && also skips the
    // draw, so adding or reordering one shifts all later random choices for the same seed.
    c.mirrored = bitsEntry && pick(rng, 2) == 1;
    c.extraPitch = bitsEntry ? pick(rng, 6) : 0;
    c.negativePitch = bitsEntry && pick(rng, 4) == 0;
    static constexpr uint32_t kOptions[] = {0, 1, 2, 0x8000, 0x8001, 0xFFFFFFFF};
    // Three times in four the options come from the list, so its bits are tested often, and
    // otherwise from the whole 32-bit range, where undefined bits must agree with the reference
    // too.
    c.options = pick(rng, 4) ? kOptions[pick(rng, std::size(kOptions))] : static_cast<uint32_t>(rng());
    if (method == 5) {
        static constexpr uint32_t kVariants[] = {0, 0x8000, 0x8001, 1, 0x7FFF};
        p.variant = kVariants[pick(rng, std::size(kVariants))];
    } else {
        // For the other methods jobFor ignores the variant, so a random one asserts that it has no
        // effect on the stream.
        p.variant = pick(rng, 2) ? 0 : pick(rng, 0x10000);
    }
    return p;
}

// A random rectangle of given rows placed in a larger bitmap at a random x
// (every bit offset) and y.
struct Placed {
    Bitmap bitmap;
    Rect rect;
};

Placed placeRandom(std::mt19937& rng, const std::vector<Bytes>& rows, uint32_t width, uint32_t bitsPerPixel) {
    Placed p;
    p.rect.width = width;
    p.rect.height = static_cast<uint32_t>(rows.size());
    // At 1 bit x runs from 0 to 15, which covers each bit offset in two different bytes. At 4 bits
    // it runs from 0 to 3, both nibbles twice.
    p.rect.x = bitsPerPixel >= 8 ? pick(rng, 4) : pick(rng, 2 * 8 / bitsPerPixel);
    p.rect.y = pick(rng, 3);
    // The bitmap is up to nine pixels wider and two rows higher than the rectangle needs, so the
    // rectangle sometimes touches the right or bottom edge and sometimes has noise beyond it.
    const uint32_t bw = p.rect.x + width + pick(rng, 10);
    const uint32_t bh = p.rect.y + p.rect.height + pick(rng, 3);
    p.bitmap = placeRows(rows, width, bitsPerPixel, p.rect.x, p.rect.y, bw, bh, static_cast<uint32_t>(rng()));
    return p;
}

// The test page at a quarter of its size, for each depth, built once.
const Bitmap& testPage(uint32_t bitsPerPixel) {
    // Building another depth may move the stored bitmaps, so a returned reference holds only until
    // a new depth is asked for. Callers fetch the page again for each depth.
    static std::vector<std::pair<uint32_t, Bitmap>> pages;
    for (const auto& [bpp, page] : pages)
        if (bpp == bitsPerPixel) return page;
    const test::Image image = test::makeTestPage(bitsPerPixel, 620, 877);
    Bitmap b = reference::makeBitmap(image.width, image.height, bitsPerPixel, 1);
    // Copied row by row, since the two bitmaps need not have the same pitch.
    for (uint32_t y = 0; y < image.height; ++y) std::memcpy(b.row(y), image.row(y), image.rowBytes());
    pages.emplace_back(bitsPerPixel, std::move(b));
    return pages.back().second;
}

Rect randomCrop(std::mt19937& rng, const Bitmap& page, uint32_t maxHeight) {
    Rect r;
    // The size is drawn before the position, so that the position can be limited to what still
    // fits: a width of 100 on a page 620 wide leaves x from 0 to 520. maxHeight must not exceed
    // the page's height.
    r.width = 1 + pick(rng, page.width);
    r.height = 1 + pick(rng, maxHeight);
    r.x = pick(rng, page.width - r.width + 1);
    r.y = pick(rng, page.height - r.height + 1);
    return r;
}

// ------------------------------------------------------------ the library against the references

// The random rectangles and test-page crops of one row method at one depth.
void compareRowMethod(uint32_t method, uint32_t bitsPerPixel, uint32_t seed, int images, int crops) {
    // The seed is fixed for each method and depth, so a failure comes back on the next run.
    std::mt19937 rng(seed);
    for (int i = 0; i < images; ++i) {
        const uint32_t width = randomWidth(rng, bitsPerPixel, 420);
        // Four images in five have at most 6 rows, the rest up to 16, which keeps most calls short
        // but still gives runs across many row ends.
        const uint32_t height = pick(rng, 5) ? 1 + pick(rng, 6) : 1 + pick(rng, 16);
        const std::vector<Bytes> rows = makeRows(rng, width, height, bitsPerPixel);
        const Placed placed = placeRandom(rng, rows, width, bitsPerPixel);
        // Reads the placed rectangle back through the reference's own extraction before any coder
        // runs. A mistake in placing the rows is then reported as that and not blamed on the
        // library.
        Job plain;
        plain.bitmap = &placed.bitmap;
        plain.x = placed.rect.x;
        plain.y = placed.rect.y;
        plain.width = width;
        plain.height = height;
        ASSERT_EQ(reference::extractRows(plain, false, false), rows) << "fixture placement";
        // Stops at the first mismatch, which compareCall has already reported. Each sixteenth
        // image sweeps all output sizes, 25 of 400.
        if (!compareCall(method, placed.bitmap, placed.rect, randomPath(rng, method), rng, i % 16 == 0)) return;
    }
    const Bitmap& page = testPage(bitsPerPixel);
    for (int i = 0; i < crops; ++i) {
        const Rect r = randomCrop(rng, page, 12);
        if (!compareCall(method, page, r, randomPath(rng, method), rng)) return;
    }
}

TEST(LosslessReference, GlyphsMatchReference) {
    std::mt19937 rng(31);
    for (int i = 0; i < 300; ++i) {
        const uint32_t width = randomWidth(rng, 1, 400);
        const uint32_t height = 1 + pick(rng, 12);
        Bytes bits;  // every byte is coded, padding bits included
        for (const Bytes& row : makeRows(rng, width, height, 1)) bits.insert(bits.end(), row.begin(), row.end());
        // When the width is not a multiple of 8, the lowest bit of the last byte lies beyond the
        // last pixel. A library that masked it off would differ from the reference here.
        if (pick(rng, 2)) bits.back() |= 1;  // nonzero bits beyond the width are coded too
        const Encoded full = reference::glyph(width, height, bits, 1u << 20);
        for (uint32_t size : outputSizes(static_cast<uint32_t>(full.result), 1u << 20, rng, i % 16 == 0)) {
            const Encoded expected = reference::glyph(width, height, bits, size);
            // The 16 bytes after the size given to the library must still be 0xEE after the call,
            // even when the glyph doesn't fit.
            Bytes out(size_t{size} + 16, 0xEE);
            const int32_t got = ZVCompressGlyph(width, height, bits.data(), out.data(), size);
            ASSERT_EQ(got, expected.result) << "glyph " << width << "x" << height << " in " << size;
            ASSERT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin()))
                << "glyph " << width << "x" << height << "\n reference " << hex(expected.bytes) << "\n library   "
                << hex(Bytes(out.begin(), out.begin() + got));
            ASSERT_TRUE(std::all_of(out.begin() + size, out.end(), [](uint8_t v) { return v == 0xEE; }));
        }
    }
    Bytes out(16, 0xEE);
    const uint8_t one = 0xFF;
    // An empty glyph returns 0 although there is a readable byte and ample room, so the result
    // comes from the zero size alone.
    EXPECT_EQ(ZVCompressGlyph(0, 4, &one, out.data(), 16), 0);
    EXPECT_EQ(ZVCompressGlyph(8, 0, &one, out.data(), 16), 0);
}

TEST(LosslessReference, Method3MatchesReference) { compareRowMethod(3, 1, 3, 400, 80); }

TEST(LosslessReference, Method4MatchesReference) { compareRowMethod(4, 1, 4, 400, 80); }

// Whole pages, large enough for the call to check the processor and take
// its widest path, against the reference coder: the test page, and the
// same page with noise; with ample room, with exactly the stream's length
// (the rows near the end coded byte by byte) and with one byte less.
TEST(LosslessReference, WholePagesMatchReference) {
    for (const auto& [method, seed] : {std::pair{3u, 91u}, std::pair{4u, 90u}}) {
        std::mt19937 rng(seed);
        for (bool noisy : {false, true}) {
            test::Image image = test::makeTestPage(1);
            if (noisy) {
                // About one byte in eight is replaced by noise, which breaks up the long runs of
                // the page but leaves stretches for the coders to find.
                for (uint8_t& b : image.bits) b = static_cast<uint8_t>(rng() % 8 ? b : rng());
            }
            Bitmap bitmap;
            bitmap.width = image.width;
            bitmap.height = image.height;
            bitmap.bitsPerPixel = 1;
            bitmap.pitch = image.pitch;
            bitmap.bytes = image.bits;
            Job job{.bitmap = &bitmap, .width = image.width, .height = image.height};
            job.outputSize = static_cast<uint32_t>(bitmap.bytes.size() * 2);
            const Encoded expected = referenceFor(method, job);
            // Must hold before the sizes are built, since a length of 0 would make length - 1 wrap
            // round to a huge output size.
            ASSERT_GT(expected.result, 0);
            const auto length = static_cast<uint32_t>(expected.result);
            for (uint32_t size : {job.outputSize, length, length - 1}) {
                const std::string where = "method " + std::to_string(method) + (noisy ? ", noisy" : "") +
                                          ", output size " + std::to_string(size);
                std::vector<uint8_t> out;
                const int32_t n = test::compressRect(ZV_COMPRESSION_TYPE(method, 0), image,
                                                     {0, 0, image.width, image.height},
                                                     {.entry = test::Entry::bitsTopDown, .outputSize = size}, out);
                // One byte too few must give 0, and then there is no stream to compare.
                if (size < length) {
                    EXPECT_EQ(n, 0) << where;
                    continue;
                }
                ASSERT_EQ(n, expected.result) << where;
                EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin())) << where;
            }
        }
    }
}

TEST(LosslessReference, Method5MatchesReferenceAt1Bit) { compareRowMethod(5, 1, 51, 300, 60); }
TEST(LosslessReference, Method5MatchesReferenceAt4Bits) { compareRowMethod(5, 4, 54, 300, 60); }
TEST(LosslessReference, Method5MatchesReferenceAt8Bits) { compareRowMethod(5, 8, 58, 300, 60); }

// Rows of method 5 whose runs are longer than a 16-bit counter holds, in the
// middle and at the end of a row, for every predictor.
TEST(LosslessReference, Method5RunsLongerThan32767Bytes) {
    // 40000 is more than the 32767 a signed 16-bit counter holds, so each of the rows below can
    // contain such a run.
    constexpr uint32_t kWidth = 40000;
    std::vector<Bytes> rows;
    rows.push_back(Bytes(kWidth, 0));  // Above to the row end
    Bytes r1(kWidth, 0);
    r1.back() = 0x77;  // Above, ended one byte before the row end
    rows.push_back(r1);
    // 39998 fives between two other bytes: they differ from the zeros above, so the run can be
    // matched only to the left, and it ends inside the row.
    Bytes r2(kWidth, 5);
    r2[0] = 0x42;
    r2.back() = 0x99;  // Left1 in mid-row
    rows.push_back(r2);
    Bytes r3(kWidth);
    // No byte equals its left neighbour or the fives above it, which leaves the byte two to the
    // left as the only steady match.
    for (uint32_t j = 0; j < kWidth; ++j) r3[j] = j % 2 ? 0x31 : 0x13;  // Left2 to the row end
    rows.push_back(r3);
    std::mt19937 rng(5);
    const Bitmap b = placeRows(rows, kWidth, 8, 1, 0, kWidth + 2, 4, 9);
    // Mirroring moves the odd bytes to the other end, so the same long runs start and stop at
    // different places in the row.
    for (bool mirrored : {false, true}) {
        Path path;
        path.call.entry = test::Entry::bitsTopDown;
        path.call.mirrored = mirrored;
        ASSERT_TRUE(compareCall(5, b, Rect{1, 0, kWidth, 4}, path, rng));
    }
}

TEST(LosslessReference, Method20MatchesReference) {
    std::mt19937 rng(20);
    reference::RecordStats stats;
    for (int i = 0; i < 400; ++i) {
        const uint32_t bpp = pick(rng, 2) ? 24 : 32;
        // A third of the images are 1 to 4 pixels wide, where records are tiny and the choice
        // between raw and coded data is close.
        const uint32_t width = pick(rng, 3) == 0 ? 1 + pick(rng, 4) : 1 + pick(rng, 90);
        const uint32_t height = 1 + pick(rng, 11);
        const uint32_t x = pick(rng, 3), y = pick(rng, 3);
        Bitmap b = reference::makeBitmap(x + width + pick(rng, 3), y + height + pick(rng, 3), bpp,
                                         static_cast<uint32_t>(rng()));
        // Pixels: flat stretches, gradients, noise and copies of the row
        // above, with planes that differ in character.
        const uint32_t pixelBytes = bpp / 8;
        for (uint32_t r = 0; r < height; ++r) {
            const uint32_t kind = pick(rng, 5);
            const uint8_t base = static_cast<uint8_t>(rng());
            for (uint32_t p = 0; p < width; ++p) {
                // Only the first three bytes of a pixel are set. At 32 bits the fourth keeps the
                // bitmap's noise, so a coder that let it into a plane would mismatch.
                uint8_t* px = b.row(y + r) + size_t{x + p} * pixelBytes;
                for (uint32_t c = 0; c < 3; ++c) {
                    uint8_t v;
                    switch (kind) {
                        case 0: v = static_cast<uint8_t>(base + c * 40); break;
                        case 1: v = static_cast<uint8_t>(base + p * (c + 1)); break;
                        case 2: v = static_cast<uint8_t>(rng()); break;
                        // The pixel one pitch back is the one above it in the rectangle. The first
                        // row uses `base` instead, because with y = 0 there is no row before it.
                        case 3: v = r > 0 ? (px - b.pitch)[c] : base; break;
                        // The middle channel is noise and the other two stay within three
                        // neighbouring values, so raw and coded records can meet in one image.
                        default: v = static_cast<uint8_t>(c == 1 ? rng() : base + pick(rng, 3)); break;
                    }
                    px[c] = v;
                }
            }
        }
        const Rect rect{x, y, width, height};
        const Path path = randomPath(rng, 20);
        // This run only fills `stats`; its stream is dropped, and compareCall does its own
        // reference runs.
        reference::method20(jobFor(20, b, rect, path, ampleSize(b, rect) * 2), &stats);
        if (!compareCall(20, b, rect, path, rng, i % 16 == 0)) return;
    }
    // Guards the generator, not the library: if the images changed so that raw, coded or tied
    // records hardly came up, the comparisons would still pass but prove little.
    EXPECT_GT(stats.coded, 100u);
    EXPECT_GT(stats.raw, 100u);
    EXPECT_GT(stats.tied, 0u);
    for (uint32_t bpp : {24u, 32u}) {
        const Bitmap& page = testPage(bpp);
        for (int i = 0; i < 60; ++i) {
            // Up to 13 rows. In bands of 4 rows that is three full bands and a last one of a
            // single row.
            const Rect r = randomCrop(rng, page, 13);
            if (!compareCall(20, page, r, randomPath(rng, 20), rng)) return;
        }
    }
}

// Widths beyond 65535, where the record width keeps only its low 16 bits.
TEST(LosslessReference, Method20WideRecords) {
    std::mt19937 rng(65);
    for (uint32_t width : {65535u, 65536u, 70001u}) {
        // The width 65536, stored as 0 in its record, gets five rows, so it also covers a second
        // band of one row.
        const uint32_t height = width == 65536u ? 5 : 2;
        Bitmap b = reference::makeBitmap(width, height, 24, width);
        // In the left half the middle channel becomes steps of 64 equal bytes; the rest of the
        // bitmap stays as it was made, so this plane has both long runs and other content.
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t p = 0; p < width / 2; ++p) b.row(r)[p * 3 + 1] = static_cast<uint8_t>(p / 64);
        Path path;
        // Width 65535 goes through ZVCompressImage and the larger two through ZVCompressBitsImage.
        // That entry is also a condition for mirroring the 70001 case below, whose stored width is
        // 70001 - 65536 = 4465.
        path.call.entry = test::entryFor(width != 65535u, false);
        path.call.mirrored = width == 70001u;
        path.call.options = 1;
        ASSERT_TRUE(compareCall(20, b, Rect{0, 0, width, height}, path, rng));
    }
}

}  // namespace
}  // namespace zv
