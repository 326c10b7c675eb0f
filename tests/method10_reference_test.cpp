// Method 10 against a plain reference encoder written from the format alone:
// its own canonical code built from the length counts, a one-bit-at-a-time
// writer with the byte-level room rule, and the row-end capacity test. The
// library's fast row coder (8-pixel groups, tails, the switch to exact rows
// as room runs low) must give the same bytes and the same result on random
// rectangles, contents and capacities, through both entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

struct ReferenceCode {
    uint32_t code[256] = {};    // canonical code, most significant bit sent first
    unsigned length[256] = {};
};

// Canonical code from codes-per-length, symbols in the order 0, +1, -1, +2,
// -2, ..., +127, -127, -128.
ReferenceCode buildReferenceCode() {
    static const unsigned counts[13] = {0, 0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184};
    ReferenceCode table;
    uint32_t code = 0;
    unsigned i = 0;
    for (unsigned length = 1; length <= 12; ++length) {
        code *= 2;
        for (unsigned n = 0; n < counts[length]; ++n, ++code, ++i) {
            const unsigned k = (i + 1) / 2;
            const unsigned symbol = i == 0 ? 0 : (i % 2 == 1 ? k : 256 - k);
            table.code[symbol] = code;
            table.length[symbol] = length;
        }
    }
    return table;
}

// One bit at a time; a completed byte is stored while room lasts, dropped after.
struct ReferenceWriter {
    uint8_t* cursor;
    uint32_t room;
    uint32_t byte = 0;
    unsigned bits = 0;

    void putBit(unsigned bit) {
        byte |= bit << bits;
        if (++bits == 8) emit();
    }
    void emit() {
        if (room > 0) {
            *cursor++ = static_cast<uint8_t>(byte);
            --room;
        }
        byte = 0;
        bits = 0;
    }
    void flush() {
        if (bits > 0) emit();
    }
};

// rows[r] is the address of the r-th row as displayed, top first.
int32_t referenceMethod10(const std::vector<const uint8_t*>& rows, uint32_t width, uint8_t* output,
                          uint32_t outputSize) {
    static const ReferenceCode table = buildReferenceCode();
    ReferenceWriter writer{output, outputSize};
    for (const uint8_t* row : rows) {
        uint8_t left = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t symbol = static_cast<uint8_t>(row[x] - left);
            for (unsigned b = table.length[symbol]; b-- > 0;) writer.putBit((table.code[symbol] >> b) & 1);
            left = row[x];
        }
        if (writer.room == 0) return 0;
    }
    writer.flush();
    return static_cast<int32_t>(outputSize - writer.room);
}

TEST(Method10Reference, ReferenceGivesTheWorkedStreams) {
    const uint8_t a[] = {5, 5, 6}, b[] = {4, 4, 4}, c[] = {200, 10, 128};
    uint8_t out[8] = {};
    ASSERT_EQ(referenceMethod10({a, b}, 3, out, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x0B, 0x4E, 0x00}));
    EXPECT_EQ(referenceMethod10({a, b}, 3, out, 2), 0);
    ASSERT_EQ(referenceMethod10({c}, 3, out, 5), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0xEF, 0xF0, 0xC1, 0x7F, 0x0D}));
}

// Pixel content from flat (2-bit codes, eight symbols per store) to noise
// (12-bit codes, two stores per group); texture puts eight codes near the
// 56 bits that one store can take.
void fillRow(std::mt19937& rng, uint8_t* row, uint32_t length) {
    const unsigned style = rng() % 5;
    uint8_t value = static_cast<uint8_t>(rng());
    for (uint32_t i = 0; i < length; ++i) {
        switch (style) {
            case 0: break;                                                       // flat
            case 1: value = static_cast<uint8_t>(value + rng() % 3 - 1); break;  // smooth
            case 2: value = static_cast<uint8_t>(rng()); break;                  // noise
            case 3: value = static_cast<uint8_t>(value + rng() % 25 - 12); break;  // texture
            default: if (rng() % 8 == 0) value = static_cast<uint8_t>(rng()); break;  // patches
        }
        row[i] = value;
    }
}

uint32_t randomWidth(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return 1 + rng() % 8;                        // tail only
        case 1: return 8 * (1 + rng() % 6) + rng() % 3 - 1;  // groups, +-1
        case 2: return 1 + rng() % 300;
        default: return 500 + rng() % 2500;
    }
}

// Capacities around the stream length and around the room at which rows
// switch from the fast coder to the exact one.
uint32_t randomCapacity(std::mt19937& rng, uint32_t length, uint32_t width) {
    const uint32_t fastRowRoom = (width * 12 + 7) / 8 + 8;
    switch (rng() % 5) {
        case 0: return length + rng() % 3 - (length > 0 ? 1 : 0);
        case 1: return rng() % (length + 2);
        case 2: return length + fastRowRoom - 8 + rng() % 17;
        case 3: return length > fastRowRoom ? length - fastRowRoom + rng() % (2 * fastRowRoom) : length + 1;
        default: return length + 16 + rng() % 4096;
    }
}

TEST(Method10Reference, LibraryMatchesReferenceOnRandomRectangles) {
    std::mt19937 rng(1010);
    constexpr uint32_t kType = ZV_COMPRESSION_TYPE(ZV_METHOD_HUFFMAN8, 0);
    std::vector<uint8_t> work(830 + 64);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t w = randomWidth(rng), h = 1 + rng() % 24;
        const uint32_t x = rng() % 13, y = rng() % 3;
        const uint32_t bw = x + w + rng() % 5, bh = y + h + rng() % 3;
        const bool viaDib = rng() % 2 == 0;
        const uint32_t pitch = viaDib ? (bw + 3) & ~3u : bw + rng() % 9;
        // The bitmap ends flush against an inaccessible page.
        test::GuardedBuffer bitmap(size_t{pitch} * (bh - 1) + bw, test::GuardedBuffer::Side::after);
        for (uint32_t r = 0; r < bh; ++r) fillRow(rng, bitmap.data() + size_t{r} * pitch, bw);

        // Memory rows y..y+h-1; bottom-up bitmaps display the last one first.
        const bool bottomUp = rng() % 2 == 0;
        std::vector<const uint8_t*> rows;
        for (uint32_t r = 0; r < h; ++r) {
            const uint32_t memoryRow = bottomUp ? y + h - 1 - r : y + r;
            rows.push_back(bitmap.data() + size_t{memoryRow} * pitch + x);
        }

        std::vector<uint8_t> expectedFull(size_t{w} * h * 2 + 16);
        const int32_t length =
            referenceMethod10(rows, w, expectedFull.data(), static_cast<uint32_t>(expectedFull.size()));
        ASSERT_GT(length, 0);

        for (int round = 0; round < 3; ++round) {
            const uint32_t capacity = randomCapacity(rng, static_cast<uint32_t>(length), w);
            std::vector<uint8_t> expected(capacity + 1, 0xC3), actual(capacity + 64, 0xC3);
            const int32_t want = referenceMethod10(rows, w, expected.data(), capacity);
            std::memset(work.data(), 0x5A, work.size());
            int32_t got = 0;
            if (viaDib) {
                ZVBitmapInfoHeader info{};
                info.biSize = sizeof info;
                info.biWidth = static_cast<int32_t>(bw);
                info.biHeight = bottomUp ? static_cast<int32_t>(bh) : -static_cast<int32_t>(bh);
                info.biPlanes = 1;
                info.biBitCount = 8;
                got = ZVCompressImage(kType, x, y, w, h, &info, rng(), bitmap.data(), actual.data(), capacity,
                                      work.data());
            } else {
                const int32_t sign = rng() % 2 ? -1 : 1;  // mirroring is ignored by method 10
                got = ZVCompressBitsImage(kType, x, y, w, h, sign * static_cast<int32_t>(bw),
                                          bottomUp ? -static_cast<int32_t>(bh) : static_cast<int32_t>(bh), 8,
                                          rng(), bitmap.data(), static_cast<int32_t>(pitch), actual.data(),
                                          capacity, work.data());
            }
            ASSERT_EQ(got, want) << "trial " << trial << " width " << w << " height " << h << " capacity "
                                 << capacity << " length " << length;
            // On success the stream; on failure the first `capacity` bytes of it.
            const size_t compared = want > 0 ? static_cast<size_t>(want) : capacity;
            ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + compared, actual.begin()))
                << "trial " << trial << " capacity " << capacity;
            for (size_t i = capacity; i < actual.size(); ++i) ASSERT_EQ(actual[i], 0xC3) << "past capacity";
            for (size_t i = 830; i < work.size(); ++i) ASSERT_EQ(work[i], 0x5A) << "past the work area";
        }
    }
}

}  // namespace
}  // namespace zv
