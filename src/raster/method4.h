// Row coders of method 4, exposed so tests can hold the masked coder (on
// every path, with ample and with short room) against the plain one.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/simd.h"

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

// Room in which the masked coder writes a row of `rowBytes` positions with
// no test per byte. Its commands take at most rowBytes + ceil(rowBytes / 8)
// bytes: a run never takes more bytes than it covers positions, and a
// literal group at most one more (its flag byte). Then the end-of-row byte,
// and the slack of a group's literals, stored as one 8-byte word of which
// at least one byte is kept.
inline constexpr uint32_t kGroupStoreSlack = 7;
constexpr uint64_t method4FastRowRoom(uint32_t rowBytes) {
    return uint64_t{rowBytes} + (uint64_t{rowBytes} + 7) / 8 + 1 + kGroupStoreSlack;
}

// How the masked coder compares a row with the row above and with itself:
// a word of 8 bytes at a time, SSE2 16 at a time, or AVX2 32 at a time;
// a group's literals are packed lane by lane, or with one byte shuffle
// (SSSE3: the SSE2 compares with the shuffle; AVX2). AVX-512 (64-bit
// builds): the AVX2 row with its masks from 64-byte compares. Chosen once
// per call from the processor check.
enum class Method4Path : uint8_t { portable, sse2, ssse3, avx2, avx512 };

// The AVX-512 compares give 64-bit masks, kept in general registers.
#if ZV_SIMD_X86_DISPATCH && defined(__x86_64__)
#define ZV_METHOD4_AVX512 1
#else
#define ZV_METHOD4_AVX512 0
#endif

inline Method4Path chooseMethod4Path(const CpuFeatures& cpu) {
    if (ZV_METHOD4_AVX512 && cpu.avx512) return Method4Path::avx512;
    if (cpu.avx2) return Method4Path::avx2;
    if (ZV_SIMD_X86_DISPATCH && cpu.ssse3) return Method4Path::ssse3;
    return ZV_SIMD_SSE2 ? Method4Path::sse2 : Method4Path::portable;
}

// Codes one row's commands (without the end-of-row byte). `above` is the
// previous extracted row, or nullptr for the first row.
//
// The plain coder decides one position per step with the state machine of
// the format. The masked coder reads the same decisions from two masks per
// 64 positions (where a byte differs from the byte above, where it differs
// from the next byte) and visits only the positions where a command ends;
// it writes the same bytes, with no test per byte while the room holds
// method4FastRowRoom(rowBytes), and byte by byte as the plain coder
// otherwise. `path` must be one the processor runs.
void encodeMethod4RowPlain(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes);
void encodeMethod4RowMasked(Method4Path path, CommandWriter& out, const uint8_t* row, const uint8_t* above,
                            uint32_t rowBytes);

}  // namespace zv
