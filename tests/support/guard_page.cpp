#include "guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace zv::testing {

GuardedBuffer::GuardedBuffer(size_t size, Side side) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (size + page - 1) / page;
    mappingSize_ = (dataPages + 1) * page;
    void* p = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    mapping_ = static_cast<uint8_t*>(p);
    if (side == Side::after) {
        uint8_t* guard = mapping_ + dataPages * page;
        if (mprotect(guard, page, PROT_NONE) != 0) std::abort();
        data_ = guard - size;
    } else {
        if (mprotect(mapping_, page, PROT_NONE) != 0) std::abort();
        data_ = mapping_ + page;
    }
}

GuardedBuffer::~GuardedBuffer() { munmap(mapping_, mappingSize_); }

}  // namespace zv::testing
