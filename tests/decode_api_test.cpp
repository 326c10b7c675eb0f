// The public decoder interface (zvrpak_decode.h): round trips of every
// method, depth and variant through the C calls; statuses that tell a cut
// stream, a malformed one (with where), a short output and bad arguments
// apart; and the bounds on stream and output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compress_call.h"
#include "decode/method11_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "test_page.h"
#include "zvrpak.h"
#include "zvrpak_decode.h"

namespace zv {
namespace {

using test::CallOptions;
using test::Entry;
using test::Rect;
using Bytes = std::vector<uint8_t>;

// The same four numbers drive both directions: compressed() encodes with them and decodeInto()
// decodes with them. For methods 21 and 22, lossyReference reads options 1 as red-first order.
struct Format {
    uint32_t method, variant, bitsPerPixel, options;
};

// Every method with each depth it takes and the variants and options that
// change its stream.
const Format kFormats[] = {
    {3, 0, 1, 0},    {4, 0, 1, 0},     {5, 0, 1, 0},     {5, 0, 4, 0},     {5, 0, 8, 0},      {5, 0, 8, 0x8000},
    {5, 0, 1, 0x8000}, {10, 0, 8, 0},  {11, 0, 8, 0},    {11, 1, 8, 0},    {20, 0, 24, 0},    {20, 0, 32, 1},
    {21, 0, 24, 0},  {21, 0, 32, 1},   {22, 0, 24, 0},   {22, 1, 32, 0},   {22, 2, 24, 1},    {240, 0, 4, 0},
    {240, 0, 8, 0},
};

// These methods need not give the source pixels back, so the round trip compares them with the
// internal decoder's result instead of the image's rows.
bool lossy(uint32_t method) { return method == 11 || method == 21 || method == 22; }

// The rows of `image` packed, padding bits of 1- and 4-bit rows cleared, and
// byte 3 of 32-bit pixels 0: what a lossless decode gives back.
Bytes packedRows(const test::Image& image) {
    const size_t rowBytes = image.rowBytes();
    Bytes rows;
    for (uint32_t y = 0; y < image.height; ++y) rows.insert(rows.end(), image.row(y), image.row(y) + rowBytes);
    // Unused bits at the end of a row: 37 one-bit pixels take 5 bytes, so 40 - 37 = 3 and the mask
    // is 0xF8; 37 four-bit pixels take 19 bytes and leave 4, mask 0xF0. At 8 bits and more it is 0
    // and the mask 0xFF changes nothing.
    const unsigned padding = static_cast<unsigned>(rowBytes * 8 - uint64_t{image.width} * image.bitsPerPixel);
    for (size_t i = rowBytes - 1; i < rows.size(); i += rowBytes) rows[i] &= static_cast<uint8_t>(0xFF << padding);
    if (image.bitsPerPixel == 32)
        for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 0;
    return rows;
}

// What the internal decoder of a lossy method reconstructs, at the depth.
Bytes lossyReference(const Format& f, const Bytes& stream, uint32_t width, uint32_t height) {
    const bool redFirst = f.options == 1;
    const decode::DecodeResult r = f.method == 11 ? decode::decodeMethod11(stream.data(), stream.size(), width, height, f.variant)
                                 : f.method == 21 ? decode::decodeMethod21(stream.data(), stream.size(), width, height, redFirst)
                                                  : decode::decodeMethod22(stream.data(), stream.size(), width, height, redFirst, f.variant);
    EXPECT_TRUE(r.ok());
    // The internal decoders return three bytes a pixel for methods 21 and 22. A 32-bit format
    // needs a fourth byte of 0 after each triple, which the public call is expected to write.
    if (f.bitsPerPixel != 32) return r.data;
    Bytes wide;
    for (size_t i = 0; i < r.data.size(); i += 3) wide.insert(wide.end(), {r.data[i], r.data[i + 1], r.data[i + 2], 0});
    return wide;
}

// Compresses a whole random image with the format; method 240 goes through
// ZVCompressImage, the rest through ZVCompressBitsImage.
Bytes compressed(const Format& f, const test::Image& image) {
    CallOptions call;
    call.entry = f.method == 240 ? Entry::dibTopDown : Entry::bitsTopDown;
    call.options = f.options;
    Bytes out;
    const int32_t n = test::compressRect(ZV_COMPRESSION_TYPE(f.method, f.variant), image,
                                            Rect{0, 0, image.width, image.height}, call, out);
    EXPECT_GT(n, 0) << "method " << f.method;
    // A result of 0 or less has already failed the expectation; it leaves an empty stream here
    // rather than a huge size from the cast.
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// Offers the whole of output as capacity. A pitch of 0 means rows packed without a gap.
ZVDecodeStatus decodeInto(const Format& f, const Bytes& stream, uint32_t width, uint32_t height, Bytes& output,
                          size_t pitch, ZVDecodeInfo& info) {
    return ZVDecodeImage(ZV_COMPRESSION_TYPE(f.method, f.variant), width, height, f.bitsPerPixel, f.options,
                         stream.data(), stream.size(), output.data(), output.size(), pitch, &info);
}

TEST(DecodeApi, RoundTripsEveryFormat) {
    std::mt19937 rng(10);
    for (const Format& f : kFormats) {
        // InvalidArguments expects method 5 to refuse a row of 2 bytes, and these widths stay
        // clear of that: one-bit rows take 5, 17 and 76 bytes. None is a multiple of 8, which
        // leaves padding bits in every 1-bit row.
        for (const auto& [width, height] : {std::pair{37u, 11u}, std::pair{130u, 9u}, std::pair{603u, 2u}}) {
            SCOPED_TRACE(::testing::Message() << "method " << f.method << " variant " << f.variant << " depth "
                                              << f.bitsPerPixel << " options " << f.options << " width " << width);
            const test::Image image = test::makeRandomImage(rng, width, height, f.bitsPerPixel);
            const Bytes stream = compressed(f, image);
            const Bytes expected = lossy(f.method) ? lossyReference(f, stream, width, height) : packedRows(image);
            // Packed rows, with the stream in a buffer of its exact size (the
            // sanitizer build catches any read past it).
            Bytes output(expected.size() + 8, 0xEE);
            ZVDecodeInfo info{};
            // The call is told of expected.size() bytes although the buffer has 8 more; those keep
            // their 0xEE only if nothing is written past the stated size.
            ASSERT_EQ(ZVDecodeImage(ZV_COMPRESSION_TYPE(f.method, f.variant), width, height, f.bitsPerPixel,
                                    f.options, stream.data(), stream.size(), output.data(), expected.size(), 0, &info),
                      ZV_DECODE_OK);
            EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(expected.size())), expected);
            EXPECT_EQ(Bytes(output.end() - 8, output.end()), Bytes(8, 0xEE));
            EXPECT_EQ(info.consumed, stream.size());
            EXPECT_EQ(info.requiredSize, expected.size());
            EXPECT_EQ(ZVGetDecodedImageSize(ZV_COMPRESSION_TYPE(f.method, f.variant), width, height, f.bitsPerPixel, 0),
                      expected.size());

            // With a wider pitch the rows land pitch bytes apart and the gap
            // between them is not touched.
            const size_t rowBytes = expected.size() / height, pitch = rowBytes + 5;
            // The last row needs no gap after it, so the buffer ends with its final pixel: 37 x 11
            // at 8 bits gives 42 * 10 + 37 = 457 bytes, and the call must accept that as enough.
            Bytes spaced(pitch * (height - 1) + rowBytes, 0xEE);
            ASSERT_EQ(decodeInto(f, stream, width, height, spaced, pitch, info), ZV_DECODE_OK);
            for (uint32_t y = 0; y < height; ++y) {
                const auto row = spaced.begin() + static_cast<ptrdiff_t>(y * pitch);
                EXPECT_TRUE(std::equal(row, row + static_cast<ptrdiff_t>(rowBytes),
                                       expected.begin() + static_cast<ptrdiff_t>(y * rowBytes)));
                if (y + 1 < height) {
                    EXPECT_EQ(Bytes(row + static_cast<ptrdiff_t>(rowBytes), row + static_cast<ptrdiff_t>(pitch)),
                              Bytes(5, 0xEE));
                }
            }
        }
    }
}

TEST(DecodeApi, CutStreamsAreTruncatedAndReadNothingBeyond) {
    std::mt19937 rng(11);
    for (const Format& f : kFormats) {
        const test::Image image = test::makeRandomImage(rng, 40, 9, f.bitsPerPixel);
        const Bytes stream = compressed(f, image);
        Bytes output(ZVGetDecodedImageSize(ZV_COMPRESSION_TYPE(f.method, f.variant), 40, 9, f.bitsPerPixel, 0));
        // Tries each proper prefix. Every one has to count as cut rather than malformed, with the
        // error offset at its end, where the next byte would have been. At cut 0 the vector is
        // empty and its data() may be null; that must still come back as truncated, whereas
        // InvalidArguments passes a null pointer with a length of 16.
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            const Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
            ZVDecodeInfo info{};
            const ZVDecodeStatus status = decodeInto(f, prefix, 40, 9, output, 0, info);
            ASSERT_EQ(status, ZV_DECODE_TRUNCATED) << "method " << f.method << " cut at " << cut;
            EXPECT_EQ(info.errorOffset, cut);
        }
    }
}

// offset is where the offending element starts in the stream, not how far the decoder had read.
struct MalformedCase {
    const char* name;
    uint32_t method, width, height, bitsPerPixel;
    Bytes stream;
    uint64_t offset;
};

TEST(DecodeApi, MalformedStreamsTellWhere) {
    const MalformedCase cases[] = {
        // A count byte that repeats past the image's 2 bytes.
        {"byte runs: run too long", 3, 16, 1, 1, {0x05, 0x05, 0x01}, 2},
        // Row 0 ends early: the rest would copy the (missing) row above.
        {"method 4: first row ends early", 4, 24, 1, 1, {0xC2, 0x11, 0x80}, 2},
        {"method 4: copy run on the first row", 4, 16, 1, 1, {0x82, 0x80}, 0},
        {"method 4: literal group copies from above", 4, 16, 1, 1, {0x00, 0x11, 0x80}, 0},
        // Second line: a delta, which the encoder never writes.
        {"method 240: delta", 240, 2, 2, 8, {0x02, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00}, 4},
        {"method 240: run past the line", 240, 2, 1, 8, {0x03, 0x07, 0x00, 0x01}, 0},
        {"method 240: end of line on the last line", 240, 2, 1, 8, {0x02, 0x07, 0x00, 0x00}, 2},
        // First record's plane tag 7.
        {"method 20: plane tag", 20, 1, 1, 24,
         {0, 0, 0, 11, 0, 1, 0, 1, 0, 7, 0x14, 0, 0, 0, 11, 0, 1, 0, 1, 0, 1, 0x14, 0, 0, 0, 11, 0, 1, 0, 1, 0, 2, 0x14},
         0},
        // Third record (at 22) claims 2 rows.
        {"method 20: rows", 20, 1, 1, 24,
         {0, 0, 0, 11, 0, 1, 0, 1, 0, 0, 0x14, 0, 0, 0, 11, 0, 1, 0, 1, 0, 1, 0x14, 0, 0, 0, 11, 0, 1, 0, 2, 0, 2, 0x14},
         22},
        {"method 21: band width", 21, 1, 1, 24, {0, 0, 0, 13, 0, 2, 0, 1, 0x7E, 0x7F, 0xBF, 0xBF, 0x01}, 0},
    };
    for (const MalformedCase& c : cases) {
        // Sized by the query, so a short output cannot be what fails the call.
        Bytes output(ZVGetDecodedImageSize(ZV_COMPRESSION_TYPE(c.method, 0), c.width, c.height, c.bitsPerPixel, 0));
        ZVDecodeInfo info{};
        EXPECT_EQ(ZVDecodeImage(ZV_COMPRESSION_TYPE(c.method, 0), c.width, c.height, c.bitsPerPixel, 0, c.stream.data(),
                                c.stream.size(), output.data(), output.size(), 0, &info),
                  ZV_DECODE_MALFORMED)
            << c.name;
        EXPECT_EQ(info.errorOffset, c.offset) << c.name;
    }
}

TEST(DecodeApi, ShortOutputIsRefusedBeforeAnythingIsWritten) {
    const Bytes stream = {0x05, 0x05, 0x01, 0x06};  // 4 bytes of glyph or method 3 rows
    Bytes output(4, 0xEE);
    ZVDecodeInfo info{};
    // Two rows of 16 one-bit pixels take 4 bytes and 3 are offered. The untouched fill shows that
    // no part of the image was written first.
    EXPECT_EQ(ZVDecodeImage(ZV_COMPRESSION_TYPE(3, 0), 16, 2, 1, 0, stream.data(), stream.size(), output.data(), 3, 0,
                            &info),
              ZV_DECODE_OUTPUT_TOO_SMALL);
    EXPECT_EQ(info.requiredSize, 4u);
    EXPECT_EQ(output, Bytes(4, 0xEE));
    // No output at all asks for the size.
    EXPECT_EQ(ZVDecodeGlyph(16, 2, stream.data(), stream.size(), nullptr, 0, &info), ZV_DECODE_OUTPUT_TOO_SMALL);
    EXPECT_EQ(info.requiredSize, 4u);
    // A huge header-sized image meets a small buffer without any allocation;
    // where size_t cannot hold its size, it is not an image at all.
    constexpr uint64_t kHugeImage = uint64_t{60000} * 60000 * 4;
    // The image takes 14,400,000,000 bytes, more than a 32-bit size_t holds, so such a target
    // refuses the arguments and reports a required size of 0.
    const bool fits = kHugeImage <= SIZE_MAX;
    EXPECT_EQ(ZVDecodeImage(ZV_COMPRESSION_TYPE(20, 0), 60000, 60000, 32, 0, stream.data(), stream.size(),
                            output.data(), output.size(), 0, &info),
              fits ? ZV_DECODE_OUTPUT_TOO_SMALL : ZV_DECODE_INVALID_ARGUMENT);
    EXPECT_EQ(info.requiredSize, fits ? kHugeImage : 0);

    // The bytes 5, 5 are written, the count 1 repeats the 5 once more, and 6 is a single byte,
    // giving 5 5 5 6. The run crosses the end of the first 2-byte row.
    EXPECT_EQ(ZVDecodeGlyph(16, 2, stream.data(), stream.size(), output.data(), output.size(), &info), ZV_DECODE_OK);
    EXPECT_EQ(output, (Bytes{5, 5, 5, 6}));
    EXPECT_EQ(info.consumed, 4u);
}

TEST(DecodeApi, InvalidArguments) {
    const Bytes stream(16, 0);
    Bytes output(4096);
    struct Case {
        const char* name;
        uint32_t type, width, height, bitsPerPixel;
        size_t pitch;
        const void* stream;
    };
    // Each case breaks one rule. In the last one 8 rows lie SIZE_MAX / 4 bytes apart, so the 7
    // steps between the first and last row already exceed SIZE_MAX. A pitch of 7 is refused
    // because a row of 8 pixels takes 8 bytes; 0 would mean packed.
    const Case cases[] = {
        {"unknown method", ZV_COMPRESSION_TYPE(6, 0), 8, 8, 8, 0, stream.data()},
        {"method 10 at 24 bits", ZV_COMPRESSION_TYPE(10, 0), 8, 8, 24, 0, stream.data()},
        {"method 3 at 8 bits", ZV_COMPRESSION_TYPE(3, 0), 8, 8, 8, 0, stream.data()},
        {"method 240 at 1 bit", ZV_COMPRESSION_TYPE(240, 0), 8, 8, 1, 0, stream.data()},
        {"method 22 variant 3", ZV_COMPRESSION_TYPE(22, 3), 8, 8, 24, 0, stream.data()},
        {"method 5 row of 2 bytes", ZV_COMPRESSION_TYPE(5, 0), 16, 8, 1, 0, stream.data()},
        {"zero width", ZV_COMPRESSION_TYPE(10, 0), 0, 8, 8, 0, stream.data()},
        {"zero height", ZV_COMPRESSION_TYPE(10, 0), 8, 0, 8, 0, stream.data()},
        {"pitch below the row", ZV_COMPRESSION_TYPE(10, 0), 8, 8, 8, 7, stream.data()},
        {"null stream", ZV_COMPRESSION_TYPE(10, 0), 8, 8, 8, 0, nullptr},
        {"size beyond size_t", ZV_COMPRESSION_TYPE(10, 0), 8, 8, 8, SIZE_MAX / 4, stream.data()},
    };
    for (const Case& c : cases) {
        // Starts with nonzero fields so that the 0 checked below proves the refused call cleared
        // requiredSize.
        ZVDecodeInfo info{1, 1, 1};
        EXPECT_EQ(ZVDecodeImage(c.type, c.width, c.height, c.bitsPerPixel, 0, c.stream, stream.size(), output.data(),
                                output.size(), c.pitch, &info),
                  ZV_DECODE_INVALID_ARGUMENT)
            << c.name;
        EXPECT_EQ(info.requiredSize, 0u) << c.name;
        // The size query takes no stream, so the null-stream case is a valid image to it.
        if (c.stream != nullptr) {
            EXPECT_EQ(ZVGetDecodedImageSize(c.type, c.width, c.height, c.bitsPerPixel, c.pitch), 0u) << c.name;
        }
    }
    // Zero width is refused for glyphs too, here with no info structure to fill in.
    EXPECT_EQ(ZVDecodeGlyph(0, 3, stream.data(), stream.size(), output.data(), output.size(), nullptr),
              ZV_DECODE_INVALID_ARGUMENT);
    EXPECT_STREQ(ZVDecodeStatusText(ZV_DECODE_MALFORMED), "malformed stream");
    EXPECT_STREQ(ZVDecodeStatusText(99), "unknown status");
}

}  // namespace
}  // namespace zv
