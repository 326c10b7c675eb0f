// A staged BI_RLE8 line (the kStaged form of the item loop's `Pixels`): the
// pixels of a window of kWindow columns in a buffer, copied to the row a
// window at a time. The fast item loop stores whole 16-byte blocks past an
// item's end without looking at its length: the next item, or the fill at
// the end of the line, overwrites them, and only the columns reached go to
// the row.
#pragma once

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu_features.h"
#include "expand/byte_block.h"
#include "expand/exact_store.h"
#include "expand/rle8_pixels.h"
#include "expand/rle_item_loop.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

namespace zv {

// Whether the eight items from p on are runs, found head by head: a run's
// bytes are read whatever follows, so each next head is one the plain path
// reads too, and nothing past an escape (an end of bitmap, say) is touched.
// `p` must have 16 bytes left in the stream.
inline bool eightRunsAt(const uint8_t* p) {
    return p[0] != 0 && p[2] != 0 && p[4] != 0 && p[6] != 0 && p[8] != 0 && p[10] != 0 && p[12] != 0 &&
           p[14] != 0;
}

#if ZV_SIMD_X86_DISPATCH
// 32 bytes at p, each byte `k` of `values`.
ZV_TARGET_AVX2 inline void storeSplatAvx2(uint8_t* p, __m256i values, char k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(values, _mm256_set1_epi8(k)));
}

// Groups of eight runs from `stream` on, stored into `window` from column
// `column` while a group ends by column `end` (window columns): the eight lengths summed in one register give every run's
// start, and each run is one 32-byte splat in stream order, so that a later
// run overwrites what an earlier one stored past its end; a run longer than
// 32 adds its exact rest afterwards, inside its own columns. Leaves at least
// 2 bytes in `remaining`.
ZV_TARGET_AVX2 inline void storeRunGroupsAvx2(uint8_t* window, int64_t& column, int64_t end,
                                              const uint8_t*& stream, uint32_t& remaining) {
    int64_t c = column;
    const uint8_t* p = stream;
    uint32_t left = remaining;
    const __m128i countMask = _mm_set1_epi16(0x00FF), longest = _mm_set1_epi16(32);
    while (left >= 16 + 2) {
        if (!eightRunsAt(p)) break;
        const __m128i items = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i counts = _mm_and_si128(items, countMask);
        __m128i ends = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
        const auto total = static_cast<int64_t>(_mm_extract_epi16(ends, 7));
        if (c + total > end) break;
        assert(c >= 0);
        alignas(16) uint16_t start[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(start), _mm_sub_epi16(ends, counts));
        const __m256i values = _mm256_broadcastsi128_si256(items);
        uint8_t* at = window + c;
        storeSplatAvx2(at + start[0], values, 1);
        storeSplatAvx2(at + start[1], values, 3);
        storeSplatAvx2(at + start[2], values, 5);
        storeSplatAvx2(at + start[3], values, 7);
        storeSplatAvx2(at + start[4], values, 9);
        storeSplatAvx2(at + start[5], values, 11);
        storeSplatAvx2(at + start[6], values, 13);
        storeSplatAvx2(at + start[7], values, 15);
        auto longRuns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(counts, longest))) & 0x5555u;
        while (longRuns != 0) {
            const int k = std::countr_zero(longRuns) >> 1;
            longRuns &= longRuns - 1;
            const __m256i pattern = _mm256_set1_epi8(static_cast<char>(p[2 * k + 1]));
            uint8_t* run = at + start[k];
            const uint32_t n = p[2 * k];
            for (uint32_t i = 32; i + 32 < n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(run + i), pattern);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(run + n - 32), pattern);
        }
        c += total;
        p += 16;
        left -= 16;
    }
    column = c;
    stream = p;
    remaining = left;
}
#endif

// kAvx2: runs go through storeRunGroupsAvx2 first, which the processor must
// have (expandRle8 asks it once per call).
template <bool kAvx2>
struct Rle8StagedPixelsFor : Rle8Pixels {
    static constexpr bool kStaged = true;
    using Direct = Rle8Pixels;
    static constexpr int64_t kPixelsPerByte = 1;
    static constexpr int64_t kCopyPixels = 16;
    // Pixels staged at once: a window on the stack, so a few items' worth
    // rather than a line (each move of the window costs one short copy).
    static constexpr int64_t kWindow = 1024;
    // How far the block stores of the fast item loop reach past an item's
    // end: a run's two 16-byte splats (or one of 32) from its first column.
    static constexpr size_t kBlockReach = 31;
    // Past the window: room for those.
    static constexpr size_t kSlack = 32;
    static_assert(kSlack >= kBlockReach);
    static constexpr size_t kWindowBytes = kWindow + kSlack;
    // Absolute runs at least this long are copied straight to the row:
    // staging would only add a copy.
    static constexpr uint32_t kDirectAbsolute = 32;

    static void prepare(uint8_t* window) {
        // Moving the window carries a block that may reach past the pixels
        // staged: defined bytes.
        std::memset(window, 0, kWindowBytes);
    }

    // Columns [c0, c1) to the row.
    static void copyOut(uint8_t* row, const uint8_t* line, int64_t c0, int64_t c1, bool) {
        copyBytes(row + c0, line + c0, static_cast<size_t>(c1 - c0));
    }

    // Items that lie wholly inside the line from column >= 0 on. Runs are
    // stored in the window as two splats of 16 bytes, and more for a run
    // longer than 32; the window is moved on as they reach its end. Absolute
    // runs of kDirectAbsolute pixels or more go straight to the row after
    // the columns staged before them, shorter ones into the window, 16 bytes
    // at a time. Every item reads exactly its own bytes: an absolute run's
    // last block of data is loaded through a copy of the bytes that remain
    // of it. Stops at an escape item, at an item that crosses the right edge,
    // or near the stream's end, and always leaves at least 2 bytes in
    // `remaining`.
    template <class Line>
    static void fastItems(Line& line, int64_t& column, int64_t width, const uint8_t*& stream, uint32_t& remaining) {
        WindowCursor<Line> w(line, column, width);
        const uint8_t* p = stream;
        uint32_t left = remaining;
        while (left >= 4) {
#if ZV_SIMD_X86_DISPATCH
            if constexpr (kAvx2) {
                // Only where a group starts: a call that finds none costs
                // more than an item.
                if (left >= 16 + 2 && eightRunsAt(p)) {
                    int64_t at = w.c - w.base;
                    storeRunGroupsAvx2(line.window, at, w.end - w.base, p, left);
                    w.c = at + w.base;
                    // The groups may leave as little as 2 bytes: the item
                    // below must leave 2 as well.
                    if (left < 4) break;
                }
            }
#endif
            const uint32_t first = p[0], second = p[1];
            if (first != kRleEscape) {
                if (!w.makeRoom(first)) break;
                uint8_t* at = w.at();
                const ByteBlock pattern = ByteBlock::repeat(static_cast<uint8_t>(second));
                pattern.store(at);
                pattern.store(at + 16);
                for (uint32_t i = 32; i < first; i += 16) pattern.store(at + i);
                w.c += first;
                p += 2;
                left -= 2;
                continue;
            }
            if (second < kRleShortestAbsolute || w.c + second > width) break;
            const uint32_t dataBytes = rle8DataBytes(second);
            if (left < 2 + dataBytes + 2) break;
            const uint8_t* data = p + 2;
            if (second >= kDirectAbsolute) {
                line.copyTo(w.c, false);
                copyBytes(line.row + w.c, data, second);
                line.restartAt(w.c + second);
                w.reload();
            } else {
                w.makeRoom(second);
                uint8_t* at = w.at();
                for (uint32_t i = 0; i < second; i += 16) {
                    const ByteBlock bytes =
                        i + 16 <= dataBytes ? ByteBlock::load(data + i) : loadPartialBlock(data + i, dataBytes - i);
                    bytes.store(at + i);
                }
            }
            const uint32_t itemBytes = 2 + dataBytes;
            w.c += second;
            p += itemBytes;
            left -= itemBytes;
        }
        column = w.c;
        stream = p;
        remaining = left;
    }
};

using Rle8StagedPixels = Rle8StagedPixelsFor<false>;

}  // namespace zv
