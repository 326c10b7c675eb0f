// Row coders of method 5, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "core/bit_writer.h"
#include "raster/method5_modes.h"

namespace zv {

// The 16 byte values most recently coded as literals (always distinct),
// replaced round robin, kept as times: `literals` counts the literals coded
// (the time of the next one), and lastLiteral[v] is the time of v's latest
// literal. A value is among the 16 exactly when it was coded within the
// last 16 literals (lastLiteral[v] + 16 >= literals), and its index is its
// time modulo 16, so one lookup answers both and a new literal costs one
// store. The start values 0 .. 15 stand as if coded at times 16 .. 31 and
// `literals` starts at 32; a value not among the 16 may stand at time 0.
// Times are 16 bits, to keep the table small on the stack: before they
// could pass 2^16, rebase() moves them all back by a multiple of 16 (the
// indices stay), and every value no longer among the 16 goes to time 0.
struct RecentBytes {
    uint32_t literals;
    uint16_t lastLiteral[256];
    ModeScan scan;  // the mode scan of this call

    static constexpr uint32_t kFirstTime = 16;
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kLatestTime = 0xFFFF;

    void reset(ModeScan modeScan) {
        literals = kFirstTime + kSlots;
        for (uint32_t v = 0; v < 256; ++v) lastLiteral[v] = static_cast<uint16_t>(v < kSlots ? kFirstTime + v : 0);
        scan = modeScan;
    }
    bool isRecent(uint32_t value) const { return lastLiteral[value] + kSlots >= literals; }
    // Makes room for at least 2^16 - 48 more literals.
    void rebase() {
        const uint32_t shift = (literals & ~(kSlots - 1)) - (kFirstTime + kSlots);
        for (uint32_t v = 0; v < 256; ++v)
            lastLiteral[v] = static_cast<uint16_t>(isRecent(v) ? lastLiteral[v] - shift : 0);
        literals -= shift;
    }
    // The value at index `index`, 0 .. 15 (for tests).
    uint32_t valueAt(uint32_t index) const {
        for (uint32_t v = 0; v < 256; ++v)
            if (isRecent(v) && (lastLiteral[v] & 15) == index) return v;
        return 256;
    }
};

// Codes one row of `rowBytes` (>= 3) bytes against the row above with the
// exact capacity rule (every code through putBits, which drops the bytes
// that find no room).
void encodeMethod5RowExact(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                           RecentBytes& recent);
// The same row through the bit writer's fast pair (eight-byte stores with no
// test). Requires room >= method5FastRowRoom(rowBytes).
void encodeMethod5RowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                          RecentBytes& recent);

// Room the fast coder needs: a byte codes in at most 10 bits (a literal; a
// run's mode and length codes cost less per byte), plus the bits already
// pending and the bytes one store touches: 64 (the AVX-512 coder stores a
// register at a time), not only the bit writer's eight.
inline constexpr uint32_t kMethod5MaxBitsPerByte = 10;
inline constexpr uint32_t kMethod5StoreBytes = 64;
constexpr uint64_t method5FastRowRoom(uint32_t rowBytes) {
    return fastCodingRoom(uint64_t{rowBytes} * kMethod5MaxBitsPerByte) - kFastStoreBytes + kMethod5StoreBytes;
}

}  // namespace zv
