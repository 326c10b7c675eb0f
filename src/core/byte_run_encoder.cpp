#include "core/byte_run_encoder.h"

#include <algorithm>
#include <cassert>

#include "core/byte_scan.h"
#include "core/little_endian.h"
#include "core/simd.h"

namespace zv {

bool ByteRunEncoder::put(uint8_t b) {
    if (runLength > 0 && b == previousByte) {
        if (runLength == kMaxRun) {
            if (!write(static_cast<uint8_t>(runLength - 2))) return false;
            runLength = 1;
        } else {
            ++runLength;
        }
    } else {
        if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
        runLength = 1;
    }
    if (runLength <= 2 && !write(b)) return false;
    previousByte = b;
    return true;
}

uint64_t runStartsPortable(const uint8_t* p) {
    uint64_t starts = 0;
    for (uint32_t k = 0; k < kRunStartBlock; k += 8) {
        const uint32_t same = byteFlagsToBits(zeroByteFlags(loadLittle64(p + k) ^ loadLittle64(p + k - 1)));
        starts |= uint64_t{~same & 0xFFu} << k;
    }
    return starts;
}

#if ZV_SIMD_SSE2
uint64_t runStartsSse2(const uint8_t* p) {
    uint64_t same = 0;
    for (uint32_t k = 0; k < kRunStartBlock; k += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
        same |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)))} << k;
    }
    return ~same;
}
#endif

namespace {

inline uint64_t runStarts(const uint8_t* p) {
#if ZV_SIMD_SSE2
    return runStartsSse2(p);
#else
    return runStartsPortable(p);
#endif
}

inline constexpr uint32_t kCopyBytes = 16;
static_assert(kCopyBytes - 1 <= kRunStoreSlack, "a literal copy stays inside the room bound");

inline void copy16(uint8_t* to, const uint8_t* from) {
#if ZV_SIMD_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
    storeLittle64(to, loadLittle64(from));
    storeLittle64(to + 8, loadLittle64(from + 8));
#endif
}

// The bytes of one run's end, or of a cut, go out through Out: unchecked
// (one 4-byte store of which the first `count` bytes are kept, while the
// room bound holds) or checked (byte by byte while room remains, false at
// the first byte that finds none).
template <bool kChecked>
struct RunOut {
    uint8_t* cursor;
    uint32_t room;  // tested only when kChecked

    // Bytes written since `start`, taken off the room the unchecked path
    // does not count.
    uint32_t roomLeft(const uint8_t* start, uint32_t roomAtStart) const {
        return kChecked ? room : roomAtStart - static_cast<uint32_t>(cursor - start);
    }

    // `count` (<= 64) bytes from `from`, where `readable` (>= count) bytes
    // may be read; unchecked, 16 at a time while the source allows, of
    // which the last store may write up to 15 beyond them.
    bool copy(const uint8_t* from, uint32_t count, uint32_t readable) {
        if constexpr (kChecked) {
            for (uint32_t k = 0; k < count; ++k) {
                if (room == 0) return false;
                *cursor++ = from[k];
                --room;
            }
        } else {
            uint32_t k = 0;
            for (; k < count && k + kCopyBytes <= readable; k += kCopyBytes) copy16(cursor + k, from + k);
            for (; k < count; ++k) cursor[k] = from[k];
            cursor += count;
        }
        return true;
    }

    bool put(uint32_t bytes, uint32_t count) {
        if constexpr (kChecked) {
            for (uint32_t k = 0; k < count; ++k) {
                if (room == 0) return false;
                *cursor++ = static_cast<uint8_t>(bytes >> 8 * k);
                --room;
            }
        } else {
            storeLittle32(cursor, bytes);
            cursor += count;
        }
        return true;
    }
};

}  // namespace

// One body for both paths. The run open before these bytes goes on first;
// after it every run is found by its start, a position whose byte differs
// from the byte before it, 64 positions per scan, and costs one step at its
// end: the pair's second literal and the count when it has two or more
// bytes, then the next run's first literal (a run longer than 257 bytes is
// cut first). Between starts nothing is done, so long runs and the blocks
// inside them cost one compare per 16 bytes.
template <bool kChecked>
bool ByteRunEncoder::putBytesWith(const uint8_t* p, uint32_t n) {
    assert(kChecked || room >= byteRunFastRoom(n));
    if (n == 0) return true;
    RunOut<kChecked> out{cursor, room};
    int32_t run = runLength;
    uint8_t previous = previousByte;
    // The state goes back to the members on every return, failures included
    // (the bytes written up to a failure are the stream's first ones).
    auto settle = [&](bool ok) {
        room = out.roomLeft(cursor, room);
        cursor = out.cursor;
        runLength = run;
        previousByte = previous;
        return ok;
    };
    uint32_t i = 0;
    if (run > 0 && p[0] == previous) {
        // The open run goes on; its literals (the first one or two) are out.
        uint32_t equal = runPrefix(p, n, previous);
        i = equal;
        while (equal > 0) {
            if (run == kMaxRun) {  // the run is full: count 255, and the byte opens the next
                if (!out.put(uint32_t{kMaxRun - 2} | uint32_t{previous} << 8, 2)) return settle(false);
                run = 1;
                --equal;
            } else if (run == 1) {  // second byte of a run: the pair's literal
                if (!out.put(previous, 1)) return settle(false);
                run = 2;
                --equal;
            } else {
                const uint32_t take = std::min<uint32_t>(equal, static_cast<uint32_t>(kMaxRun - run));
                run += static_cast<int32_t>(take);
                equal -= take;
            }
        }
        if (i == n) return settle(true);
    }
    // p[i] opens a run: the open run's count, then its first literal. From
    // here on an open run has only its first literal out.
    if (run >= 2) {
        if (!out.put(static_cast<uint32_t>(run - 2) | uint32_t{p[i]} << 8, 2)) return settle(false);
    } else {
        if (!out.put(p[i], 1)) return settle(false);
    }
    uint32_t runStart = i++;

    // Ends the run [runStart, e) of byte b and writes the first literals of
    // the `count` runs that start at e, e + 1, ...: all but the last are
    // single bytes, so their literals are the bytes themselves, copied.
    auto endRun = [&](uint32_t e, uint32_t count) {
        const uint32_t b = p[e - 1];
        uint32_t length = e - runStart;
        for (; length > kMaxRun; length -= kMaxRun) {  // b b FF, and the next 257 start with b
            if (!out.put(b | uint32_t{kMaxRun - 2} << 8 | b << 16, 3)) return false;
        }
        // A mask, not a condition: the compiler would branch on it, and a
        // run of one and a longer one alternate at random on a page.
        const uint32_t pair = 0u - static_cast<uint32_t>(length >= 2);
        if (!out.put((b | (length - 2) << 8) & pair, pair & 2)) return false;
        if (!out.copy(p + e, count, n - e)) return false;
        runStart = e + count - 1;
        return true;
    };

    while (i < n) {
        uint32_t base = i;
        uint32_t end;
        uint64_t starts;
        if (i + kRunStartBlock <= n) {
            starts = runStarts(p + i);
            end = i + kRunStartBlock;
        } else if (n > kRunStartBlock) {
            // The last block, moved back to end at n; the positions before
            // i are done.
            base = n - kRunStartBlock;
            starts = runStarts(p + base) & (~uint64_t{0} << (i - base));
            end = n;
        } else {
            starts = 0;
            for (uint32_t k = 0; i + k < n; ++k) starts |= uint64_t{p[i + k] != p[i + k - 1]} << k;
            end = n;
        }
        while (starts != 0) {
            // The next start and the starts right after it.
            const auto k = static_cast<uint32_t>(std::countr_zero(starts));
            const auto count = static_cast<uint32_t>(std::countr_one(starts >> k));
            starts = k + count < kRunStartBlock ? starts & (~uint64_t{0} << (k + count)) : 0;
            if (!endRun(base + k, count)) return settle(false);
        }
        i = end;
    }

    // The run still open: its cuts and its second literal; its count is
    // written where it ends.
    const uint8_t b = p[n - 1];
    uint32_t length = n - runStart;
    for (; length > kMaxRun; length -= kMaxRun) {
        if (!out.put(uint32_t{b} | uint32_t{kMaxRun - 2} << 8 | uint32_t{b} << 16, 3)) return settle(false);
    }
    if (length >= 2 && !out.put(b, 1)) return settle(false);
    run = static_cast<int32_t>(length);
    previous = b;
    return settle(true);
}

bool ByteRunEncoder::putBytes(const uint8_t* p, uint32_t n) {
    if (room < byteRunFastRoom(n)) return putBytesWith<true>(p, n);
    return putBytesWith<false>(p, n);
}

bool ByteRunEncoder::finish() {
    if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
    runLength = 0;
    return true;
}

}  // namespace zv
