// Least-significant-bit-first bit reader over a bounded byte range: the
// mirror of BitWriter. Bits past the end read as 0, and `overrun()` tells
// whether more bits were consumed than the range holds. It never reads
// outside [data, data + size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::decode {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next `count` bits (count <= 32) without consuming them.
    uint32_t peek(unsigned count) {
        refill();
        return static_cast<uint32_t>(accumulator_ & ((uint64_t{1} << count) - 1));
    }
    void skip(unsigned count) {
        refill();
        accumulator_ >>= count;
        bitCount_ -= count < bitCount_ ? count : bitCount_;
        consumedBits_ += count;
    }
    uint32_t read(unsigned count) {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    // Drops the bits left in the current byte.
    void alignToByte() { skip(static_cast<unsigned>((8 - consumedBits_ % 8) % 8)); }

    bool overrun() const { return consumedBits_ > uint64_t{size_} * 8; }
    // Bits of the range not yet consumed.
    uint64_t bitsLeft() const { return overrun() ? 0 : uint64_t{size_} * 8 - consumedBits_; }
    // The byte that holds the next unread bit.
    size_t byteOffset() const { return static_cast<size_t>(consumedBits_ / 8); }
    size_t bytesConsumed() const { return static_cast<size_t>((consumedBits_ + 7) / 8); }

private:
    void refill() {
        while (bitCount_ <= 56) {
            const uint64_t byte = next_ < size_ ? data_[next_] : 0;
            ++next_;
            accumulator_ |= byte << bitCount_;
            bitCount_ += 8;
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
    uint64_t accumulator_ = 0;
    unsigned bitCount_ = 0;
    uint64_t consumedBits_ = 0;
};

}  // namespace zv::decode
