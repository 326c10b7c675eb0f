#include "core/byte_run_encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "core/byte_scan.h"
#include "core/cpu_features.h"
#include "core/little_endian.h"
#include "core/simd.h"

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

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

#if ZV_SIMD_X86_DISPATCH
ZV_TARGET_AVX2 inline uint64_t runStartsAvx2Inline(const uint8_t* p) {
    uint64_t same = 0;
    for (uint32_t k = 0; k < kRunStartBlock; k += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1));
        same |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, before)))} << k;
    }
    return ~same;
}

ZV_TARGET_AVX2 uint64_t runStartsAvx2(const uint8_t* p) { return runStartsAvx2Inline(p); }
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
            if (count <= kCopyBytes && readable >= kCopyBytes) {  // nearly always: one store
                copy16(cursor, from);
                cursor += count;
                return true;
            }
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

#if ZV_SIMD_X86_DISPATCH

// A block dense with short runs, 32 positions per step. With r(k) the
// offset of position k in its run (0 at a run start), position k writes
//   the count r(k - 1) - 1   when it starts a run and the run before it has
//                            two or more bytes (r(k - 1) >= 1)
//   its byte                 when r(k) <= 1 (a run's first and second byte)
// in that order. r comes from a prefix maximum of the start positions, the
// open run entering the step counted as a start before lane 0; runs are
// short enough here (kDenseReach) that no run reaches its 257-byte cut and
// every r fits a byte. The counts and bytes, interleaved, are packed by
// shuffles 8 lanes at a time.
//
// The walk writes a run's second literal with its count; here it goes out
// at once: the open run's second literal is written on entry (when it has
// two bytes already) and taken back on exit (when it has two bytes yet).
inline constexpr uint32_t kDenseLanes = 32;
inline constexpr uint32_t kDenseGroups = 4;  // run starts (after a non-start) that make a block dense
inline constexpr uint32_t kLaneBias = 256 - kDenseLanes;  // lane k holds k + 224: every r fits a byte
// Offset of the position before the block in its run at most this, so
// that the open run's start stays inside the bias at the block's last step
// (and every run in the block below 257 bytes).
inline constexpr uint32_t kDenseReach = kLaneBias - 1 - (kRunStartBlock - kDenseLanes);

struct BiasedLanes {
    alignas(32) uint8_t lanes[kDenseLanes];  // lane k: k + 224
};
constexpr BiasedLanes buildBiasedLanes() {
    BiasedLanes t{};
    for (uint32_t k = 0; k < kDenseLanes; ++k) t.lanes[k] = static_cast<uint8_t>(kLaneBias + k);
    return t;
}
constexpr BiasedLanes kBiasedLanes = buildBiasedLanes();

struct LanePicks {
    uint64_t lanes[256];  // for each 8-bit mask, the lanes of its set bits, lowest first
};
constexpr LanePicks buildLanePicks() {
    LanePicks t{};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        uint32_t taken = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            if (mask >> k & 1) t.lanes[mask] |= uint64_t{k} << 8 * taken++;
        }
    }
    return t;
}
constexpr LanePicks kLanePicks = buildLanePicks();

// The lanes of `v` whose bit in `keep` is set, in order, stored from
// `cursor` 8 lanes at a time (each store may write up to 7 bytes beyond the
// ones kept).
ZV_TARGET_AVX2 inline uint8_t* storeKeptLanes(uint8_t* cursor, __m128i v, uint32_t keep) {
    const uint32_t low = keep & 0xFF, high = keep >> 8 & 0xFF;
    const __m128i lowPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLanePicks.lanes[low]));
    const __m128i highPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kLanePicks.lanes[high]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor), _mm_shuffle_epi8(v, lowPicks));
    cursor += std::popcount(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor), _mm_shuffle_epi8(_mm_unpackhi_epi64(v, v), highPicks));
    return cursor + std::popcount(high);
}

// Codes positions [i, i + 64) of p (p[i - 1] is read) for the walk below:
// `runStart` is where the open run starts (its first literal is out) and
// i - 1 - runStart <= kDenseReach; both are moved on to the block's end.
ZV_TARGET_AVX2 inline uint8_t* encodeDenseBlock(const uint8_t* p, uint32_t i, uint32_t& runStart, uint8_t* cursor) {
    assert(i >= 1 && i - 1 - runStart <= kDenseReach);
    uint32_t offset = i - 1 - runStart;  // r(i - 1)
    cursor[0] = p[i - 1];
    cursor += offset >= 1;
    const __m256i lane = _mm256_load_si256(reinterpret_cast<const __m256i*>(kBiasedLanes.lanes));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    const __m256i byte15 = _mm256_set1_epi8(15);
    // Carried from step to step as vectors, so that no step waits for the
    // one before through a scalar: the last start before the step (biased
    // for the step's lanes) and r of the step before (lane 31: r of the
    // position before the step).
    __m256i startBefore = _mm256_set1_epi8(static_cast<char>(kLaneBias - 1 - offset));
    __m256i rPrevious = _mm256_set1_epi8(static_cast<char>(offset));
    for (uint32_t c = 0; c < kRunStartBlock; c += kDenseLanes) {
        const uint8_t* q = p + i + c;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
        const __m256i starts = _mm256_xor_si256(_mm256_cmpeq_epi8(bytes, before), _mm256_set1_epi8(-1));
        // The last start at or before each lane, biased by 224: inside each
        // 16-lane half, then across the halves, then with the one before.
        __m256i inside = _mm256_and_si256(starts, lane);
        inside = _mm256_max_epu8(inside, _mm256_slli_si256(inside, 1));
        inside = _mm256_max_epu8(inside, _mm256_slli_si256(inside, 2));
        inside = _mm256_max_epu8(inside, _mm256_slli_si256(inside, 4));
        inside = _mm256_max_epu8(inside, _mm256_slli_si256(inside, 8));
        // [0, low half]: lane 15 of the low half spread over the high half.
        inside = _mm256_max_epu8(inside, _mm256_shuffle_epi8(_mm256_permute2x128_si256(inside, inside, 0x08), byte15));
        const __m256i last = _mm256_max_epu8(inside, startBefore);
        const __m256i r = _mm256_sub_epi8(lane, last);
        // r one lane up: lane 0 from lane 31 of the step before, lane 16
        // from lane 15.
        const __m256i rBefore = _mm256_alignr_epi8(r, _mm256_permute2x128_si256(rPrevious, r, 0x21), 15);
        startBefore = _mm256_subs_epu8(_mm256_shuffle_epi8(_mm256_permute2x128_si256(last, last, 0x11), byte15),
                                       _mm256_set1_epi8(kDenseLanes));
        rPrevious = r;
        const __m256i writesCount = _mm256_andnot_si256(_mm256_cmpeq_epi8(rBefore, zero), starts);
        const __m256i writesByte = _mm256_cmpeq_epi8(_mm256_min_epu8(r, one), r);
        const __m256i counts = _mm256_sub_epi8(rBefore, one);
        // Interleaved per half: lanes 0..7 and 16..23 in `low`, 8..15 and
        // 24..31 in `high`.
        const __m256i low = _mm256_unpacklo_epi8(counts, bytes), high = _mm256_unpackhi_epi8(counts, bytes);
        const auto keepLow = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(writesCount, writesByte)));
        const auto keepHigh = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(writesCount, writesByte)));
        cursor = storeKeptLanes(cursor, _mm256_castsi256_si128(low), keepLow);
        cursor = storeKeptLanes(cursor, _mm256_castsi256_si128(high), keepHigh);
        cursor = storeKeptLanes(cursor, _mm256_extracti128_si256(low, 1), keepLow >> 16);
        cursor = storeKeptLanes(cursor, _mm256_extracti128_si256(high, 1), keepHigh >> 16);
    }
    offset = static_cast<uint32_t>(_mm256_extract_epi8(rPrevious, 31)) & 0xFF;
    cursor -= offset >= 1;
    runStart = i + kRunStartBlock - 1 - offset;
    return cursor;
}

// Whole blocks of 64 positions by byte compression, in position order as
// put writes them: position k writes
//   the count of the run before it   when it starts a run and that run has
//                                    two or more bytes
//   its byte                         when it or the position before it
//                                    starts a run
// in that order. Every count is the start's lane less the lane of the start
// before it, less 2 (taken modulo 256: the run before the block's first
// start began at most 257 bytes before it, so every count kept is exact);
// the lanes of the starts before each start come from compressing the lane
// numbers by the starts and expanding them again one start on. Counts and
// bytes are interleaved 32 positions at a time and compressed by their
// write masks into the stream. The open run is cut at 257 bytes by a start
// put where its 258th byte lies. A block with no start is taken together
// with the whole blocks after it that hold only the open run's byte, and
// the run's cuts in them are written from its length. The last block of a
// call, shorter than 64, is read with masked loads: nothing beyond p + n.
inline constexpr uint32_t kCompressLanes = 64;

struct CompressTables {
    alignas(64) uint8_t lanes[kCompressLanes];       // lane k: k
    alignas(64) uint8_t shiftIn[kCompressLanes];     // lane k: byte k - 1, lane 0 from the second operand
    alignas(64) uint8_t interleaveLow[kCompressLanes];   // counts and bytes of lanes 0..31, in turn
    alignas(64) uint8_t interleaveHigh[kCompressLanes];  // and of lanes 32..63
};
constexpr CompressTables buildCompressTables() {
    CompressTables t{};
    for (uint32_t k = 0; k < kCompressLanes; ++k) {
        t.lanes[k] = static_cast<uint8_t>(k);
        t.shiftIn[k] = static_cast<uint8_t>(k == 0 ? kCompressLanes : k - 1);
        const uint32_t source = k / 2 + (k % 2 ? kCompressLanes : 0);  // even: a count, odd: a byte
        t.interleaveLow[k] = static_cast<uint8_t>(source);
        t.interleaveHigh[k] = static_cast<uint8_t>(source + kCompressLanes / 2);
    }
    return t;
}
constexpr CompressTables kCompressTables = buildCompressTables();

// Bits 0..31 of `even` and `odd` interleaved: bit 2j from even, 2j + 1 from odd.
ZV_TARGET_AVX512 inline uint64_t interleaveBits(uint32_t even, uint32_t odd) {
#if defined(__x86_64__)
    return _pdep_u64(even, 0x5555555555555555u) | _pdep_u64(odd, 0xAAAAAAAAAAAAAAAAu);
#else
    const uint32_t low = _pdep_u32(even & 0xFFFF, 0x55555555u) | _pdep_u32(odd & 0xFFFF, 0xAAAAAAAAu);
    const uint32_t high = _pdep_u32(even >> 16, 0x55555555u) | _pdep_u32(odd >> 16, 0xAAAAAAAAu);
    return uint64_t{low} | uint64_t{high} << 32;
#endif
}

ZV_TARGET_AVX512 inline __m512i loadTable(const uint8_t* table) {
    return _mm512_loadu_si512(static_cast<const void*>(table));
}

#endif

}  // namespace

#if ZV_SIMD_X86_DISPATCH
ZV_TARGET_AVX512 bool ByteRunEncoder::putBytesCompressed(const uint8_t* p, uint32_t n) {
    assert(room >= byteRunFastRoom(n));
    if (n == 0) return true;
    uint8_t* out = cursor;
    const __m512i lanes = loadTable(kCompressTables.lanes);
    const __m512i two = _mm512_set1_epi8(2);
    // Bytes of the open run before position i (1..257); the very first byte
    // of a stream starts a run after a pretended run of one.
    uint32_t open = runLength == 0 ? 1 : static_cast<uint32_t>(runLength);
    uint64_t forced = runLength == 0;
    for (uint32_t i = 0; i < n;) {
        const uint32_t length = std::min(n - i, kCompressLanes);
        const uint64_t valid = length == kCompressLanes ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
        __m512i bytes, before;
        if (length == kCompressLanes) {
            bytes = _mm512_loadu_si512(static_cast<const void*>(p + i));
        } else {  // nothing read beyond p + n
            bytes = _mm512_maskz_loadu_epi8(valid, p + i);
        }
        if (i == 0) {
            before = _mm512_permutex2var_epi8(bytes, loadTable(kCompressTables.shiftIn),
                                              _mm512_set1_epi8(static_cast<char>(previousByte)));
        } else if (length == kCompressLanes) {
            before = _mm512_loadu_si512(static_cast<const void*>(p + i - 1));
        } else {
            before = _mm512_maskz_loadu_epi8(valid, p + i - 1);
        }
        uint64_t starts = _mm512_mask_cmpneq_epi8_mask(valid, bytes, before) | forced;
        forced = 0;
        if (starts == 0) {
            // The open run goes on through this block and every whole block
            // after it that holds only its byte; in them it writes its
            // second byte, if that is among them, and its cuts.
            const uint8_t b = p[i];
            const __m512i run = _mm512_set1_epi8(static_cast<char>(b));
            uint32_t equal = length;
            while (i + equal + kCompressLanes <= n &&
                   _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(static_cast<const void*>(p + i + equal)), run) == 0) {
                equal += kCompressLanes;
            }
            *out = b;
            out += open == 1;
            open += equal;
            while (open > uint32_t{kMaxRun}) {  // the 258th byte: count 255, then it opens a run
                open -= kMaxRun;
                storeLittle32(out, uint32_t{kMaxRun - 2} | uint32_t{b} << 8 | uint32_t{b} << 16);
                out += open >= 2 ? 3 : 2;  // and that run's second byte, if it has one here
            }
            i += equal;
            continue;
        }
        if (open + length > uint32_t{kMaxRun}) {  // the open run's 258th byte is in the block
            const uint32_t cut = kMaxRun - open;
            if (cut < static_cast<uint32_t>(std::countr_zero(starts))) starts |= uint64_t{1} << cut;
        }
        const uint64_t startBefore = starts << 1 | uint64_t{open == 1};
        const uint64_t countAt = starts & ~startBefore;
        const uint64_t byteAt = (starts | startBefore) & valid;
        const __m512i startLanes = _mm512_maskz_compress_epi8(starts, lanes);
        const __m512i startsBefore = _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(0u - open)),
                                                             starts & (starts - 1), startLanes);
        const __m512i counts = _mm512_sub_epi8(_mm512_sub_epi8(lanes, startsBefore), two);
        const uint64_t keepLow = interleaveBits(static_cast<uint32_t>(countAt), static_cast<uint32_t>(byteAt));
        const __m512i low = _mm512_permutex2var_epi8(counts, loadTable(kCompressTables.interleaveLow), bytes);
        _mm512_storeu_si512(static_cast<void*>(out), _mm512_maskz_compress_epi8(keepLow, low));
        out += std::popcount(keepLow);
        if (length > kCompressLanes / 2) {
            const uint64_t keepHigh =
                interleaveBits(static_cast<uint32_t>(countAt >> 32), static_cast<uint32_t>(byteAt >> 32));
            const __m512i high = _mm512_permutex2var_epi8(counts, loadTable(kCompressTables.interleaveHigh), bytes);
            _mm512_storeu_si512(static_cast<void*>(out), _mm512_maskz_compress_epi8(keepHigh, high));
            out += std::popcount(keepHigh);
        }
        open = length - (kCompressLanes - 1 - static_cast<uint32_t>(std::countl_zero(starts)));
        i += length;
    }
    room -= static_cast<uint32_t>(out - cursor);
    cursor = out;
    runLength = static_cast<int32_t>(open);
    previousByte = p[n - 1];
    return true;
}
#else
bool ByteRunEncoder::putBytesCompressed(const uint8_t* p, uint32_t n) { return putBytesWith<false>(p, n); }
#endif

// One body for both paths. The run open before these bytes goes on first;
// after it every run is found by its start, a position whose byte differs
// from the byte before it, 64 positions per scan, and costs one step at its
// end: the pair's second literal and the count when it has two or more
// bytes, then the next run's first literal (a run longer than 257 bytes is
// cut first). Between starts nothing is done, so long runs and the blocks
// inside them cost one compare per 16 bytes.
template <bool kChecked, bool kDense>
bool ByteRunEncoder::putBytesWith(const uint8_t* p, uint32_t n) {
    static_assert(!(kChecked && kDense), "the dense blocks store without room tests");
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
#if ZV_SIMD_X86_DISPATCH
            if constexpr (kDense) {
                starts = runStartsAvx2Inline(p + i);
            } else
#endif
            {
                starts = runStarts(p + i);
            }
            end = i + kRunStartBlock;
#if ZV_SIMD_X86_DISPATCH
            if constexpr (kDense) {
                if (std::popcount(starts & ~(starts << 1)) >= static_cast<int>(kDenseGroups) &&
                    i - 1 - runStart <= kDenseReach) {
                    out.cursor = encodeDenseBlock(p, i, runStart, out.cursor);
                    i = end;
                    continue;
                }
            }
#endif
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
            starts &= starts + (starts & (0 - starts));  // the lowest stretch of set bits cleared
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

#if ZV_SIMD_X86_DISPATCH
// The unchecked body with the dense blocks, the whole of it compiled for
// AVX2.
[[gnu::flatten]] ZV_TARGET_AVX2 bool ByteRunEncoder::putBytesDense(const uint8_t* p, uint32_t n) {
    return putBytesWith<false, true>(p, n);
}
#else
bool ByteRunEncoder::putBytesDense(const uint8_t* p, uint32_t n) { return putBytesWith<false>(p, n); }
#endif

bool ByteRunEncoder::putBytes(const uint8_t* p, uint32_t n) {
    if (room < byteRunFastRoom(n)) return putBytesWith<true>(p, n);
    if (compressBlocks) return putBytesCompressed(p, n);
    if (denseBlocks) return putBytesDense(p, n);
    return putBytesWith<false>(p, n);
}

bool ByteRunEncoder::finish() {
    if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
    runLength = 0;
    return true;
}

}  // namespace zv
