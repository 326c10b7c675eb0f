// A buffer placed flush against an inaccessible page, so that any read or
// write one byte outside it faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::test {

class GuardedBuffer {
public:
    enum class Side { after, before };  // where the inaccessible page lies

    // `size` bytes, with an inaccessible page directly after (or before) them.
    GuardedBuffer(size_t size, Side side);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zv::test
