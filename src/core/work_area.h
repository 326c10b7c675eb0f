// The description of one compression call that the entry points hand to an
// encoder, and the layout of the caller's work area.
//
// The caller's work area is sized for a 32-bit target: 48 bytes reserved for
// a header, followed by the method's state. On every target the header lives
// on the stack as a native struct (`WorkAreaHeader`) for the duration of the
// call (on a 64-bit target its two pointers would not even fit the 48
// bytes); the work area holds only the method state, from byte 48 on, and
// its first 48 bytes are not touched. Every encoder keeps its bit writer and
// other pointer-holding state on the stack too, and static_asserts that its
// work-area state fits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv {

// Bytes the work area reserves for the header in front of the method state.
inline constexpr uint32_t kWorkAreaHeaderBytes = 48;

struct WorkAreaHeader {
    uint16_t method;
    uint16_t variant;
    uint8_t* output;
    uint32_t outputSize;    // at most INT32_MAX, so every byte count fits the result
    uint32_t width;         // pixels per row, at least 1
    uint32_t height;        // rows, at least 1
    uint32_t options;
    uint16_t bitsPerPixel;
    uint16_t bitOffset;     // bits before the first pixel in its byte, MSB first
    ptrdiff_t rowStep;      // bytes from one processed row to the next (32-bit range)
    uint32_t mirrored;      // 1: read each row from pixel width-1 back to 0
    const uint8_t* firstRow;
};

// An encoder's view of one call: the header plus the method state of the
// caller's work area (`stateBytes` = queried size - 48; nothing past it is
// touched).
struct EncoderCall {
    const WorkAreaHeader& header;
    uint8_t* state;
    uint32_t stateBytes;
};

// Address of processed row `row` (0 = top of the rectangle as displayed).
// Computed in pointer-sized arithmetic so large pitches do not wrap.
inline const uint8_t* rowAddress(const WorkAreaHeader& h, uint32_t row) {
    return h.firstRow + h.rowStep * static_cast<ptrdiff_t>(row);
}

}  // namespace zv
