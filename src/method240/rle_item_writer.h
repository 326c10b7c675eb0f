// The output side of method 240: BI_RLE8 / BI_RLE4 items written group by
// group, each group only when the remaining capacity meets its requirement.
//
// Items (all bytes unsigned), each line top row first:
//
//   encoded run    n (1..255)  v              n pixels from v
//   absolute run   0x00  k (3..255)  data  [0x00 pad to an even item length]
//   end of line    0x00  0x00                 ends every line but the last
//   end of bitmap  0x00  0x01                 ends the last line
//
// Capacity, per group (bytes written / remaining capacity required):
//
//   item head: run pair, 0x00 k, end of line     2 / 3
//   literal of one or two pixels (0x01 v, 0x02 v) 2 / 2
//   three-pixel 4-bit literal (02 v 01 v)         4 / 4
//   absolute data                                 its size / its size
//   8-bit 255-pixel piece with its pad            256 / 256
//   pad byte                                      1 / 1
//
// A group that does not fit fails the whole call, which returns 0. As every
// line ends with a head that needs a spare byte, a stream fits exactly when
// it is at most capacity - 1 bytes long.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/nibbles.h"
#include "core/rle_items.h"

namespace zv {

// Copies n bytes of item data: 16 at a time, the last 16 overlapping, and
// for fewer two overlapping words; for lengths of a few to 255 bytes this
// beats a library call or the string instruction that a compiler may pick.
// Reads and writes exactly the n bytes.
inline void copyItemData(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n >= 16) {
        uint8_t last[16];
        std::memcpy(last, src + n - 16, 16);
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst + n - 16, last, 16);
    } else if (n >= 8) {
        uint64_t first, last;
        std::memcpy(&first, src, 8);
        std::memcpy(&last, src + n - 8, 8);
        std::memcpy(dst, &first, 8);
        std::memcpy(dst + n - 8, &last, 8);
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, src, 4);
        std::memcpy(&last, src + n - 4, 4);
        std::memcpy(dst, &first, 4);
        std::memcpy(dst + n - 4, &last, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

class RleItemWriter {
public:
    static constexpr bool kSpeculative = false;

    RleItemWriter(uint8_t* output, uint32_t capacity) : cursor_(output), remaining_(capacity), capacity_(capacity) {}

    // Run pair, absolute-run header or end of line: 2 bytes that need 3.
    [[nodiscard]] bool putHead(uint8_t first, uint8_t second) { return putPair(first, second, 3); }

    // A literal of one or two pixels written as an encoded run: 2 bytes
    // that need 2.
    [[nodiscard]] bool putShortRun(uint8_t count, uint8_t value) { return putPair(count, value, 2); }

    // `size` bytes of a group that needs exactly its size, filled by the
    // caller; null when they do not fit.
    [[nodiscard]] uint8_t* reserve(uint32_t size) {
        if (remaining_ < size) return nullptr;
        uint8_t* group = cursor_;
        cursor_ += size;
        remaining_ -= size;
        return group;
    }

    [[nodiscard]] bool putBytes(const uint8_t* bytes, uint32_t size) {
        uint8_t* group = reserve(size);
        if (group == nullptr) return false;
        copyItemData(group, bytes, size);
        return true;
    }

    [[nodiscard]] bool putPad() {
        if (remaining_ < 1) return false;
        *cursor_++ = 0;
        --remaining_;
        return true;
    }

    bool hasAtLeast(uint64_t bytes) const { return remaining_ >= bytes; }

    // For a row written through an UncheckedItemWriter: where it starts, and
    // where it ended.
    uint8_t* cursor() const { return cursor_; }
    void advanceTo(uint8_t* end) {
        remaining_ -= static_cast<uint32_t>(end - cursor_);
        cursor_ = end;
    }

    // Turns the last end of line into end of bitmap (its second byte);
    // the bytes written.
    int32_t finish() {
        assert(capacity_ - remaining_ >= 2 && cursor_[-2] == kRleEscape && cursor_[-1] == kRleEndOfLine);
        cursor_[-1] = kRleEndOfBitmap;
        return static_cast<int32_t>(capacity_ - remaining_);
    }

private:
    bool putPair(uint8_t first, uint8_t second, uint32_t required) {
        if (remaining_ < required) return false;
        cursor_[0] = first;
        cursor_[1] = second;
        cursor_ += 2;
        remaining_ -= 2;
        return true;
    }

    uint8_t* cursor_;
    uint32_t remaining_;
    uint32_t capacity_;
};

// How far past the cursor a row without capacity checks may store bytes
// that the next group overwrites: a short literal's group of 4, of which 0
// to 4 are kept, or a run stored as a word of which 2 are kept.
inline constexpr uint64_t kSpeculativeBytes = 4;

// The same groups without capacity checks, for a row whose worst case the
// owner has checked against the remaining capacity once: every group fits.
// `kSpeculative`: the owner may also store a few bytes past the group it
// keeps (at most kSpeculativeBytes from the cursor), which the next group
// overwrites.
class UncheckedItemWriter {
public:
    static constexpr bool kSpeculative = true;

    explicit UncheckedItemWriter(uint8_t* cursor) : cursor_(cursor) {}

    bool putHead(uint8_t first, uint8_t second) { return putShortRun(first, second); }
    bool putShortRun(uint8_t count, uint8_t value) {
        cursor_[0] = count;
        cursor_[1] = value;
        cursor_ += 2;
        return true;
    }
    uint8_t* reserve(uint32_t size) {
        uint8_t* group = cursor_;
        cursor_ += size;
        return group;
    }
    bool putBytes(const uint8_t* bytes, uint32_t size) {
        copyItemData(reserve(size), bytes, size);
        return true;
    }
    bool putPad() {
        *cursor_++ = 0;
        return true;
    }
    bool hasAtLeast(uint32_t) const { return true; }

    uint8_t* cursor() const { return cursor_; }
    void advance(uint32_t bytes) { cursor_ += bytes; }

private:
    uint8_t* cursor_;
};

// n pixels described by v as encoded runs of at most 255. For 4 bits a piece
// of 255 pixels ends on the run's first colour, so the next piece starts with
// the second: v has its nibbles exchanged after each piece.
template <bool kNibbles, class Writer>
[[nodiscard]] inline bool putRleRun(Writer& out, uint64_t n, uint8_t v) {
    while (n > kRleLongestItem) {
        if (!out.putHead(0xFF, v)) return false;
        n -= kRleLongestItem;
        if constexpr (kNibbles) v = swapNibbles(v);
    }
    return out.putHead(static_cast<uint8_t>(n), v);
}

}  // namespace zv
