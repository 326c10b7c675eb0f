// What every fuzz target shares: the byte layout of its input (fixed-width
// little-endian fields read from the front, 0 once the input is used up,
// then the payload of pixels or a stream, which is the rest), the writer of
// that layout for the seed generator (so seeds are real calls), and the
// report of a broken contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zv::fuzz {

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }

    // A value whose low bits choose how `raw` is used: most inputs keep
    // sizes small (raw % (limit + 1)), a few take the raw 32-bit value.
    uint32_t bounded(uint32_t limit) {
        const uint8_t mode = u8();
        const uint32_t raw = u32();
        return mode % 8 == 7 ? raw : raw % (limit + 1);
    }

    const uint8_t* rest() const { return data_ + position_; }
    size_t restSize() const { return size_ - position_; }

private:
    uint64_t take(unsigned bytes) {
        uint64_t value = 0;
        for (unsigned i = 0; i < bytes && position_ < size_; ++i) value |= uint64_t{data_[position_++]} << (8 * i);
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Reports a broken contract and stops the run, so that libFuzzer keeps the
// input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "contract broken: %s\n", what);
    std::abort();
}

// Fills `size` bytes with the `length` bytes of `pattern` repeated (with
// 0, 1, 2, ... when the pattern is empty), by whole copies.
inline void fillRepeating(uint8_t* out, size_t size, const uint8_t* pattern, size_t length) {
    if (size == 0) return;
    if (length == 0) {
        for (size_t i = 0; i < size && i < 256; ++i) out[i] = static_cast<uint8_t>(i);
        length = size < 256 ? size : 256;
    } else {
        std::memcpy(out, pattern, length < size ? length : size);
    }
    // Double the filled part until it covers everything.
    for (size_t filled = length < size ? length : size; filled < size; filled *= 2)
        std::memcpy(out + filled, out, filled < size - filled ? filled : size - filled);
}

// Writes inputs that FuzzReader reads back field for field.
class FuzzWriter {
public:
    void u8(uint8_t v) { put(v, 1); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    // The raw form of FuzzReader::bounded.
    void bounded(uint32_t v) {
        u8(7);
        u32(v);
    }
    void bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    const std::vector<uint8_t>& data() const { return bytes_; }

private:
    void put(uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace zv::fuzz
