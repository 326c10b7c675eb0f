// Memory for the buffers a fuzz target hands to the library, flush against
// a no-access page: one mapping per buffer, made once, of the form
//   [no-access page][capacity, rounded up to whole pages][no-access page].
// place(size, Side::after) returns the last `size` bytes of the usable part,
// so a read or write one byte past the buffer faults; Side::before returns
// the first `size` bytes, so one byte before faults. Placing costs no system
// call, so every execution can move its buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::fuzz {

enum class Side { after, before };

class GuardedArena {
public:
    explicit GuardedArena(size_t capacity);
    ~GuardedArena();
    GuardedArena(const GuardedArena&) = delete;
    GuardedArena& operator=(const GuardedArena&) = delete;

    size_t capacity() const { return capacity_; }

    // `size` (at most capacity()) bytes against the guard on `side`, each set
    // to `fill`. A size of 0 gives the guard page's own address: any access
    // through it faults.
    uint8_t* place(size_t size, Side side, uint8_t fill);
    // The same without filling: the bytes keep whatever they held, for
    // buffers too large to fill on every execution that the library only
    // writes.
    uint8_t* place(size_t size, Side side);

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    uint8_t* usable_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace zv::fuzz
