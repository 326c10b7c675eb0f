// Row coders of method 4, exposed so tests can hold the fast path against
// the plain one.
#pragma once

#include <cstdint>

namespace zv {

// Output of method 4: every byte is written only while room remains; the
// first byte that finds none is dropped, and so is every later one.
struct CommandWriter {
    uint8_t* cursor;
    uint32_t room;

    void put(uint8_t b) {
        if (room > 0) {
            *cursor++ = b;
            --room;
        }
    }
};

// Codes one row's commands (without the end-of-row byte). `above` is the
// previous extracted row, or nullptr for the first row. The plain coder
// takes one position per step; the fast one takes whole copy, repeat and
// undecided stretches a word at a time, with the same result.
void encodeMethod4RowPlain(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes);
void encodeMethod4RowFast(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes);

}  // namespace zv
