// Row coders of method 5, exposed so tests can hold the fast path against
// the exact one.
#pragma once

#include <cstdint>

#include "core/bit_writer.h"
#include "raster/method5_modes.h"

namespace zv {

// The 16 byte values most recently coded as literals (always distinct), and
// the entry the next literal replaces. Carried from row to row, with the
// state of the fast coder that goes with them.
struct RecentBytes {
    uint8_t values[16];
    uint32_t next;
    ModeScan scan;  // the mode scan of this call
    // The fast coder's time of every value's latest literal (see
    // method5.cpp), kept from row to row while `timesValid`. The exact coder
    // changes the values without them and clears the flag, as must anyone
    // else who does.
    bool timesValid;
    uint32_t literals;          // the time of the next literal
    uint32_t lastLiteral[257];  // 256 values and a scratch entry

    void reset(ModeScan modeScan) {
        for (uint8_t i = 0; i < 16; ++i) values[i] = i;
        next = 0;
        scan = modeScan;
        timesValid = false;
    }
};

// Codes one row of `rowBytes` (>= 3) bytes against the row above, byte by
// byte with the exact capacity rule.
void encodeMethod5RowExact(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                           RecentBytes& recent);
// Same stream and state; modes are found 64 positions at a time by the
// call's mode scan (recent.scan), only the positions where a token begins
// are visited, each token goes out in one put with no branch on its kind,
// and codes are stored eight bytes at once. Requires
// room >= method5FastRowRoom(rowBytes).
void encodeMethod5RowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                          RecentBytes& recent);

// Room the fast coder needs: a byte codes in at most 10 bits (a literal; a
// run's mode and length codes cost less per byte), plus the bits already
// pending and the eight bytes one store touches.
constexpr uint64_t method5FastRowRoom(uint32_t rowBytes) { return (uint64_t{rowBytes} * 10 + 7) / 8 + 8; }

}  // namespace zv
