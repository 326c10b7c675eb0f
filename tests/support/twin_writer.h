// Holding coders that must write the same bits to each other: a fast path
// and its exact twin, or either and a plain reference coder. Each coder
// writes through a TwinWriter of its own, started with the same room and
// the same pending bits; sameBits then compares everything a writer holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bit_writer.h"

namespace zv::test {

struct TwinWriter {
    std::vector<uint8_t> bytes;
    BitWriter writer;

    // `pendingCount` bits of `pendingBits` already in the accumulator, as a
    // previous row or block leaves them.
    TwinWriter(uint32_t room, uint64_t pendingBits = 0, uint32_t pendingCount = 0) : bytes(room) {
        writer.start(bytes.data(), room);
        if (pendingCount > 0) writer.putBits(pendingBits, pendingCount);
    }
    TwinWriter(const TwinWriter&) = delete;  // the writer points into `bytes`
    TwinWriter& operator=(const TwinWriter&) = delete;

    uint32_t written() const { return static_cast<uint32_t>(writer.cursor - bytes.data()); }
};

// Success when both writers have written the same bytes and hold the same
// room and pending bits.
inline ::testing::AssertionResult sameBits(const TwinWriter& a, const TwinWriter& b) {
    if (a.writer.room != b.writer.room || a.written() != b.written())
        return ::testing::AssertionFailure() << "room " << a.writer.room << " vs " << b.writer.room << ", "
                                             << a.written() << " vs " << b.written() << " bytes written";
    if (a.writer.bitCount != b.writer.bitCount || a.writer.accumulator != b.writer.accumulator)
        return ::testing::AssertionFailure() << "pending bits differ: " << a.writer.bitCount << " bits 0x" << std::hex
                                             << a.writer.accumulator << " vs " << std::dec << b.writer.bitCount
                                             << " bits 0x" << std::hex << b.writer.accumulator;
    const auto end = a.bytes.begin() + a.written();
    const auto differ = std::mismatch(a.bytes.begin(), end, b.bytes.begin());
    if (differ.first != end)
        return ::testing::AssertionFailure() << "bytes differ from offset " << (differ.first - a.bytes.begin());
    return ::testing::AssertionSuccess();
}

}  // namespace zv::test
