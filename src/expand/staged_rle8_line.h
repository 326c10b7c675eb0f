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
// A run of n >= 1 bytes of `pattern` from `at` as 32-byte stores: one
// whatever n is, which may reach 31 bytes past the run, and for n > 32 as
// many more as cover it exactly, the last one ending with it.
ZV_TARGET_AVX2 inline void storeRunAvx2(uint8_t* at, __m256i pattern, uint32_t n) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pattern);
    if (n <= 32) return;
    for (uint32_t i = 32; i + 32 < n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + i), pattern);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + n - 32), pattern);
}

// Bytes 32 to n - 1 of a run of 32 < n <= 255 bytes of `pattern` from `at`
// (its first splat stored them up to 31): seven stores whatever n is, each
// inside the run, rather than a loop whose count the branch predictor
// cannot know.
ZV_TARGET_AVX2 inline void fillLongRunAvx2(uint8_t* at, __m256i pattern, uint32_t n) {
    assert(n > 32 && n <= kRleLongestItem);
    // The store offsets min(32 i, n - 32) in one register, read out one by
    // one (a loop over them is what compilers turn into a vector of
    // minimums with an extract per store).
    alignas(32) uint32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets),
                       _mm256_min_epu32(_mm256_setr_epi32(0, 32, 64, 96, 128, 160, 192, 224),
                                        _mm256_set1_epi32(static_cast<int>(n - 32))));
    for (int i = 1; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + offsets[i]), pattern);
}

// 32 bytes of the value byte at `value` from `at`.
ZV_TARGET_AVX2 inline void splatAvx2(uint8_t* at, const uint8_t* value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_set1_epi8(static_cast<char>(*value)));
}

// The rest of each run longer than 32 of a group at p stored from `at`:
// run k starts at start[k], and bytes 2k and 2k + 1 of `longer` (a byte
// mask of 16-bit lanes) are set when it is longer.
ZV_TARGET_AVX2 inline void fillLongRunsAvx2(uint8_t* at, const uint16_t* start, const uint8_t* p, uint32_t longer) {
    for (uint32_t runs = longer & 0x55555555u; runs != 0; runs &= runs - 1) {
        const int k = std::countr_zero(runs) >> 1;
        fillLongRunAvx2(at + start[k], _mm256_set1_epi8(static_cast<char>(p[2 * k + 1])), p[2 * k]);
    }
}

// Eight runs at p (16 bytes) stored from `at`: the eight lengths summed in
// one register give every run's start, and each run is one 32-byte splat in
// stream order, so that a later run overwrites what an earlier one stored
// past its end; a run longer than 32 adds its exact rest afterwards, inside
// its own columns. The stores reach at most 31 bytes past the eight runs.
struct RunGroupAvx2 {
    static constexpr uint32_t kBytes = 16;
    __m128i counts, ends;

    // Head by head, whether or not the stream has a size (storeGroupsInRow).
    static bool at(const uint8_t* p, bool) { return eightRunsAt(p); }

    RunGroupAvx2() = default;

    ZV_TARGET_AVX2 explicit RunGroupAvx2(const uint8_t* p) {
        counts = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(0x00FF));
        ends = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
        ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
    }

    // Pixels of the eight runs.
    ZV_TARGET_AVX2 int64_t total() const { return _mm_extract_epi16(ends, 7); }

    ZV_TARGET_AVX2 void store(uint8_t* at, const uint8_t* p) const {
        alignas(16) uint16_t start[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(start), _mm_sub_epi16(ends, counts));
        for (int k = 0; k < 8; ++k) splatAvx2(at + start[k], p + 2 * k + 1);
        fillLongRunsAvx2(at, start, p,
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(counts, _mm_set1_epi16(32)))));
    }
};

// Sixteen runs at p (32 bytes), stored as RunGroupAvx2 stores eight, but
// with each start summed in a register as the splats go out (a vector of
// starts read back word by word costs more than the adds); only a group
// with a run longer than 32 sums its lengths in a vector as well, for the
// rest of those runs.
struct RunGroup16Avx2 {
    static constexpr uint32_t kBytes = 32;
    __m256i counts;  // the 16 lengths, one to a 16-bit lane
    int64_t sum;     // pixels of the 16 runs

    RunGroup16Avx2() = default;

    // Whether the sixteen items from p are runs; `p` must have 32 bytes
    // left in the stream. Those bytes are read at once when the stream has
    // a size (`sized`), so that they are all there; else head by head, as
    // for eightRunsAt.
    ZV_TARGET_AVX2 static bool at(const uint8_t* p, bool sized) {
        if (!sized) return eightRunsAt(p) && eightRunsAt(p + 16);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const auto zero = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
        return (zero & 0x55555555u) == 0;  // the bytes at even offsets: the heads
    }

    ZV_TARGET_AVX2 explicit RunGroup16Avx2(const uint8_t* p) {
        counts = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi16(0x00FF));
        // Sums of each 8 bytes, at most 4 x 255 here, added up.
        const __m256i quarters = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
        sum = _mm_cvtsi128_si32(_mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves)));
    }

    ZV_TARGET_AVX2 int64_t total() const { return sum; }

    ZV_TARGET_AVX2 void store(uint8_t* at, const uint8_t* p) const {
        uint8_t* start = at;
        for (int k = 0; k < 16; ++k) {
            splatAvx2(start, p + 2 * k + 1);
            start += p[2 * k];
        }
        const auto longer =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(counts, _mm256_set1_epi16(32))));
        if (longer == 0) return;
        // The lengths summed in each half, the first half's total (its word
        // 7) added to every word of the second.
        __m256i ends = _mm256_add_epi16(counts, _mm256_slli_si256(counts, 2));
        ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 4));
        ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 8));
        const __m256i firstHalf = _mm256_permute2x128_si256(ends, ends, 0x08);
        ends = _mm256_add_epi16(ends, _mm256_shuffle_epi8(firstHalf, _mm256_set1_epi16(0x0F0E)));
        alignas(32) uint16_t starts[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(starts), _mm256_sub_epi16(ends, counts));
        fillLongRunsAvx2(at, starts, p, longer);
    }
};

// Groups of runs from `stream` on straight into `row` from column c, while
// such groups follow that end by `reach` (32 columns before the right
// edge); `sized` as for RunGroup16Avx2::at. What a group's stores leave
// past its end is overwritten later when the kAhead groups after it are
// already read and cover 32 columns or more:
// they are in the stream, so the line gets past them before the stream can
// run out, through the row or the window, or clipped at the edge. Otherwise
// (near a line's end, mostly) the 32 bytes after it are put back as they
// were. So the row never holds a byte that the runs read so far do not
// overwrite. Leaves at least 2 bytes in `remaining`.
template <class Group, int kAhead>
ZV_TARGET_AVX2 inline void storeGroupsInRow(uint8_t* row, int64_t& column, int64_t reach, bool sized,
                                            const uint8_t*& stream, uint32_t& remaining) {
    static_assert(kAhead >= 2);
    constexpr uint32_t kBytes = Group::kBytes;
    const uint8_t* p = stream;
    uint32_t left = remaining;
    if (left < kBytes + 2 || !Group::at(p, sized)) return;
    Group group(p);
    int64_t c = column;
    if (c + group.total() > reach) return;
    // The groups after `group` that are read: next[i] while more[i].
    Group next[kAhead];
    bool more[kAhead];
    for (int i = 0; i + 1 < kAhead; ++i) {
        more[i] = (i == 0 || more[i - 1]) && left >= (i + 2) * kBytes + 2 && Group::at(p + (i + 1) * kBytes, sized);
        next[i] = more[i] ? Group(p + (i + 1) * kBytes) : group;
    }
    for (;;) {
        constexpr int kLast = kAhead - 1;
        more[kLast] = more[kLast - 1] && left >= (kAhead + 1) * kBytes + 2 && Group::at(p + kAhead * kBytes, sized);
        next[kLast] = more[kLast] ? Group(p + kAhead * kBytes) : group;
        int64_t covered = 0;
        for (int i = 0; i < kAhead; ++i) covered += more[i] ? next[i].total() : 0;
        const int64_t end = c + group.total();
        if (covered >= 32) {
            group.store(row + c, p);
        } else {
            const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + end));
            group.store(row + c, p);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + end), kept);
        }
        c = end;
        p += kBytes;
        left -= kBytes;
        if (!more[0] || c + next[0].total() > reach) break;
        group = next[0];
        for (int i = 0; i + 1 < kAhead; ++i) {
            next[i] = next[i + 1];
            more[i] = more[i + 1];
        }
    }
    column = c;
    stream = p;
    remaining = left;
}

// Single runs from `stream` on straight into `row` from column c, while
// they end by `reach` (32 columns before the right edge), for the stretch
// after the last group that fits: the window would cost a copy of every
// pixel. What a run's splat leaves past its end is overwritten later when
// the runs after it that are already read (heads scanned ahead up to an
// escape or the stream's end, as the plain path reads them) cover it, as
// for storeGroupsInRow; otherwise the 32 bytes after the run are put back
// as they were. A run of 32 pixels or more that ends past `reach` but by
// the right edge (reach + 32) goes here too, its stores inside its own
// columns. Leaves at least 2 bytes in `remaining`.
ZV_TARGET_AVX2 inline void storeRunsInRow(uint8_t* row, int64_t& column, int64_t reach, const uint8_t*& stream,
                                          uint32_t& remaining) {
    const uint8_t* p = stream;
    uint32_t left = remaining;
    int64_t c = column;
    // The runs in [p + 2, ahead) have been read: `covered` pixels.
    const uint8_t* ahead = p + 2;
    int64_t covered = 0;
    while (left >= 4) {
        const uint32_t n = p[0];
        if (n == kRleEscape) break;
        uint8_t* at = row + c;
        const __m256i pattern = _mm256_set1_epi8(static_cast<char>(p[1]));
        if (c + n > reach) {
            if (n < 32 || c + n > reach + 32) break;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pattern);
            if (n > 32) fillLongRunAvx2(at, pattern, n);
        } else {
            while (covered + n < 32 && static_cast<uint32_t>(ahead - p) + 2 <= left && ahead[0] != kRleEscape) {
                covered += ahead[0];
                ahead += 2;
            }
            if (covered + n >= 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pattern);
                if (n > 32) fillLongRunAvx2(at, pattern, n);
            } else {
                const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + n));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pattern);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + n), kept);
            }
        }
        c += n;
        p += 2;
        left -= 2;
        if (ahead > p) {
            covered -= p[0];  // the run now at p was read ahead
        } else {
            ahead = p + 2;
            covered = 0;
        }
    }
    column = c;
    stream = p;
    remaining = left;
}

// Runs from `stream` on: where groups of them end 32 columns or more
// before the right edge, straight into the row, sixteen runs at a time
// with two groups read ahead, then eight with three (storeGroupsInRow),
// then one at a time (storeRunsInRow); the rest into the window, eight
// runs at a time where they follow, else one, the window moving on as the
// runs reach its end. Stops at an item that is
// not a run, at a run that crosses the right edge, or near the stream's
// end, and always leaves at least 2 bytes in `remaining`.
template <class Line>
ZV_TARGET_AVX2 void storeRunsAvx2(WindowCursor<Line>& cursor, const uint8_t*& stream, uint32_t& remaining) {
    WindowCursor<Line> w = cursor;  // locals: the window stores may alias the caller's
    const uint8_t* p = stream;
    uint32_t left = remaining;
    Line& line = w.line;
    const int64_t reach = w.width - 32;
    if (w.c <= reach) {
        // The columns staged before go to the row first.
        line.copyTo(w.c, false);
        int64_t c = w.c;
        storeGroupsInRow<RunGroup16Avx2, 2>(line.row, c, reach, line.sized, p, left);
        storeGroupsInRow<RunGroupAvx2, 3>(line.row, c, reach, line.sized, p, left);
        storeRunsInRow(line.row, c, reach, p, left);
        line.restartAt(c);
        w.c = c;
        w.reload();
    }
    for (;;) {
        while (left >= 16 + 2 && eightRunsAt(p)) {
            const RunGroupAvx2 group(p);
            const int64_t total = group.total();
            if (w.c + total > w.end) {
                // The window moves on once a line's stretch of runs
                // reaches its end; a group that crosses the right edge, or
                // longer than a window, goes a run at a time.
                if (w.c + total > w.width) break;
                line.moveTo(w.c);
                w.reload();
                if (w.c + total > w.end) break;
            }
            group.store(w.at(), p);
            w.c += total;
            p += 16;
            left -= 16;
        }
        if (left < 4) break;
        const uint32_t n = p[0];
        if (n == kRleEscape || !w.makeRoom(n)) break;
        storeRunAvx2(w.at(), _mm256_set1_epi8(static_cast<char>(p[1])), n);
        w.c += n;
        p += 2;
        left -= 2;
    }
    cursor.c = w.c;
    cursor.base = w.base;
    cursor.end = w.end;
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
    static constexpr int64_t kWindow = 512;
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
                // more than a run, and runs between absolute runs are short.
                if (left >= 16 + 2 && eightRunsAt(p)) {
                    storeRunsAvx2(w, p, left);
                    // It stops at a run only near the stream's end or at
                    // the right edge: the loop's to take.
                    if (left < 4 || p[0] != kRleEscape) break;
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
