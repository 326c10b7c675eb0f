// The byte-run code of glyphs and method 3.
//
// A byte sequence is written as literals, with one count byte after the two
// literals that open every run of two or more equal bytes:
//
//   run of 1:        b
//   run of n >= 2:   b  b  (n - 2)          n <= 257, so the count is 0..255
//
// A run longer than 257 bytes is cut: the 258th equal byte opens a new run.
//   1 2 3          -> 01 02 03
//   5 5 5 6        -> 05 05 01 06
//   258 x 7        -> 07 07 FF 07
//   259 x 7        -> 07 07 FF 07 07 00
//
// A decoder copies literals; a literal equal to the literal just before it
// (no count between them) is followed by a count of further copies. The
// literal after a count byte is never paired with the one before the count.
//
// Capacity: room is tested only when a byte must be written, and the first
// byte that finds no room fails the whole call, so a stream may fill the
// output exactly.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/simd.h"

namespace zv {

// Room that lets putBytes take n bytes without a test per byte: two input
// bytes give at most three output bytes (b b 00), one count byte may be owed
// from before, and a store may write beyond the bytes it keeps: a literal
// copy 16 bytes where 1 is kept, a compressed block 64 where none is.
inline constexpr uint32_t kRunStoreSlack = 64;
constexpr uint64_t byteRunFastRoom(uint32_t n) { return (uint64_t{n} * 3 + 1) / 2 + 1 + kRunStoreSlack; }

// Run starts of the 64 positions at p (p[-1] is read): bit k is set when
// p[k] != p[k - 1]. Three forms, a word at a time, SSE2 and AVX2 (for
// processors that have it); tests hold them equal.
inline constexpr uint32_t kRunStartBlock = 64;
uint64_t runStartsPortable(const uint8_t* p);
#if ZV_SIMD_SSE2
uint64_t runStartsSse2(const uint8_t* p);
#endif
#if ZV_SIMD_X86_DISPATCH
uint64_t runStartsAvx2(const uint8_t* p);
#endif

struct ByteRunEncoder {
    // Longest run one literal pair and count byte can carry (count 255).
    static constexpr int32_t kMaxRun = 257;

    uint8_t* cursor = nullptr;
    uint32_t room = 0;
    int32_t runLength = 0;  // equal bytes in the current run; 0 before the first byte
    uint8_t previousByte = 0;
    // Blocks dense with short runs coded 16 bytes at a time by vector
    // compares, a prefix maximum of run starts and byte shuffles (AVX2
    // processors only; the same stream as the run-at-a-time walk).
    bool denseBlocks = false;
    // Every block of 64 bytes coded at once, in the order of its positions,
    // by byte compression of its counts and literals, and stretches of
    // whole blocks inside one run skipped at a compare each (AVX-512 VBMI2
    // processors only; the same stream again).
    bool compressBlocks = false;

    // `cpu`: the caller's processor check, for the vector paths.
    void start(uint8_t* out, uint32_t capacity, const CpuFeatures& cpu = CpuFeatures{}) {
        cursor = out;
        room = capacity;
        runLength = 0;
        previousByte = 0;
        useProcessor(cpu);
    }

    // Chooses the vector paths for the processor `cpu` describes; the state
    // of the stream is kept.
    void useProcessor(const CpuFeatures& cpu) {
        denseBlocks = cpu.avx2;
        compressBlocks = cpu.avx512;
    }

    // Feeds one byte. False once a byte did not fit: the call has failed.
    bool put(uint8_t b);

    // Feeds p[0, n) in order; the same stream as n calls of put, but a run
    // costs one step at its end, found from a mask of where runs start.
    bool putBytes(const uint8_t* p, uint32_t n);

    // Writes the count byte of the run still open, if any.
    bool finish();

private:
    // putBytes with (kChecked) or without a room test before every byte;
    // without only while room >= byteRunFastRoom(n); kDense: with the
    // dense-block path.
    template <bool kChecked, bool kDense = false>
    bool putBytesWith(const uint8_t* p, uint32_t n);
    bool putBytesDense(const uint8_t* p, uint32_t n);
    // The unchecked putBytes by compressed blocks (compressBlocks only).
    bool putBytesCompressed(const uint8_t* p, uint32_t n);

    bool write(uint8_t b) {
        if (room == 0) return false;
        *cursor++ = b;
        --room;
        return true;
    }
};

}  // namespace zv
