/*
 * Reserves one span with no access and opens only its middle, leaving the guards closed; placement
 * is then plain arithmetic that records nothing, so a new buffer may overlap an earlier one.
 */
#include "guarded_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zv::fuzz {

GuardedArena::GuardedArena(size_t capacity) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages 5000 becomes 8192, so the usable part ends exactly where the trailing
    // guard begins.
    capacity_ = (capacity + page - 1) / page * page;
    mappingSize_ = capacity_ + 2 * page;
    void* p = mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) std::abort();
    mapping_ = static_cast<uint8_t*>(p);
    usable_ = mapping_ + page;
    if (mprotect(usable_, capacity_, PROT_READ | PROT_WRITE) != 0) std::abort();
}

GuardedArena::~GuardedArena() { munmap(mapping_, mappingSize_); }

uint8_t* GuardedArena::place(size_t size, Side side) {
    if (size > capacity_) std::abort();
    if (size == 0) return side == Side::after ? usable_ + capacity_ : usable_ - 1;
    // With capacity 8192, 100 bytes start at offset 8092 for Side::after, so alignment depends on
    // the size.
    return side == Side::after ? usable_ + (capacity_ - size) : usable_;
}

uint8_t* GuardedArena::place(size_t size, Side side, uint8_t fill) {
    uint8_t* p = place(size, side);
    if (size != 0) std::memset(p, fill, size);
    return p;
}

}  // namespace zv::fuzz
