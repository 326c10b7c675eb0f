/*
 * Places a buffer against a page without access rights, using the Windows or POSIX memory calls
 * behind four small helpers with the same signatures. The constructor maps the data pages plus one
 * guard page, and the destructor releases the whole mapping.
 */
#include "guard_page.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zv::test {
namespace {

#if defined(_WIN32)
size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}
uint8_t* mapReadWrite(size_t size) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
bool makeInaccessible(uint8_t* page, size_t size) {
    DWORD previous;
    return VirtualProtect(page, size, PAGE_NOACCESS, &previous) != 0;
}
// MEM_RELEASE demands a size of 0 and frees the entire reservation, so the size argument goes
// unused here.
void unmap(uint8_t* mapping, size_t) { VirtualFree(mapping, 0, MEM_RELEASE); }
#else
size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
uint8_t* mapReadWrite(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not null; this maps it to the null that the
    // constructor tests.
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}
bool makeInaccessible(uint8_t* page, size_t size) { return mprotect(page, size, PROT_NONE) == 0; }
void unmap(uint8_t* mapping, size_t size) { munmap(mapping, size); }
#endif

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Side side) : size_(size) {
    const size_t page = pageSize();
    // With 4096-byte pages and size 5000 this gives 2 data pages and a mapping of 12288 bytes. For
    // Side::after the guard starts at 8192 and the data at 3192; for Side::before the data starts
    // at 4096.
    const size_t dataPages = (size + page - 1) / page;
    mappingSize_ = (dataPages + 1) * page;
    mapping_ = mapReadWrite(mappingSize_);
    if (mapping_ == nullptr) std::abort();
    if (side == Side::after) {
        uint8_t* guard = mapping_ + dataPages * page;
        // Aborts because a test running without its guard page would miss the overrun it looks
        // for.
        if (!makeInaccessible(guard, page)) std::abort();
        data_ = guard - size;
    } else {
        if (!makeInaccessible(mapping_, page)) std::abort();
        data_ = mapping_ + page;
    }
}

GuardedBuffer::~GuardedBuffer() { unmap(mapping_, mappingSize_); }

}  // namespace zv::test
