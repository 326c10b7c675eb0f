// Row extraction for the row coders (methods 3, 4 and 5).
//
// A row is copied from the source into a row buffer so that the
// rectangle's first pixel starts at the most significant bit of byte 0,
// packed at the source depth, with the bits after the last pixel cleared:
//
//   source   |..off..|p0 p1 p2 ......... pw-1|..tail..|
//   buffer   |p0 p1 p2 ......... pw-1|0 0 0|           rowBytes bytes
//
// Left to right the copy starts at the byte holding p0; right to left
// (mirrored) it starts at the byte holding pw-1 and walks down, and the
// pixels come out as pw-1 ... p0, each pixel's own bits kept in order.
// Exactly the (bitOffset + n + 7) / 8 source bytes that hold the
// rectangle's n bits are read, never a byte more on either side.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/simd.h"
#include "core/work_area.h"

namespace zv {

// A copier may write two bytes past the row: the masked edge byte and a
// terminating 0. Every row buffer is rowBytes + this.
inline constexpr uint32_t kRowBufferSlack = 2;

struct RowGeometry {
    uint32_t rowBytes;    // bytes of the extracted row
    uint32_t wholeBytes;  // source bytes copied unmasked
    int16_t alignShift;   // left shift that moves the row to the byte boundary
    int16_t carryShift;   // right shift that brings in the next byte's bits
    uint8_t edgeMask;     // bits kept of the partial edge byte; 0: there is none
};

// True when copyRow with this geometry would copy the row's bytes
// unchanged (the row starts and ends on byte boundaries): an encoder may
// then read the source row in place, which reads exactly the same bytes.
inline bool copiesUnchanged(const RowGeometry& g) { return g.alignShift == 0 && g.edgeMask == 0; }

// Geometry for reading rows left to right (copyRow, copyRowInverted).
RowGeometry setRowGeometry(const WorkAreaHeader& header);
// Geometry for reading rows right to left (copyRowMirrored1/4/8).
RowGeometry setMirroredRowGeometry(const WorkAreaHeader& header);

// Source position of the first row for a mirrored read: the byte that holds
// the rectangle's last pixel.
const uint8_t* mirroredRowStart(const WorkAreaHeader& header);

// Each copier extracts one row into `buffer` (rowBytes + kRowBufferSlack
// bytes). `source` is the row's start position: the byte holding the first
// pixel left to right, the byte holding the last pixel right to left.
void copyRow(const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry);
void copyRowInverted(const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry);
void copyRowMirrored1(const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry);
void copyRowMirrored4(const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry);
void copyRowMirrored8(const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry);

// Asks for the source bytes of the row after this one while this one is
// coded, for rows that are copied (shifted, masked, inverted or mirrored):
// the copy would otherwise wait for each line of a row that starts off a
// byte boundary. `source` is the row's start position as the copier takes
// it; mirrored rows lie below it.
inline constexpr uint32_t kPrefetchLine = 64;

inline void prefetchSourceRow(const uint8_t* source, const RowGeometry& geometry, bool mirrored) {
    const uint32_t bytes = geometry.wholeBytes + 1;  // and the edge byte
    const uint8_t* lowest = mirrored ? source - geometry.wholeBytes : source;
    for (uint32_t k = 0; k < bytes; k += kPrefetchLine) prefetchRead(lowest + k);
}

// The processor check for a row coder's wider vector paths, made once a
// call has shown that it repays its cost (see kCpuCheckMinBytes): when the
// rectangle holds kCpuCheckMinBytes of rows or more and the stream has grown
// past 4 KiB and 1/32 of the bytes coded. Until then (for good, on a smaller
// or nearly blank rectangle) the coder takes its SSE2 (or portable) paths,
// which write the same bytes.
inline constexpr uint64_t kVectorCheckStream = 4 * 1024;    // bytes written
inline constexpr uint64_t kVectorCheckRatio = 32;           // bytes coded per byte written, at most

struct DeferredCpuCheck {
    bool pending;  // the check may still be made

    // True once, at the row where the check is to be made; `coded` bytes
    // of rows have gone in so far and `written` bytes of stream come out.
    bool due(uint64_t coded, uint64_t written) {
        if (!pending || written < kVectorCheckStream || written * kVectorCheckRatio < coded) return false;
        pending = false;
        return true;
    }
};

inline DeferredCpuCheck deferredCpuCheck(const WorkAreaHeader& header, const RowGeometry& geometry) {
    return {uint64_t{geometry.rowBytes} * header.height >= kCpuCheckMinBytes};
}

// The copier an encoder chose for its call. A switch rather than a function
// pointer: an indirect call would make sanitized builds of the shared
// library depend on the C++ sanitizer runtime.
enum class RowCopier : uint8_t { forward, inverted, mirrored1, mirrored4, mirrored8 };

inline void copyRowWith(RowCopier copier, const uint8_t* source, uint8_t* buffer, const RowGeometry& geometry) {
    switch (copier) {
        case RowCopier::forward: copyRow(source, buffer, geometry); break;
        case RowCopier::inverted: copyRowInverted(source, buffer, geometry); break;
        case RowCopier::mirrored1: copyRowMirrored1(source, buffer, geometry); break;
        case RowCopier::mirrored4: copyRowMirrored4(source, buffer, geometry); break;
        case RowCopier::mirrored8: copyRowMirrored8(source, buffer, geometry); break;
    }
}

}  // namespace zv
