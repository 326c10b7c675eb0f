// Least-significant-bit-first bit packer shared by every entropy coder.
//
//   byte 0           byte 1
//   7 6 5 4 3 2 1 0  7 6 5 4 3 2 1 0
//   <-------- bits sent first are the low bits of byte 0
//
// Capacity: the writer may store at most `room` bytes. A completed byte that
// finds `room` at 0 is dropped, and the owner detects the failure by testing
// `room == 0` at its checkpoints. `putBits`/`flushBits` implement exactly
// that. The fast pair `putFast`/`storeFast` keeps the same bit stream but
// stores eight bytes at once; it is only legal while at least eight bytes of
// room remain, which the owner checks once per row or block against a
// worst-case bound (fastCodingRoom), so the exact byte-level rule only runs
// on the slow path.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/little_endian.h"

namespace zv {

// Bytes a fast store writes: the whole accumulator.
inline constexpr uint32_t kFastStoreBytes = 8;

// Room that lets a run of fast puts and stores append `maxBits` bits at
// most: the bytes they can complete (with fewer than 8 bits pending before
// them) plus the bytes the last store touches beyond them.
constexpr uint64_t fastCodingRoom(uint64_t maxBits) { return (maxBits + 7) / 8 + kFastStoreBytes; }

// The one body of every fast store: writes the whole accumulator at
// `cursor`, then advances past the completed bytes and keeps the fewer than
// 8 bits still pending. Precondition: bitCount <= 63, and the 8 bytes at
// `cursor` are the owner's to write.
[[gnu::always_inline]] inline void storePendingBits(uint8_t*& cursor, uint64_t& accumulator, uint32_t& bitCount) {
    assert(bitCount <= 63);
    storeLittle64(cursor, accumulator);
    cursor += bitCount >> 3;
    accumulator >>= bitCount & ~7u;  // whole bytes, at most 56 bits
    bitCount &= 7;
}

struct BitWriter {
    uint8_t* cursor = nullptr;
    uint32_t room = 0;
    uint64_t accumulator = 0;  // pending bits; bit 0 goes out next
    uint32_t bitCount = 0;     // pending bits, < 8 between calls

    void start(uint8_t* out, uint32_t capacity) {
        cursor = out;
        room = capacity;
        accumulator = 0;
        bitCount = 0;
    }

    // Appends the low `length` bits of `code` (length <= 56) and stores every
    // byte that completes, dropping those that find no room.
    void putBits(uint64_t code, unsigned length) {
        assert(length <= 56 && bitCount < 8);
        accumulator |= code << bitCount;
        bitCount += length;
        while (bitCount >= 8) {
            if (room > 0) {
                *cursor++ = static_cast<uint8_t>(accumulator);
                --room;
            }
            accumulator >>= 8;
            bitCount -= 8;
        }
    }

    // Stores the last, incomplete byte (zero-padded) if bits are pending.
    void flushBits() {
        if (bitCount > 0) {
            if (room > 0) {
                *cursor++ = static_cast<uint8_t>(accumulator);
                --room;
            }
            accumulator = 0;
            bitCount = 0;
        }
    }

    // Fast path. Precondition: bitCount + length <= 63.
    void putFast(uint64_t code, unsigned length) {
        assert(bitCount + length <= 63);
        accumulator |= code << bitCount;
        bitCount += length;
    }

    // Fast path. Precondition: room >= 8. Writes the whole accumulator and
    // advances past the completed bytes; fewer than 8 bits stay pending.
    void storeFast() {
        assert(room >= kFastStoreBytes && bitCount <= 63);
        storeLittle64(cursor, accumulator);
        const uint32_t bytes = bitCount >> 3;
        cursor += bytes;
        room -= bytes;
        accumulator >>= bytes * 8;  // bytes <= 7, so the shift is defined
        bitCount &= 7;
    }

    // Fast path for a stretch of puts whose worst case the owner has checked
    // against `room` once (fastCodingRoom): storeFast, except that `room` is
    // left alone until settleFastRoom. Precondition: bitCount <= 63.
    void storeFastUncounted() { storePendingBits(cursor, accumulator, bitCount); }
    // Appends 64 zero bits as whole bytes after the pending ones, inside such
    // a stretch. Precondition: fewer than 8 bits pending (as after
    // storeFastUncounted), which stay pending, now all zero.
    void putZeroWordUncounted() {
        assert(bitCount < 8);
        storeLittle64(cursor, accumulator);  // the pending bits and seven zero bytes
        cursor += 8;
        accumulator = 0;
    }
    // Ends such a stretch, begun with the cursor at `start`.
    void settleFastRoom(const uint8_t* start) {
        assert(cursor >= start && static_cast<uint64_t>(cursor - start) <= room);
        room -= static_cast<uint32_t>(cursor - start);
    }
};

}  // namespace zv
