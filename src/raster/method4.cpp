// Method 4: 1-bit rows as byte commands relative to the row above.
//
// Stream: the rows' commands, top row first, no header. Each row is a
// sequence of commands followed by the end-of-row byte; positions are bytes
// of the extracted row, and the "byte above" is the byte at the same
// position in the previous extracted row.
//
//   0fffffff  lit [lit ...]   literal group: 8 positions; the first takes a
//                             literal, positions 2..8 follow flag bits 0..6:
//                             set = the next literal, clear = the byte above.
//                             Cut short by the row's end (flags there are 0).
//   10000000                  end of row: every position not covered yet
//                             equals the byte above
//   10nnnnnn  [ext]           copy run: n (1..62, or 63 + ext) bytes equal
//                             to the bytes above
//   11nnnnnn  [ext]  b        repeat run: n (2..62, or 63 + ext) bytes b
//
//   ext (after 0xBF or 0xFF): n - 63 as one 0xFF byte per 255 taken from it,
//                             then the rest (0..254): 63 -> 00, 317 -> FE,
//                             318 -> FF 00, 319 -> FF 01
//
// The first row has no row above and uses literal groups and repeat runs
// only. The format's decisions are a small state machine over the
// positions (encodeRowPlain): a stretch of bytes equal both to the bytes
// above and to their successors stays undecided ("pending") until the byte
// after it shows whether it belongs to a copy run or a repeat run.
//
// The masked coder (encodeRowMasked) takes the same decisions from where
// things change. With, for each position p,
//   differs(p)  the byte differs from the byte above (always, in the first row)
//   ends(p)     the byte differs from the next one (always at the row's end)
// and, from a position j where no command is open, f the first position
// from j on where differs holds, and g the first where ends holds:
//   f < g            a repeat run of row[j] from j to g, g included
//   j < f <= g       a copy run from j up to f (the end-of-row byte covers
//                    one that reaches the row's end)
//   f == g == j      a literal group of positions j .. j + 7, whose flags
//                    are differs(j + 1 .. j + 7)
// and the next command starts where this one ended. Both masks come 64
// positions per word from vector compares, so a command costs a few bit
// scans whatever its length, and a long stretch is skipped a word at a time.
//
// Capacity: bytes are dropped once room is 0, and the call fails if no room
// is left before a row's end-of-row byte, so the stream may fill the output
// exactly. While a row's worst case fits the room (method4FastRowRoom) its
// commands are stored with no test per byte, a group's literals as one
// 8-byte word, which may leave scratch after the stream, never past the
// room; the rows after that are coded byte by byte.
//
// Work area after the header: two row buffers of rowBytes + 2, the current
// and the previous row, which swap after every row (rows that start and end
// on byte boundaries are read in place instead). The masks live on the
// stack, a window of 1024 positions at a time.
#include "raster/method4.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#if ZV_SIMD_X86_DISPATCH
#include <immintrin.h>
#endif

#include "core/byte_scan.h"
#include "core/encoders.h"
#include "core/little_endian.h"
#include "raster/row_extraction.h"

namespace zv {
namespace {

// The size query gives ((width + 7) >> 3) x 2 + 66: the header and 18
// bytes beyond the two rows for their copiers' slack.
constexpr uint32_t kWorkAreaFixedBytes = 66;
static_assert(kWorkAreaFixedBytes - kWorkAreaHeaderBytes >= 2 * kRowBufferSlack);

constexpr uint8_t kEndOfRow = 0x80;       // 1000 0000
constexpr uint8_t kCopyCommand = 0x80;    // 10nn nnnn
constexpr uint8_t kRepeatCommand = 0xC0;  // 11nn nnnn
constexpr uint32_t kLongRun = 63;         // n field 63: an extension follows
constexpr uint8_t kGroupEnd = 0x80;       // flag bit after the group's seventh position
constexpr uint32_t kGroupPositions = 8;

// ---------------------------------------------------------------------------
// The plain coder: one position per step.

enum RunKind : uint8_t { kNone, kCopy, kRepeat };

inline void writeRun(CommandWriter& out, uint8_t command, uint32_t n) {
    if (n < kLongRun) {
        out.put(static_cast<uint8_t>(command + n));
        return;
    }
    out.put(static_cast<uint8_t>(command + kLongRun));
    uint32_t rest = n - kLongRun;
    for (; rest >= 255 && out.room > 0; rest -= 255) out.put(0xFF);
    out.put(static_cast<uint8_t>(rest));
}

inline void writeGroup(CommandWriter& out, uint8_t flags, const uint8_t* bytes, uint32_t count) {
    out.put(flags);
    for (uint32_t i = 0; i < count; ++i) out.put(bytes[i]);
}

void encodeRowPlain(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    // The writer in a local: the compiler keeps it in registers, where it
    // would otherwise reload it after every byte stored through it.
    CommandWriter out = writer;
    RunKind kind = kNone;
    uint32_t count = 0;        // bytes counted in the run (a repeat run: one less than its length)
    bool pendingCopy = false;  // the counted bytes may yet become a copy or a repeat run
    uint8_t groupBytes[8];
    uint32_t groupCount = 0;   // 0: no group is open
    uint8_t groupFlags = 0;
    uint8_t groupBit = 0;

    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t b = row[j];
        const bool same = above != nullptr && above[j] == b;

        // An open group takes the seven positions after its first byte.
        if (groupCount > 0) {
            if (!same) {
                groupBytes[groupCount++] = b;
                groupFlags = static_cast<uint8_t>(groupFlags | groupBit);
            }
            groupBit = static_cast<uint8_t>(groupBit << 1);
            if (groupBit == kGroupEnd) {
                writeGroup(out, groupFlags, groupBytes, groupCount);
                groupCount = 0;
            }
            continue;
        }

        // The byte's class: copy, repeat or none; or undecided.
        const bool repeats = j + 1 < n && row[j + 1] == b;
        RunKind cls;
        if (kind == kCopy && same) {
            cls = kCopy;  // a copy run goes on even where the byte also repeats
        } else if (repeats) {
            if (kind != kRepeat && same) {
                pendingCopy = true;
                ++count;
                continue;
            }
            cls = kRepeat;
        } else {
            cls = same ? kCopy : kNone;
        }

        // Act on the class.
        if (pendingCopy) {
            // The undecided bytes join a copy or repeat run that goes on
            // here; before a literal they are a copy run of their own.
            pendingCopy = false;
            if (cls == kNone) {
                writeRun(out, kCopyCommand, count);
                count = 0;
            }
        } else if (kind != kNone && kind != cls) {
            if (kind == kRepeat) {
                // This byte is the run's last: it is counted back in here.
                writeRun(out, kRepeatCommand, count + 1);
                out.put(b);
                count = 0;
                kind = kNone;
                continue;
            }
            writeRun(out, kCopyCommand, count);
            count = 0;
        }
        kind = cls;
        if (cls == kNone) {
            groupBytes[0] = b;
            groupCount = 1;
            groupFlags = 0;
            groupBit = 1;
            continue;
        }
        ++count;
    }
    // A copy run still counted is covered by the end-of-row byte; a repeat
    // run cannot be open, as the last position never repeats.
    if (groupCount > 0) writeGroup(out, groupFlags, groupBytes, groupCount);
    writer = out;
}

// ---------------------------------------------------------------------------
// The masks: bit k of word w stands for position 64w + k.

constexpr uint32_t kBlock = 64;

// Masks of `blocks` blocks of 64 positions, one little-endian word per block
// at differs + 8b and ends + 8b: bit k of block b is set in differs when
// row[64b + k] != above[64b + k], in ends when row[64b + k] !=
// row[64b + k + 1]. Reads row[0, 64 x blocks + 1) and above[0, 64 x blocks).
// Three forms, which the tests hold equal through the row coder.
void compareBlocksPortable(const uint8_t* row, const uint8_t* above, uint32_t blocks, uint8_t* differs,
                           uint8_t* ends) {
    for (uint32_t b = 0; b < blocks; ++b, row += kBlock, above += kBlock) {
        uint64_t d = 0, e = 0;
        for (uint32_t k = 0; k < kBlock; k += 8) {
            const uint64_t w = loadLittle64(row + k);
            d |= uint64_t{~byteFlagsToBits(zeroByteFlags(w ^ loadLittle64(above + k))) & 0xFFu} << k;
            e |= uint64_t{~byteFlagsToBits(zeroByteFlags(w ^ loadLittle64(row + k + 1))) & 0xFFu} << k;
        }
        storeLittle64(differs + 8 * b, d);
        storeLittle64(ends + 8 * b, e);
    }
}

#if ZV_SIMD_SSE2
void compareBlocksSse2(const uint8_t* row, const uint8_t* above, uint32_t blocks, uint8_t* differs,
                       uint8_t* ends) {
    for (uint32_t b = 0; b < blocks; ++b, row += kBlock, above += kBlock) {
        uint64_t same = 0, repeats = 0;
        for (uint32_t k = 0; k < kBlock; k += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k + 1));
            same |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, a)))} << k;
            repeats |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, next)))} << k;
        }
        storeLittle64(differs + 8 * b, ~same);
        storeLittle64(ends + 8 * b, ~repeats);
    }
}
#endif

#if ZV_SIMD_X86_DISPATCH
[[gnu::noinline]] ZV_TARGET_AVX2 void compareBlocksAvx2(const uint8_t* row, const uint8_t* above, uint32_t blocks,
                                                        uint8_t* differs, uint8_t* ends) {
    for (uint32_t b = 0; b < blocks; ++b, row += kBlock, above += kBlock) {
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 32));
        const __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 1));
        const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 33));
        const auto same0 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w0, a0)));
        const auto same1 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w1, a1)));
        const auto rep0 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w0, n0)));
        const auto rep1 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w1, n1)));
        storeLittle64(differs + 8 * b, ~(uint64_t{same1} << 32 | same0));
        storeLittle64(ends + 8 * b, ~(uint64_t{rep1} << 32 | rep0));
    }
}
#endif

#if ZV_METHOD4_AVX512
[[gnu::noinline]] ZV_TARGET_AVX512 void compareBlocksAvx512(const uint8_t* row, const uint8_t* above, uint32_t blocks,
                                                            uint8_t* differs, uint8_t* ends) {
    for (uint32_t b = 0; b < blocks; ++b, row += kBlock, above += kBlock) {
        const __m512i w = _mm512_loadu_si512(static_cast<const void*>(row));
        const __m512i a = _mm512_loadu_si512(static_cast<const void*>(above));
        const __m512i next = _mm512_loadu_si512(static_cast<const void*>(row + 1));
        storeLittle64(differs + 8 * b, _mm512_cmpneq_epi8_mask(w, a));
        storeLittle64(ends + 8 * b, _mm512_cmpneq_epi8_mask(w, next));
    }
}
#endif

template <Method4Path kPath>
inline void compareBlocks(const uint8_t* row, const uint8_t* above, uint32_t blocks, uint8_t* differs,
                          uint8_t* ends) {
#if ZV_METHOD4_AVX512
    if constexpr (kPath == Method4Path::avx512) return compareBlocksAvx512(row, above, blocks, differs, ends);
#endif
#if ZV_SIMD_X86_DISPATCH
    if constexpr (kPath == Method4Path::avx2) return compareBlocksAvx2(row, above, blocks, differs, ends);
#endif
#if ZV_SIMD_SSE2
    if constexpr (kPath != Method4Path::portable) return compareBlocksSse2(row, above, blocks, differs, ends);
#endif
    compareBlocksPortable(row, above, blocks, differs, ends);
}

inline uint64_t lowBits(uint32_t count) { return count < 64 ? (uint64_t{1} << count) - 1 : ~uint64_t{0}; }

// The masks of a row, a window of kWindowWords words at a time, from word 0
// to the word that holds position n: differs and ends hold at every
// position from n on, and ends also at n - 1. Words are stored
// little-endian, so that the bits from any position on are one unaligned
// load and a shift away. The window is asked for positions in increasing
// order only; with kWhole, the row's words all fit in it (rowFitsWindow)
// and it is filled once.
inline constexpr uint32_t kWindowWords = 16;
inline bool rowFitsWindow(uint32_t n) { return n / kBlock + 1 <= kWindowWords; }

template <Method4Path kPath, bool kWhole>
struct RowMasks {
    // A read gives at least 57 bits (64 less up to 7 of its first byte), and
    // 0 above the bits it has: its lowest set bit is always a true one.
    static constexpr uint32_t kBitsRead = 57;

    const uint8_t* row;
    const uint8_t* above;  // nullptr: the first row
    uint32_t n;
    uint32_t words;          // n / 64 + 1
    uint32_t first = 0;      // the window's first word
    uint32_t base = 0;       // its first position
    uint32_t readable = 0;   // positions from base on that can be read
    uint8_t differs[(kWindowWords + 1) * 8];  // + 1: the word after the last, all set
    uint8_t ends[(kWindowWords + 1) * 8];

    RowMasks(const uint8_t* row_, const uint8_t* above_, uint32_t n_)
        : row(row_), above(above_), n(n_), words(n_ / kBlock + 1) {
        fill(0);
    }

    // At least 57 bits of each mask from position p on (bit 0: p), p <= n;
    // the bits above the ones read are 0.
    uint64_t differsFrom(uint32_t p) { return bitsFrom(differs, p); }
    uint64_t endsFrom(uint32_t p) { return bitsFrom(ends, p); }

    // First position from p on where the mask holds (n at the latest).
    uint32_t firstDiffers(uint32_t p) {
        for (uint64_t bits;; p += kBitsRead) {
            if ((bits = differsFrom(p)) != 0)
                return p + static_cast<uint32_t>(std::countr_zero(bits));
        }
    }
    uint32_t firstEnds(uint32_t p) {
        for (uint64_t bits;; p += kBitsRead) {
            if ((bits = endsFrom(p)) != 0)
                return p + static_cast<uint32_t>(std::countr_zero(bits));
        }
    }

    uint64_t bitsFrom(const uint8_t* mask, uint32_t p) {
        assert(p <= n && p >= base);
        assert(!kWhole || rowFitsWindow(n));
        uint32_t q = kWhole ? p : p - base;  // one fill, at word 0
        if (!kWhole && q >= readable) {
            fill(p / kBlock);
            q = p - base;
        }
        return loadLittle64(mask + q / 8) >> (q % 8);
    }

    void fill(uint32_t w0) {
        const uint32_t tail = (n - 1) / kBlock;  // the word holding n - 1; all before it are whole blocks
        assert(w0 < words);
        first = w0;
        base = w0 * kBlock;
        const uint32_t end = std::min(w0 + kWindowWords, words);
        // Reads from the last word held need the word after it: the row's
        // end, or the next window.
        readable = (end == words ? end - w0 : end - w0 - 1) * kBlock;
        const uint8_t* const other = above != nullptr ? above : row;
        uint32_t w = w0;
        if (w < tail) {
            const uint32_t whole = std::min(end, tail);
            compareBlocks<kPath>(row + w * kBlock, other + w * kBlock, whole - w, differs, ends);
            if (above == nullptr) std::memset(differs, 0xFF, 8 * (whole - w));
            w = whole;
        }
        for (; w < end; ++w) {
            uint8_t* const d = differs + 8 * (w - first);
            uint8_t* const e = ends + 8 * (w - first);
            if (w == tail) {
                tailWord(d, e);
            } else {  // the word after a row that fills its last word: all past the row
                std::memset(d, 0xFF, 8);
                std::memset(e, 0xFF, 8);
            }
        }
        std::memset(differs + 8 * (end - first), 0xFF, 8);
        std::memset(ends + 8 * (end - first), 0xFF, 8);
    }

    // The word holding n - 1: the block that ends one byte before the row's
    // end (or the row staged in a zeroed block, for a row shorter than a
    // block), shifted into place, with position n - 1 compared on its own.
    void tailWord(uint8_t* differsWord, uint8_t* endsWord) {
        const uint32_t base = (n - 1) / kBlock * kBlock;
        const uint32_t length = n - base;  // 1..64 positions of the row in this word
        uint8_t block[16];                 // the block's two words
        uint64_t d = 0, e = 0;
        if (n > kBlock) {
            const uint32_t q = n - kBlock - 1;  // the block q .. n - 2, which reads row[n - 1] last
            const uint32_t shift = kBlock + 1 - length;
            compareBlocks<kPath>(row + q, (above != nullptr ? above : row) + q, 1, block, block + 8);
            d = shift < kBlock ? loadLittle64(block) >> shift : 0;
            e = shift < kBlock ? loadLittle64(block + 8) >> shift : 0;
        } else {
            uint8_t stagedRow[kBlock + 1] = {}, stagedAbove[kBlock] = {};
            std::memcpy(stagedRow, row, n);
            if (above != nullptr) std::memcpy(stagedAbove, above, n);
            compareBlocks<kPath>(stagedRow, stagedAbove, 1, block, block + 8);
            d = loadLittle64(block);
            e = loadLittle64(block + 8);
        }
        const uint64_t inRow = lowBits(length - 1);  // positions base .. n - 2
        const bool lastDiffers = above == nullptr || row[n - 1] != above[n - 1];
        storeLittle64(differsWord, above == nullptr ? ~uint64_t{0}
                                                    : (d & inRow) | uint64_t{lastDiffers} << (length - 1) |
                                                          ~lowBits(length));
        storeLittle64(endsWord, (e & inRow) | ~inRow);
    }
};

// ---------------------------------------------------------------------------
// Literal groups.

// For each flag byte of a group (7 bits), the position (0..7) in the group
// of each of its literals, lane i for literal i, and the number of
// literals. Position 0, the group's first byte, is always literal 0; lanes
// past the literals hold 0.
struct GroupPicks {
    uint64_t lanes[128];
    uint8_t count[128];
};
constexpr GroupPicks buildGroupPicks() {
    GroupPicks t{};
    for (uint32_t flags = 0; flags < 128; ++flags) {
        uint32_t taken = 1;
        for (uint32_t k = 1; k < kGroupPositions; ++k) {
            if (flags >> (k - 1) & 1) t.lanes[flags] |= uint64_t{k} << 8 * taken++;
        }
        t.count[flags] = static_cast<uint8_t>(taken);
    }
    return t;
}
constexpr GroupPicks kGroupPicks = buildGroupPicks();

// The group's literals packed into a word, lane 0 first, from its eight
// positions (lane k = position k): eight independent lane moves.
inline uint64_t packLiterals(uint64_t positions, uint32_t flags) {
    const uint64_t picks = kGroupPicks.lanes[flags];
    uint64_t literals = 0;
    for (uint32_t k = 0; k < 8; ++k) literals |= (positions >> 8 * (picks >> 8 * k & 7) & 0xFF) << 8 * k;
    return literals;
}

#if ZV_SIMD_X86_DISPATCH
// The same with one byte shuffle, stored as 8 bytes at `to` (inlined into
// the SSSE3 and the AVX2 rows alike).
ZV_TARGET_SSSE3 inline void storePackedLiteralsSsse3(uint8_t* to, const uint8_t* positions, uint32_t flags) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(positions));
    const __m128i picks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kGroupPicks.lanes[flags]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, picks));
}
#endif

// ---------------------------------------------------------------------------
// The masked coder.

#if ZV_METHOD4_AVX512
// Whether the row equals the row above: 64 bytes per compare, the last
// block by masked loads (nothing read past either row).
[[gnu::noinline]] ZV_TARGET_AVX512 bool rowEqualsAboveAvx512(const uint8_t* row, const uint8_t* above, uint32_t n) {
    uint32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const __m512i w = _mm512_loadu_si512(static_cast<const void*>(row + i));
        if (_mm512_cmpneq_epi8_mask(w, _mm512_loadu_si512(static_cast<const void*>(above + i))) != 0) return false;
    }
    const uint64_t tail = lowBits(n - i);
    return _mm512_mask_cmpneq_epi8_mask(tail, _mm512_maskz_loadu_epi8(tail, row + i),
                                        _mm512_maskz_loadu_epi8(tail, above + i)) == 0;
}
#endif

template <Method4Path kPath>
inline bool rowEqualsAbove(const uint8_t* row, const uint8_t* above, uint32_t n) {
#if ZV_METHOD4_AVX512
    if constexpr (kPath == Method4Path::avx512) return rowEqualsAboveAvx512(row, above, n);
#endif
    return matchingPrefix(row, above, n) == n;
}

// Where its commands go: with no test per byte while the row's worst case
// fits (kChecked false), byte by byte as CommandWriter::put otherwise.
template <bool kChecked>
struct CommandSink {
    uint8_t* cursor;
    uint32_t room;  // kept up to date only when kChecked; else the room at `start`
    uint8_t* const start = cursor;

    uint32_t roomLeft() const { return kChecked ? room : room - static_cast<uint32_t>(cursor - start); }

    void put(uint8_t b) {
        if constexpr (kChecked) {
            if (room == 0) return;
            --room;
        }
        *cursor++ = b;
    }

    void run(uint8_t command, uint32_t n) {
        if (n < kLongRun) {
            put(static_cast<uint8_t>(command + n));
            return;
        }
        put(static_cast<uint8_t>(command + kLongRun));
        uint32_t rest = n - kLongRun;
        for (; rest >= 255 && (!kChecked || room > 0); rest -= 255) put(0xFF);
        put(static_cast<uint8_t>(rest));
    }

    // A copy run of n (0: none) bytes: one byte while n < 63, stored
    // whatever n and kept only when n > 0.
    void copy(uint32_t n) {
        if (!kChecked && n < kLongRun) {
            cursor[0] = static_cast<uint8_t>(kCopyCommand + n);
            cursor += n != 0;
            return;
        }
        if (n > 0) run(kCopyCommand, n);
    }

    // A repeat run of n (>= 2) bytes b: two bytes while n < 63.
    void repeat(uint32_t n, uint8_t b) {
        if (!kChecked && n < kLongRun) {
            cursor[0] = static_cast<uint8_t>(kRepeatCommand + n);
            cursor[1] = b;
            cursor += 2;
            return;
        }
        run(kRepeatCommand, n);
        put(b);
    }
};

// A whole group with no test per byte: the flag byte, then its literals
// packed from its eight positions at `bytes` and stored as one word.
template <Method4Path kPath, bool kChecked>
inline void storeGroup(CommandSink<kChecked>& out, const uint8_t* bytes, uint32_t flags) {
    if constexpr (!kChecked) {
        const uint32_t count = kGroupPicks.count[flags];
        out.cursor[0] = static_cast<uint8_t>(flags);
#if ZV_SIMD_X86_DISPATCH
        if constexpr (kPath == Method4Path::avx512 || kPath == Method4Path::avx2 || kPath == Method4Path::ssse3) {
            storePackedLiteralsSsse3(out.cursor + 1, bytes, flags);
        } else
#endif
        {
            storeLittle64(out.cursor + 1, packLiterals(loadLittle64(bytes), flags));
        }
        out.cursor += 1 + count;
    }
}

template <Method4Path kPath, bool kChecked, bool kWhole>
inline void encodeRowMasked(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    assert(kChecked || writer.room >= method4FastRowRoom(n));
    // A row equal to the row above is one copy run, which the end-of-row
    // byte covers: no commands, and no masks to build.
    if (above != nullptr && rowEqualsAbove<kPath>(row, above, n)) return;
    CommandSink<kChecked> out{writer.cursor, writer.room};
    RowMasks<kPath, kWhole> masks(row, above, n);
    constexpr uint32_t kBitsRead = RowMasks<kPath, kWhole>::kBitsRead;

    // Each step from a position j where no command is open: f, the first
    // byte from j on that differs from the byte above, ends a copy run or
    // a pending stretch, and either opens a group (ends(f)) or joins a
    // repeat run.
    uint32_t j = 0;
    for (;;) {
        uint32_t f = j;
        uint64_t differs;
        while ((differs = masks.differsFrom(f)) == 0) f += kBitsRead;
        f += static_cast<uint32_t>(std::countr_zero(differs));
        if (f >= n) break;  // the end-of-row byte covers the rest
        const uint64_t endsAtF = masks.endsFrom(f);
        const bool group = (endsAtF & 1) != 0;
        // Before a group, and before a repeat run that only starts at f,
        // the bytes from j are a copy run; when they are pending (each
        // equal to its successor up to f) they join the repeat run. A
        // window may have moved past j: then the bytes tell.
        bool copyFirst = group;
        if (!group) {
            if (kWhole && f - j <= kBitsRead) {
                copyFirst = (masks.endsFrom(j) & lowBits(f - j)) != 0;
            } else {
                copyFirst = matchingPrefix(row + j, row + j + 1, f - j) < f - j;
            }
        }
        const uint32_t start = copyFirst ? f : j;
        if (copyFirst) out.copy(f - j);
        if (group) {
            // The flags: differs at f + 1 .. f + 7, read again from f (a
            // load beside the walk, where keeping the bits read would hold
            // a register through it).
            const auto flags = static_cast<uint32_t>(masks.differsFrom(f) >> 1 & 0x7F);
            if (!kChecked && f + kGroupPositions <= n) {
                storeGroup<kPath, kChecked>(out, row + f, flags);
            } else {
                const uint32_t positions = std::min(kGroupPositions, n - f);
                const auto cut = static_cast<uint32_t>(flags & lowBits(positions - 1));
                out.put(static_cast<uint8_t>(cut));
                out.put(row[f]);
                for (uint32_t k = 1; k < positions; ++k) {
                    if (cut >> (k - 1) & 1) out.put(row[f + k]);
                }
            }
            j = f + kGroupPositions;
            if (j >= n) break;
        } else {
            // A repeat run of row[start] to g, its last byte (ends holds at
            // n - 1, so g < n).
            const uint64_t endsAfterF = endsAtF >> 1;
            const uint32_t g = endsAfterF != 0 ? f + 1 + static_cast<uint32_t>(std::countr_zero(endsAfterF))
                                               : masks.firstEnds(f + 1);
            out.repeat(g - start + 1, row[start]);
            j = g + 1;
        }
    }
    writer.room = out.roomLeft();
    writer.cursor = out.cursor;
}

// A row longer than the window, out of line, so that one row's masks are
// on the stack at a time.
template <Method4Path kPath, bool kChecked>
[[gnu::noinline]] void encodeLongRow(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    encodeRowMasked<kPath, kChecked, false>(writer, row, above, n);
}

// A row in one fill of the window, or through it.
template <Method4Path kPath, bool kChecked>
inline void encodeRowMasked(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    if (rowFitsWindow(n)) return encodeRowMasked<kPath, kChecked, true>(writer, row, above, n);
    encodeLongRow<kPath, kChecked>(writer, row, above, n);
}

// The rows near the end of the output, out of line: one row's masks on the
// stack at a time.
template <Method4Path kPath>
[[gnu::noinline]] void encodeRowChecked(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    encodeRowMasked<kPath, true>(writer, row, above, n);
}

#if ZV_SIMD_X86_DISPATCH
// The AVX2 row, the whole of it compiled for AVX2 and BMI (the bit scans
// and shifts without their older forms' checks).
[[gnu::flatten]] ZV_TARGET_AVX2 void encodeRowAvx2(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
    encodeRowMasked<Method4Path::avx2, false>(writer, row, above, n);
}

#if ZV_METHOD4_AVX512
// The AVX2 row with its masks from 64-byte compares.
[[gnu::flatten]] ZV_TARGET_AVX512 void encodeRowAvx512(CommandWriter& writer, const uint8_t* row, const uint8_t* above,
                                                       uint32_t n) {
    encodeRowMasked<Method4Path::avx512, false>(writer, row, above, n);
}
#endif

// The SSE2 row with its groups packed by byte shuffles.
[[gnu::flatten]] ZV_TARGET_SSSE3 void encodeRowSsse3(CommandWriter& writer, const uint8_t* row, const uint8_t* above,
                                                     uint32_t n) {
    encodeRowMasked<Method4Path::ssse3, false>(writer, row, above, n);
}
#endif

}  // namespace

void encodeMethod4RowPlain(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes) {
    encodeRowPlain(out, row, above, rowBytes);
}

void encodeMethod4RowMasked(Method4Path path, CommandWriter& out, const uint8_t* row, const uint8_t* above,
                            uint32_t rowBytes) {
    assert(path != Method4Path::avx512 || (ZV_METHOD4_AVX512 && detectCpuFeatures().avx512));
    assert(path != Method4Path::avx2 || detectCpuFeatures().avx2);
    assert(path != Method4Path::ssse3 || detectCpuFeatures().ssse3);
    const bool ample = out.room >= method4FastRowRoom(rowBytes);
    switch (path) {
#if ZV_METHOD4_AVX512
        case Method4Path::avx512:
            if (ample) return encodeRowAvx512(out, row, above, rowBytes);
            return encodeRowChecked<Method4Path::avx512>(out, row, above, rowBytes);
#endif
#if ZV_SIMD_X86_DISPATCH
        case Method4Path::avx2:
            if (ample) return encodeRowAvx2(out, row, above, rowBytes);
            return encodeRowChecked<Method4Path::avx2>(out, row, above, rowBytes);
        case Method4Path::ssse3:
            if (ample) return encodeRowSsse3(out, row, above, rowBytes);
            return encodeRowChecked<Method4Path::sse2>(out, row, above, rowBytes);
#endif
#if ZV_SIMD_SSE2
        case Method4Path::sse2:
            if (ample) return encodeRowMasked<Method4Path::sse2, false>(out, row, above, rowBytes);
            return encodeRowChecked<Method4Path::sse2>(out, row, above, rowBytes);
#endif
        default:
            if (ample) return encodeRowMasked<Method4Path::portable, false>(out, row, above, rowBytes);
            return encodeRowChecked<Method4Path::portable>(out, row, above, rowBytes);
    }
}

int32_t compressMethod4(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 1) return 0;
    const RowGeometry geometry = setRowGeometry(h);
    const uint64_t bufferBytes = uint64_t{geometry.rowBytes} + kRowBufferSlack;
    if (2 * bufferBytes > call.stateBytes) return 0;
    // Rows alternate between the two buffers, so the previous row stays
    // where it was extracted; rows on byte boundaries are read in place.
    uint8_t* const buffers[2] = {call.state, call.state + bufferBytes};
    const bool inPlace = copiesUnchanged(geometry);
    Method4Path path = chooseMethod4Path(CpuFeatures{});
    DeferredCpuCheck check = deferredCpuCheck(h, geometry);

    CommandWriter out{h.output, h.outputSize};
    const uint8_t* above = nullptr;  // the first row has none
    for (uint32_t y = 0; y < h.height; ++y) {
        if (check.due(uint64_t{y} * geometry.rowBytes, h.outputSize - out.room)) {
            path = chooseMethod4Path(detectCpuFeatures());
        }
        const uint8_t* row = rowAddress(h, y);
        if (!inPlace) {
            if (y + 1 < h.height) prefetchSourceRow(rowAddress(h, y + 1), geometry, false);
            copyRow(row, buffers[y & 1], geometry);
            row = buffers[y & 1];
        }
        encodeMethod4RowMasked(path, out, row, above, geometry.rowBytes);
        if (out.room == 0) return 0;
        out.put(kEndOfRow);
        above = row;
    }
    return static_cast<int32_t>(h.outputSize - out.room);
}

}  // namespace zv
