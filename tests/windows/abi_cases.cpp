/*
 * Runs a fixed list of calls through a Caller and reduces the outcomes to labelled 64-bit digests.
 * The inputs are computed from fixed seeds or written out as literals, so two builds that behave
 * alike give the same list. Arguments travel as a vector of machine words: the word() helpers pack
 * them, and typedCaller turns them back into the prototypes' types, while another Caller may push
 * them as they are. A compression case first asks the size query for the work area, then
 * compresses into a zeroed buffer. The streams that method 240 yields are kept and later fed to
 * the expanders, so compression has to run before expansion. The order of the cases is part of the
 * result, because the golden list is compared by position.
 */
#include "abi_cases.h"

#include <cstdio>

namespace zv::abi {

// Entries stand in the order of the Export enumerators, because the DLL tests index this array
// with the enumerator's value. The last number in an entry must equal the count of words runCases
// passes for that export: the i686 test compares the two and expects the callee to pop four bytes
// for each.
const ExportInfo kExports[7] = {
    {Export::getCompressBufferSize, "ZVGetCompressBufferSize", 1, 6},
    {Export::compressImage, "ZVCompressImage", 2, 11},
    {Export::expandRle, "ZVExpandRLE", 5, 3},
    {Export::compressBitsImage, "ZVCompressBitsImage", 6, 14},
    {Export::compressGlyph, "ZVCompressGlyph", 7, 5},
    {Export::expandBitsRle, "ZVExpandBitsRLE", 8, 11},
    {Export::getCompressBitsBufferSize, "ZVGetCompressBitsBufferSize", 9, 9},
};

// Positional initialisation: the addresses must follow the field order of ExportTable, which is
// also the order of Export.
ExportTable linkedExports() {
    return {&ZVGetCompressBufferSize, &ZVCompressImage, &ZVExpandRLE, &ZVCompressBitsImage,
            &ZVCompressGlyph, &ZVExpandBitsRLE, &ZVGetCompressBitsBufferSize};
}

// The lambda holds its own copy of the table, so the returned Caller may outlive the argument.
Caller typedCaller(const ExportTable& t) {
    return [t](Export which, const std::vector<uintptr_t>& a) -> int32_t {
        // Keeps the low 32 bits of the word. at() throws std::out_of_range when a call supplies
        // too few words; surplus words go unnoticed here.
        auto u = [&](size_t i) { return static_cast<uint32_t>(a.at(i)); };
        // Restores the sign that word(int32_t) stored as a bit pattern: 0xFFFFFFD3 becomes -45.
        auto s = [&](size_t i) { return static_cast<int32_t>(static_cast<uint32_t>(a.at(i))); };
        // Uses the whole word, since going through u or s would cut a 64-bit address in half.
        auto p = [&](size_t i) { return reinterpret_cast<void*>(a.at(i)); };
        auto info = [&](size_t i) { return static_cast<const ZVBitmapInfoHeader*>(p(i)); };
        switch (which) {
            case Export::getCompressBufferSize:
                return t.getCompressBufferSize(u(0), u(1), u(2), u(3), u(4), info(5));
            case Export::compressImage:
                return t.compressImage(u(0), u(1), u(2), u(3), u(4), info(5), u(6), p(7), p(8), u(9), p(10));
            case Export::expandRle: return t.expandRle(info(0), p(1), p(2));
            case Export::compressBitsImage:
                // The two bitmap dimensions and the pitch are read as signed, because compressBits
                // expresses mirroring and row order by a negative width or height.
                return t.compressBitsImage(u(0), u(1), u(2), u(3), u(4), s(5), s(6), u(7), u(8), p(9), s(10),
                                           p(11), u(12), p(13));
            case Export::compressGlyph: return t.compressGlyph(u(0), u(1), p(2), p(3), u(4));
            case Export::expandBitsRle:
                return t.expandBitsRle(s(0), s(1), s(2), s(3), s(4), s(5), u(6), p(7), u(8), p(9), s(10));
            case Export::getCompressBitsBufferSize:
                return t.getCompressBitsBufferSize(u(0), u(1), u(2), u(3), u(4), s(5), s(6), u(7), u(8));
        }
        // Reached only with a value outside the seven enumerators, as each case above returns.
        return 0;
    };
}

namespace {

// Arguments as the words a 32-bit caller pushes: integers by their 32-bit
// pattern, pointers by address.
uintptr_t word(uint32_t v) { return v; }
// The step through uint32_t prevents sign extension where uintptr_t has 64 bits: -1 becomes
// 0x00000000FFFFFFFF, the same 32-bit pattern on either word size.
uintptr_t word(int32_t v) { return static_cast<uint32_t>(v); }
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class Digests {
public:
    // Hashes the result first and then the bytes, so a call that writes nothing still gets a
    // digest that reflects its return value. With a count of 0 the pointer is not read and may be
    // null.
    void add(std::string label, int32_t result, const uint8_t* bytes, size_t count) {
        uint64_t h = 0xCBF29CE484222325u;
        auto mix = [&h](uint8_t b) {
            h ^= b;
            h *= 0x100000001B3u;
        };
        // Shifting feeds the result low byte first whatever the machine's byte order: 0x0102 goes
        // in as 02, 01, 00, 00.
        for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i)));
        for (size_t i = 0; i < count; ++i) mix(bytes[i]);
        list_.push_back({std::move(label), h});
    }
    void add(std::string label, int32_t result, const std::vector<uint8_t>& bytes) {
        add(std::move(label), result, bytes.data(), bytes.size());
    }
    // Moves the list out, so call it once, after the last add.
    std::vector<CaseDigest> take() { return std::move(list_); }

private:
    std::vector<CaseDigest> list_;
};

// Memory rows of a bitmap (row 0 first) with DIB pitch, mixing flat runs,
// repeats of the row above and noise, so that every coder takes its
// different paths.
struct Bitmap {
    uint32_t width, height, bitsPerPixel, pitch;
    std::vector<uint8_t> bits;
};

Bitmap makeBitmap(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t seed) {
    // Rounds a row up to whole 32-bit units: 45 pixels at 1 bit give 76 / 32 = 2 units, 8 bytes;
    // at 24 bits, 1111 / 32 = 34 units, 136 bytes for 135 bytes of pixels.
    Bitmap b{width, height, bitsPerPixel, (bitsPerPixel * width + 31) / 32 * 4, {}};
    b.bits.resize(size_t{b.pitch} * height);
    uint32_t state = seed;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t i = 0; i < b.pitch; ++i) {
            // The generator advances for each byte, including those that ignore it, so the noise
            // at a position does not depend on which pattern the earlier bytes took. The
            // arithmetic wraps modulo 2^32.
            state = state * 1664525u + 1013904223u;
            uint8_t& byte = b.bits[size_t{r} * b.pitch + i];
            // The pattern changes every 5 bytes along a row and shifts by one step every 3 rows.
            // In row 0, bytes 0-4 take case 0, 5-9 case 1, 10-14 case 2 and 15-19 the noise; in
            // row 3, bytes 0-4 take case 1.
            switch ((i / 5 + r / 3) % 4) {
                case 0: byte = static_cast<uint8_t>(r * 3); break;
                case 1: byte = 0xFF; break;
                // Row 0 has no row above and takes a constant. Rows are filled in ascending order,
                // so the byte read here is already final.
                case 2: byte = r > 0 ? b.bits[size_t{r - 1} * b.pitch + i] : 0x5A; break;
                // Takes the top byte because the low bits of a generator modulo a power of two
                // repeat after short periods.
                default: byte = static_cast<uint8_t>(state >> 24); break;
            }
        }
    }
    return b;
}

struct MethodCase {
    uint32_t method, variant, bitsPerPixel, options;
};

// Adding, removing or moving an entry changes the list of digests and so requires a new golden
// list. The method 240 entries also supply the streams for the expanders, one per depth.
constexpr MethodCase kMethodCases[] = {
    {3, 0, 1, 0},   {4, 0, 1, 0},   {5, 0, 1, 0},     {5, 0, 4, 0},   {5, 0x8001, 8, 0},
    {10, 0, 8, 0},  {11, 0, 8, 0},  {11, 1, 8, 0},    {20, 0, 24, 0}, {20, 0, 32, 1},
    {21, 0, 24, 0}, {21, 0, 32, 1}, {22, 0, 24, 0},   {22, 2, 32, 1}, {240, 0, 4, 0},
    {240, 0, 8, 0},
};

constexpr uint32_t kWidth = 45, kHeight = 14;  // the bitmap
// The rectangle lies strictly inside the bitmap: columns 3 to 42 of 45 and rows 2 to 12 of 14.
// Starting at x = 3 makes it begin in the middle of a byte at 1 and 4 bits per pixel.
constexpr uint32_t kX = 3, kY = 2, kRectWidth = 40, kRectHeight = 11;
// Also serves compressDib as the mark of a full-capacity run; a smaller capacity is labelled as
// one byte short.
constexpr uint32_t kCapacity = 64 * 1024;

std::string name(const MethodCase& c) {
    char text[64];
    // Four numbers of ten digits make 62 characters, so the text fits the buffer with its
    // terminator. The variant prints in decimal: 0x8001 appears as 32769.
    std::snprintf(text, sizeof text, "method %u.%u %u bpp options %u", c.method, c.variant, c.bitsPerPixel,
                  c.options);
    return text;
}

// Compresses through the named export with the given capacity; the result,
// the work-area size and the bytes written go into the digest, and the
// stream is returned.
std::vector<uint8_t> compressDib(const Caller& call, Digests& digests, const MethodCase& c, const Bitmap& b,
                                 bool bottomUp, uint32_t capacity) {
    ZVBitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = static_cast<int32_t>(b.width);
    // A positive biHeight declares the rows bottom-up, a negative one top-down. The bytes in
    // memory are the same for both, so the two runs read them as different pictures.
    info.biHeight = bottomUp ? static_cast<int32_t>(b.height) : -static_cast<int32_t>(b.height);
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(c.bitsPerPixel);
    // Method in the high half, variant in the low half: method 5 with variant 0x8001 gives
    // 0x00058001.
    const uint32_t type = (c.method << 16) | c.variant;
    const int32_t size = call(Export::getCompressBufferSize,
                              {word(type), word(kX), word(kY), word(kRectWidth), word(kRectHeight), word(&info)});
    // Keeps at least one byte when the query answers 0 or less, so the compression call still
    // receives a real address and its result is recorded.
    std::vector<uint8_t> work(size > 0 ? size_t(size) : 1);
    // Has the full size even when a smaller capacity is passed on; the limit reaches the export
    // only as an argument.
    std::vector<uint8_t> output(kCapacity);
    const int32_t written = call(Export::compressImage,
                                 {word(type), word(kX), word(kY), word(kRectWidth), word(kRectHeight), word(&info),
                                  word(c.options), word(b.bits.data()), word(output.data()), word(capacity),
                                  word(work.data())});
    const std::string label = name(c) + (bottomUp ? ", bottom-up DIB" : ", top-down DIB") +
                              (capacity < kCapacity ? ", one byte short" : "");
    // Cuts the buffer to what was written. A result of 0 or less leaves no bytes, and the digest
    // then covers the result alone.
    output.resize(written > 0 ? size_t(written) : 0);
    digests.add(label, written, output);
    // The query does not take the capacity, so the short run would only repeat this entry.
    if (capacity == kCapacity) digests.add(label + ", work area", size, nullptr, 0);
    return output;
}

void compressBits(const Caller& call, Digests& digests, const MethodCase& c, const Bitmap& b, bool mirrored,
                  bool bottomUp) {
    const uint32_t type = (c.method << 16) | c.variant;
    const int32_t bitmapWidth = mirrored ? -static_cast<int32_t>(b.width) : static_cast<int32_t>(b.width);
    // The sign works the other way round from biHeight in compressDib: here bottom-up is the
    // negative height. The pitch stays positive in all four combinations.
    const int32_t bitmapHeight = bottomUp ? -static_cast<int32_t>(b.height) : static_cast<int32_t>(b.height);
    const int32_t size = call(Export::getCompressBitsBufferSize,
                              {word(type), word(kX), word(kY), word(kRectWidth), word(kRectHeight), word(bitmapWidth),
                               word(bitmapHeight), word(c.bitsPerPixel), word(c.options)});
    std::vector<uint8_t> work(size > 0 ? size_t(size) : 1);
    std::vector<uint8_t> output(kCapacity);
    const int32_t written = call(
        Export::compressBitsImage,
        {word(type), word(kX), word(kY), word(kRectWidth), word(kRectHeight), word(bitmapWidth), word(bitmapHeight),
         word(c.bitsPerPixel), word(c.options), word(b.bits.data()), word(static_cast<int32_t>(b.pitch)),
         word(output.data()), word(kCapacity), word(work.data())});
    const std::string label =
        name(c) + ", bits" + (mirrored ? " mirrored" : "") + (bottomUp ? " bottom-up" : " top-down");
    output.resize(written > 0 ? size_t(written) : 0);
    digests.add(label, written, output);
    digests.add(label + ", work area", size, nullptr, 0);
}

// Expands one stream four times: whole in both row orders, then clipped with rows running down and
// up in memory. The width must exceed 4 and the height 2, or the unsigned clip sizes reach zero or
// wrap.
void expand(const Caller& call, Digests& digests, const std::string& label, const std::vector<uint8_t>& stream,
            uint32_t compression, uint32_t width, uint32_t height) {
    const uint32_t bitsPerPixel = compression == ZV_BI_RLE4 ? 4 : 8;
    const uint32_t pitch = (bitsPerPixel * width + 31) / 32 * 4;
    for (const bool bottomUp : {true, false}) {
        ZVBitmapInfoHeader info{};
        info.biSize = sizeof info;
        info.biWidth = static_cast<int32_t>(width);
        info.biHeight = bottomUp ? static_cast<int32_t>(height) : -static_cast<int32_t>(height);
        info.biPlanes = 1;
        info.biBitCount = static_cast<uint16_t>(bitsPerPixel);
        info.biCompression = compression;
        info.biSizeImage = static_cast<uint32_t>(stream.size());
        // The fill value makes untouched bytes count: the whole destination is hashed, so both a
        // skipped pixel and a stray write inside the buffer change the digest.
        std::vector<uint8_t> destination(size_t{pitch} * height, 0xEE);
        const int32_t result =
            call(Export::expandRle, {word(&info), word(stream.data()), word(destination.data())});
        digests.add(label + (bottomUp ? ", whole, bottom-up" : ", whole, top-down"), result, destination);
    }
    // A clipped rectangle, rows going down and going up in memory.
    const uint32_t clipWidth = width - 4, clipHeight = height - 2;
    const int32_t clipPitch = static_cast<int32_t>(clipWidth);  // a byte per pixel suffices for either depth
    for (const bool upwards : {false, true}) {
        std::vector<uint8_t> destination(size_t{clipWidth} * clipHeight, 0xEE);
        // For rows going up, the first row is the last one in the buffer and the pitch is
        // negative. With 12 x 4 the rows start at offsets 36, 24, 12 and 0, so the buffer is still
        // filled exactly from end to end.
        uint8_t* top = upwards ? destination.data() + size_t{clipWidth} * (clipHeight - 1) : destination.data();
        const int32_t result = call(
            Export::expandBitsRle,
            {word(int32_t{2}), word(int32_t{1}), word(static_cast<int32_t>(clipWidth)),
             word(static_cast<int32_t>(clipHeight)), word(static_cast<int32_t>(width)),
             word(static_cast<int32_t>(height)), word(compression), word(stream.data()),
             word(static_cast<uint32_t>(stream.size())), word(top), word(upwards ? -clipPitch : clipPitch)});
        digests.add(label + (upwards ? ", clipped, rows upwards" : ", clipped, rows downwards"), result,
                    destination);
    }
}

}  // namespace

std::vector<CaseDigest> runCases(const Caller& call) {
    Digests digests;
    std::vector<uint8_t> rle8, rle4;
    for (const MethodCase& c : kMethodCases) {
        // The seed depends on method and depth but not on the variant, so both variants of method
        // 11 compress the same bitmap.
        const Bitmap bitmap = makeBitmap(kWidth, kHeight, c.bitsPerPixel, c.method * 131 + c.bitsPerPixel);
        for (const bool bottomUp : {true, false}) {
            const std::vector<uint8_t> stream = compressDib(call, digests, c, bitmap, bottomUp, kCapacity);
            // Keeps the top-down stream of method 240 for the expansions after the loop, sorted by
            // depth.
            if (!bottomUp && c.method == 240) (c.bitsPerPixel == 4 ? rle4 : rle8) = stream;
            // Repeats the call with one byte less than the stream needed, to record how the export
            // answers when the output does not fit. An empty stream is skipped because its size
            // minus one would wrap to the largest uint32_t.
            if (!stream.empty()) compressDib(call, digests, c, bitmap, bottomUp, uint32_t(stream.size()) - 1);
        }
        if (c.method == 240) continue;  // not reached through the bits pair
        for (const bool mirrored : {false, true})
            for (const bool bottomUp : {false, true}) compressBits(call, digests, c, bitmap, mirrored, bottomUp);
    }

    // A glyph whose rows run into each other.
    const Bitmap glyph = makeBitmap(29, 17, 1, 7);
    std::vector<uint8_t> glyphBits;
    // Packs the rows to whole bytes without the 32-bit padding. At 29 pixels a row takes (29 + 7)
    // / 8 = 4 bytes, which equals the pitch, so 17 rows give 68 bytes; a narrower glyph could lose
    // padding here.
    for (uint32_t r = 0; r < glyph.height; ++r)
        glyphBits.insert(glyphBits.end(), glyph.bits.begin() + r * glyph.pitch,
                         glyph.bits.begin() + r * glyph.pitch + (glyph.width + 7) / 8);
    std::vector<uint8_t> output(kCapacity);
    const int32_t written = call(Export::compressGlyph, {word(glyph.width), word(glyph.height),
                                                         word(glyphBits.data()), word(output.data()),
                                                         word(kCapacity)});
    output.resize(written > 0 ? size_t(written) : 0);
    digests.add("glyph 29 x 17", written, output);

    // The method-240 streams, and streams with every kind of item.
    expand(call, digests, "method 240 BI_RLE8", rle8, ZV_BI_RLE8, kRectWidth, kRectHeight);
    expand(call, digests, "method 240 BI_RLE4", rle4, ZV_BI_RLE4, kRectWidth, kRectHeight);
    // A literal stream makes these digests independent of what the method 240 compressor emits.
    const std::vector<uint8_t> items8 = {0x03, 0x10, 0x00, 0x04, 1, 2, 3, 4, 0x00, 0x02, 0x02, 0x01, 0x02,
                                         0x20, 0x00, 0x00, 0x05, 0x30, 0x00, 0x03, 9, 8, 7, 0, 0x00, 0x01};
    expand(call, digests, "BI_RLE8 items", items8, ZV_BI_RLE8, 16, 6);
    // The 4-bit counterpart: at 16 pixels the whole expansion has a pitch of 8 bytes, while the
    // clipped one still reserves a byte per pixel.
    const std::vector<uint8_t> items4 = {0x05, 0x12, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00, 0x00, 0x02, 0x03,
                                         0x01, 0x04, 0xAB, 0x00, 0x00, 0x07, 0xC0, 0x00, 0x01};
    expand(call, digests, "BI_RLE4 items", items4, ZV_BI_RLE4, 16, 6);
    return digests.take();
}

std::string formatDigests(const std::vector<CaseDigest>& digests) {
    std::string text;
    for (const CaseDigest& d : digests) {
        char hex[24];
        // Sixteen zero-padded digits and a space need 18 bytes with the terminator. The digest has
        // to come first, because the test's reader splits a line at its first space and the labels
        // contain spaces themselves.
        std::snprintf(hex, sizeof hex, "%016llx ", static_cast<unsigned long long>(d.digest));
        text.append(hex).append(d.label).append("\n");
    }
    return text;
}

}  // namespace zv::abi
