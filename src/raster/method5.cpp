// Method 5: 1-, 4- and 8-bit rows as predictor, run, recent-byte and
// literal codes in one bit stream.
//
// Each extracted row is coded byte by byte. A byte that equals a predictor
// gets that predictor's mode, tested in this order: the byte above (in the
// previous row; zeros for the first row), then the bytes one, two and three
// to the left. Consecutive bytes of the same mode share one mode code, and
// the run's length follows when the run ends. Any other byte is coded as its
// index among the 16 recent literals, or as a literal.
//
// Codes, least significant bit first, packed with no alignment between
// codes or rows (the last byte of the stream is padded with 0 bits):
//
//   Above     1 0                 then the run length
//   Left1     1 1 0               then the run length
//   Left2     1 1 1 0             then the run length
//   Left3     1 1 1 1             then the run length
//   Recent    0 0  i0 i1 i2 i3    index into the recent literals
//   Literal   0 1  b0 ... b7      the byte; it replaces the recent literal
//                                 at the round-robin position
//
//   run length   1: 0            2: 1 0          3: 1 1 0 0     4: 1 1 0 1
//                5: 1 1 1 1 0    6: 1 1 1 1 1 0  7: 1 1 1 1 1 1
//                n >= 8: 1 1 1 0, then n / 127 groups of seven 1 bits and a
//                group of n % 127 (7 bits each); a decoder adds groups
//                until one is below 127
//   at a row end a run of more than 126 bytes is 1 1 1 0 and a group of 0:
//                "the rest of the row"; a first group of 0 means nothing else
//
// At a row's start the three left bytes hold a value that differs from the
// row's first three bytes, so no left predictor matches before the row
// supplies real bytes.
//
// Capacity: room is tested after every row, and the call fails when it is 0
// there, so a stream that ends on a byte boundary needs one spare byte.
//
// Work area after the header: two row buffers of rowBytes + 2, the current
// and the previous row, which swap after every row (rows that need neither
// a shift, a mask, inversion nor mirroring are read in place instead). The
// geometry, the bit writer and the recent literals live on the stack.
//
// Fast and exact rows are one body (encodeRow) with two sinks: the bit
// writer's fast pair, while the row's worst case fits the room, and putBits
// with its byte-level capacity rule for the rows near the end of the
// output. On AVX2 processors the fast rows take a copy of the body compiled
// for AVX2 and BMI2 with the AVX2 scan inside it, which puts a block of many
// tokens from vectors (putBlockTokensAvx2) instead of walking its tokens.
// On AVX-512 processors (64-bit builds) every fast row takes a coder of its
// own (encodeRowFastAvx512), which scans, looks up and puts 64 positions
// per register, and costs less than the AVX2 one on sparse rows too. The
// vector paths have their twins: the mode scans in method5_modes.h, held
// equal to the byte-at-a-time scan by the tests, and the token walk, which
// the exact rows always take, held equal to both vector coders by the
// tests of fast rows against exact ones; the whole stream is held against
// the reference coder of the tests.
#include "raster/method5.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "core/encoders.h"
#include "core/byte_scan.h"
#include "raster/method5_modes.h"
#include "raster/row_extraction.h"

namespace zv {
namespace {

// The size query gives ((width x depth + 7) >> 3) x 2 + 80: the header and
// 32 bytes beyond the two rows for their copiers' slack.
constexpr uint32_t kWorkAreaFixedBytes = 80;
static_assert(kWorkAreaFixedBytes - kWorkAreaHeaderBytes >= 2 * kRowBufferSlack);

// Bit 15 of options: extract rows inverted (when they are not mirrored).
constexpr uint32_t kInvertRows = 0x8000;

enum RunMode : uint8_t { kNone, kAbove, kLeft1, kLeft2, kLeft3 };

struct Code {
    uint32_t bits;
    uint32_t length;
};

constexpr Code kModeCodes[5] = {{0, 0}, {0b01, 2}, {0b011, 3}, {0b0111, 4}, {0b1111, 4}};
constexpr uint32_t kRecentCode = 0b00;   // then 4 index bits
constexpr uint32_t kLiteralCode = 0b10;  // bits 0 1, then 8 byte bits

// Run lengths 1 to 7; entry 0 is never used.
constexpr uint32_t kRunCodes[8] = {0, 0, 1, 3, 11, 15, 31, 63};
constexpr uint32_t kRunCodeLengths[8] = {0, 1, 2, 4, 4, 5, 6, 6};
constexpr uint32_t kLongRunCode = 7;  // 1 1 1 0, then 7-bit groups
constexpr uint32_t kLongRunCodeLength = 4;
constexpr uint32_t kGroupBits = 7;
constexpr uint32_t kFullGroup = 127;
// Longest run coded as usual at a row end; a longer one is "rest of row".
constexpr uint32_t kLongestEndRun = 126;

// Sinks take codes with append and store them with flush; at most 56 bits
// between two flushes.
//
// Exact sink: every code through putBits.
struct ExactSink {
    BitWriter& writer;
    void append(uint32_t bits, uint32_t length) { writer.putBits(bits, length); }
    void flush() {}
    void finish() {}
};

template <class Sink>
inline void put(Sink& out, uint32_t bits, uint32_t length) {
    out.append(bits, length);
    out.flush();
}

template <class Sink>
inline void putLongRunLength(Sink& out, uint32_t n, bool rowEnd) {
    put(out, kLongRunCode, kLongRunCodeLength);
    if (rowEnd && n > kLongestEndRun) {
        put(out, 0, kGroupBits);
        return;
    }
    uint32_t fullGroups = n / kFullGroup;
    for (; fullGroups >= 4; fullGroups -= 4) put(out, (1u << 28) - 1, 28);
    const uint32_t ones = fullGroups * kGroupBits;
    put(out, ((1u << ones) - 1) | (n % kFullGroup) << ones, ones + kGroupBits);
}

template <class Sink>
inline void putRunLength(Sink& out, uint32_t n, bool rowEnd) {
    if (n < 8) {
        put(out, kRunCodes[n], kRunCodeLengths[n]);
    } else {
        putLongRunLength(out, n, rowEnd);
    }
}

// Number of positions from `start` on whose mode is still `mode`: for Above,
// bytes equal to the byte above; for Left k, bytes equal to the byte k to
// the left and to none of the predictors tested before it. A Left k run
// starts at k or later, so row[start - 3 ...] exists whenever it is read.
uint32_t runContinuation(RunMode mode, const uint8_t* row, const uint8_t* above, uint32_t start, uint32_t n) {
    if (mode == kAbove) return matchingPrefix(row + start, above + start, n - start);
    const unsigned k = mode - kAbove;
    assert(start >= k && start <= n);
    uint32_t i = start;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = loadLittle64(row + i);
        uint64_t keep = zeroByteFlags(w ^ loadLittle64(row + i - k)) & ~zeroByteFlags(w ^ loadLittle64(above + i));
        if (k >= 2) keep &= ~zeroByteFlags(w ^ loadLittle64(row + i - 1));
        if (k == 3) keep &= ~zeroByteFlags(w ^ loadLittle64(row + i - 2));
        const uint64_t stop = ~keep & kHighBits;
        if (stop != 0) return i - start + firstNonzeroByte(stop);
    }
    for (; i < n; ++i) {
        const uint8_t b = row[i];
        const bool same = b == row[i - k] && b != above[i] && (k < 2 || b != row[i - 1]) && (k < 3 || b != row[i - 2]);
        if (!same) break;
    }
    return i - start;
}

// A value that differs from the row's first three bytes.
uint8_t rowFill(const uint8_t* row) {
    auto fill = static_cast<uint8_t>(row[0] + 1);
    while (fill == row[1] || fill == row[2]) ++fill;
    return fill;
}

}  // namespace

namespace {

// The mode codes as code words (method5_modes.h) must be these codes.
static_assert(kModeCodeWords[kAbove] == codeWord(kModeCodes[kAbove].bits, kModeCodes[kAbove].length) &&
              kModeCodeWords[kLeft1] == codeWord(kModeCodes[kLeft1].bits, kModeCodes[kLeft1].length) &&
              kModeCodeWords[kLeft2] == codeWord(kModeCodes[kLeft2].bits, kModeCodes[kLeft2].length) &&
              kModeCodeWords[kLeft3] == codeWord(kModeCodes[kLeft3].bits, kModeCodes[kLeft3].length));
// Code words of the unpredicted positions: 0 0 and the index, or 0 1 and the byte.
constexpr uint32_t kRecentWord = codeWord(kRecentCode, 6);     // | index << 2
constexpr uint32_t kLiteralWord = codeWord(kLiteralCode, 10);  // | byte << 2
static_assert(isUnpredicted(kRecentWord) == 1 && isUnpredicted(kLiteralWord) == 1 &&
              isUnpredicted(kModeCodeWords[kAbove]) == 0 && isUnpredicted(kModeCodeWords[kLeft3]) == 0);

// Code words of every Literal and every Recent code.
struct ByteCodeWords {
    uint16_t literal[256];
    uint16_t recent[RecentBytes::kSlots];
};
constexpr ByteCodeWords buildByteCodeWords() {
    ByteCodeWords t{};
    for (uint32_t b = 0; b < 256; ++b) t.literal[b] = static_cast<uint16_t>(kLiteralWord | b << 2);
    for (uint32_t i = 0; i < RecentBytes::kSlots; ++i) t.recent[i] = static_cast<uint16_t>(kRecentWord | i << 2);
    return t;
}
constexpr ByteCodeWords kByteCodeWords = buildByteCodeWords();

// Mid-row run length codes for lengths 0..126 (0: no run, no code): the
// short codes, then 1 1 1 0 and one group.
constexpr uint32_t kTabledRuns = kFullGroup;  // lengths 0..126; longer runs take putLongRunLength

struct RunCodeTable {
    uint16_t bits[kTabledRuns];
    uint8_t length[kTabledRuns];
};
constexpr RunCodeTable buildRunCodes() {
    RunCodeTable t{};
    for (uint32_t n = 1; n < kTabledRuns; ++n) {
        t.bits[n] = static_cast<uint16_t>(n < 8 ? kRunCodes[n] : kLongRunCode | n << kLongRunCodeLength);
        t.length[n] = static_cast<uint8_t>(n < 8 ? kRunCodeLengths[n] : kLongRunCodeLength + kGroupBits);
    }
    return t;
}
constexpr RunCodeTable kRunCodeTable = buildRunCodes();

// A token's code: the length code of the run it ends (none for length 0),
// then its own code word's code.
template <class Sink>
inline void appendToken(Sink& out, uint32_t length, uint32_t word) {
    assert(length < kTabledRuns);
    const uint32_t runLength = kRunCodeTable.length[length];
    out.append(kRunCodeTable.bits[length] | (word & kCodeBitsMask) << runLength,
               runLength + (word >> kCodeLengthShift));
}

// The bit writer's fast pair, with room settled once at the row's end.
struct FastSink {
    BitWriter& writer;
    uint8_t* const start = writer.cursor;
    void append(uint32_t bits, uint32_t length) { writer.putFast(bits, length); }
    void flush() { writer.storeFastUncounted(); }
    void finish() { writer.settleFastRoom(start); }
};

// A block's last token, after a vector walk (below, with the AVX2 scan).
struct BlockTail {
    uint32_t position;  // in the block
    uint32_t word;      // its code word
};
// Blocks with fewer tokens take the scalar walk, which costs less there
// than the fixed work of the vector one.
constexpr uint32_t kVectorTokensMin = 8;

// One row, whichever sink: the same decisions as a coder that takes one
// byte per step, made 64 positions at a time. A mode scan gives every
// position's code word and masks of the positions where a token begins and
// of those no predictor matches; the coder visits only those, and skips a
// run (and every block with no token) whole. Each block takes two walks:
// the first gives every unpredicted position its Recent or Literal code
// (the recent literals are a chain from one such position to the next, and
// nothing else touches them), the second puts every token as one code: the
// length code of the run it ends and the token's own code, combined.
// Nothing on either walk branches on a token's kind, which would
// mispredict on noise.
template <class Sink, class Scan>
void encodeRow(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n, RecentBytes& recent,
               Scan scan) {
    assert(n >= kLeftReach);
    BitWriter local = writer;  // in registers: the output is a byte pointer the compiler cannot see past
    Sink out{local};
    uint16_t* const lastLiteral = recent.lastLiteral;
    uint32_t now = recent.literals;  // the time of the next literal; its slot is now & 15
    const uint8_t fill = rowFill(row);

    uint32_t mode = kNone;  // of the run the last token began; kNone after a Recent or Literal
    uint32_t runStart = 0;
    ModeBlock block;
    uint32_t j = 0;
    while (j < n) {
        uint32_t base = j;
        uint32_t blockEnd;
        uint64_t live = ~uint64_t{0};
        if (mode != kNone) {
            // Take the rest of the run a word at a time; the byte after it
            // begins a token.
            j += runContinuation(static_cast<RunMode>(mode), row, above, j, n);
            if (j == n) break;
            base = j;
        }
        if (j >= kLeftReach && j + kModeBlockBytes <= n) {
            scan(row, above, j, mode, block);
            blockEnd = j + kModeBlockBytes;
        } else if (j >= kLeftReach && n >= kLeftReach + kModeBlockBytes) {
            // The row's last block, moved back to end at the row's end; the
            // positions before j are done.
            base = n - kModeBlockBytes;
            assert(base >= kLeftReach);
            scan(row, above, base, mode, block);
            live <<= j - base;
            blockEnd = n;
        } else {
            // The row's first positions, whose left predictors are the
            // fill, and the rest of rows too short for a block.
            const uint32_t count = std::min(j < kLeftReach ? kLeftReach - j : kModeBlockBytes, n - j);
            scanModesBytes(row, above, j, count, fill, mode, block);
            blockEnd = j + count;
        }
        const uint8_t* const bytes = row + base;
        if (now > RecentBytes::kLatestTime - kModeBlockBytes) [[unlikely]] {
            recent.literals = now;
            recent.rebase();
            now = recent.literals;
        }
        // First walk: b is Recent with its slot if it was one of the last 16
        // literals, else a new Literal that takes the next slot.
        for (uint64_t u = block.unpredicted & live; u != 0; u &= u - 1) {
            const auto k = static_cast<uint32_t>(std::countr_zero(u));
            const uint32_t b = bytes[k];
            const uint32_t time = lastLiteral[b];
            // A mask rather than a condition, so that the compiler does not
            // make a branch of it.
            const uint32_t literal = 0u - static_cast<uint32_t>(time + RecentBytes::kSlots < now);
            block.codes[k] = static_cast<uint16_t>((kByteCodeWords.literal[b] & literal) |
                                                   (kByteCodeWords.recent[time & 15] & ~literal));
            lastLiteral[b] = static_cast<uint16_t>(time ^ ((time ^ now) & literal));
            now -= literal;
        }
        // Second walk: one code per token, of at most 11 + 10 bits. The
        // first token ends the run carried in from before the block, of any
        // length; every later run begins in the block, so it is shorter than
        // 64 and tabled, and two tokens take one store.
        uint64_t tokens = block.tokens & live;
        if constexpr (Scan::kVectorTokens) {
            if (static_cast<uint32_t>(std::popcount(tokens)) >= kVectorTokensMin) {
                uint32_t length = base + static_cast<uint32_t>(std::countr_zero(tokens)) - runStart;
                if (length >= kTabledRuns) [[unlikely]] {
                    putLongRunLength(out, length, false);
                    length = 0;
                }
                put(out, kRunCodeTable.bits[length], kRunCodeTable.length[length]);
                const BlockTail tail = scan.putTokens(local, block, tokens);
                runStart = base + tail.position + isUnpredicted(tail.word);
                mode = modeOfCodeWord(tail.word);
                j = blockEnd;
                continue;
            }
        }
        uint32_t word = kModeCodeWords[mode];
        if (tokens != 0) {
            const auto k = static_cast<uint32_t>(std::countr_zero(tokens));
            tokens &= tokens - 1;
            word = block.codes[k];
            uint32_t length = base + k - runStart;
            if (length >= kTabledRuns) [[unlikely]] {
                putLongRunLength(out, length, false);
                length = 0;
            }
            appendToken(out, length, word);
            out.flush();
            // An unpredicted token is followed by a token at once, which so
            // finds a run of length 0.
            runStart = base + k + isUnpredicted(word);
        }
        uint32_t start = runStart - base;  // in the block from here on
        while (tokens != 0) {
            auto k = static_cast<uint32_t>(std::countr_zero(tokens));
            tokens &= tokens - 1;
            word = block.codes[k];
            appendToken(out, k - start, word);
            start = k + isUnpredicted(word);
            if (tokens != 0) {
                k = static_cast<uint32_t>(std::countr_zero(tokens));
                tokens &= tokens - 1;
                word = block.codes[k];
                appendToken(out, k - start, word);
                start = k + isUnpredicted(word);
            }
            out.flush();
        }
        runStart = base + start;
        mode = modeOfCodeWord(word);
        j = blockEnd;
    }
    putRunLength(out, n - runStart, true);  // length 0 after a Recent or Literal: no code
    out.finish();
    writer = local;
    recent.literals = now;
}

// The scan the call chose, called.
struct ChosenScan {
    static constexpr bool kVectorTokens = false;
    ModeScan scan;
    void operator()(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                    ModeBlock& block) const {
        scanModes(scan, row, above, base, previousMode, block);
    }
};

#if ZV_SIMD_X86_DISPATCH
// Vector assembly of a block's tokens. The stream puts each token's code
// and then the length code of the run it begins (none for a Recent or
// Literal, whose run is empty), so a token's whole code depends only on its
// code word and the distance to the next token:
//
//   1. the token code words compacted in place, in order, by 8-position
//      chunks of the token mask (one shuffle per chunk from a table of the
//      chunk's set bits); a predicted token's word, whose code has 4 bits
//      at most, takes the distance to the next token in bits 4-9;
//   2. eight tokens per register: the run length code of that distance by
//      table (1 .. 7) or as 1 1 1 0 and one group (8 .. 63), after the
//      token's own code, at most 4 + 11 bits;
//   3. neighbours joined in pairs (at most 30 bits) in 64-bit lanes, one
//      put and one store per pair.
//
// The last token's run goes on past the block: its length is the next
// block's to put.

// For every 8-bit chunk of the token mask: the shuffle that gathers the
// code words of its set bits (lowest first), and each set bit's distance to
// the next one (the last one's to the chunk's end).
struct ChunkTable {
    uint8_t gather[256][16];
    uint8_t distance[256][8];
};
constexpr ChunkTable buildChunkTable() {
    ChunkTable t{};
    for (uint32_t bits = 0; bits < 256; ++bits) {
        uint32_t count = 0, previous = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            if ((bits >> k & 1) == 0) continue;
            t.gather[bits][2 * count] = static_cast<uint8_t>(2 * k);
            t.gather[bits][2 * count + 1] = static_cast<uint8_t>(2 * k + 1);
            if (count > 0) t.distance[bits][count - 1] = static_cast<uint8_t>(k - previous);
            t.distance[bits][count] = static_cast<uint8_t>(8 - k);
            previous = k;
            ++count;
        }
    }
    return t;
}
constexpr ChunkTable kChunkTable = buildChunkTable();
constexpr uint32_t kRunShift = 4;  // of the distance in a predicted token's word
constexpr uint32_t kModeBitsMask = (1u << kRunShift) - 1;
static_assert(kModeCodeWords[kLeft3] == codeWord(kModeBitsMask, 4), "mode codes fit below the distance");

// Inline, except for Windows: there the compiler keeps this function's
// vector constants in stack slots rather than in callee-saved registers,
// and taken into the row coder they would stay in its frame for the whole
// row (224 bytes more, past the stack budget); called, its frame lasts as
// long as the call.
#if defined(_WIN32)
#define ZV_METHOD5_TOKENS_LINKAGE [[gnu::noinline]]
#else
#define ZV_METHOD5_TOKENS_LINKAGE inline
#endif

// Puts the codes of `tokens` (not 0) of `block` after the length code of
// the run carried in, which the caller has put; fast pair only. Reorders
// block.codes.
ZV_METHOD5_TOKENS_LINKAGE ZV_TARGET_AVX2 BlockTail putBlockTokensAvx2(BitWriter& out, ModeBlock& block, uint64_t tokens) {
    assert(tokens != 0);
    const __m128i one16 = _mm_set1_epi16(1);
    const __m128i lanes16 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t count = 0;
    for (uint32_t c = 0; c < kModeBlockBytes; c += 8) {
        const uint32_t bits = static_cast<uint32_t>(tokens >> c) & 0xFF;
        const auto chunkTokens = static_cast<uint32_t>(std::popcount(bits));
        const __m128i words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.codes + c)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChunkTable.gather[bits])));
        // The chunk's last token reaches on to the next chunk's first (64
        // past the block when there is none: the last token's run is not
        // put here, so its distance is not used).
        const auto beyond = static_cast<int16_t>(std::countr_zero(tokens >> c >> 8) & 63);
        const __m128i lastLane = _mm_cmpeq_epi16(lanes16, _mm_set1_epi16(static_cast<int16_t>(chunkTokens - 1)));
        const __m128i distance = _mm_add_epi16(
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChunkTable.distance[bits]))),
            _mm_and_si128(lastLane, _mm_set1_epi16(beyond)));
        const __m128i predicted = _mm_cmpeq_epi16(_mm_and_si128(words, one16), one16);
        const __m128i run = _mm_and_si128(_mm_slli_epi16(_mm_and_si128(distance, _mm_set1_epi16(63)), kRunShift),
                                          predicted);
        // In place: the chunk is read before any store reaches it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.codes + count), _mm_or_si128(words, run));
        count += chunkTokens;
    }
    const uint32_t last = count - 1;
    // The last token's run is not put here.
    block.codes[last] = static_cast<uint16_t>(block.codes[last] & ~((block.codes[last] & 1) * (63u << kRunShift)));

    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Run length codes by min(length, 8): 8 stands for 1 1 1 0 and a group.
    const __m256i runBitsOf = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0, static_cast<char>(kRunCodes[1]), static_cast<char>(kRunCodes[2]), static_cast<char>(kRunCodes[3]),
        static_cast<char>(kRunCodes[4]), static_cast<char>(kRunCodes[5]), static_cast<char>(kRunCodes[6]),
        static_cast<char>(kRunCodes[7]), static_cast<char>(kLongRunCode), 0, 0, 0, 0, 0, 0, 0));
    const __m256i runLengthOf = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0, static_cast<char>(kRunCodeLengths[1]), static_cast<char>(kRunCodeLengths[2]),
        static_cast<char>(kRunCodeLengths[3]), static_cast<char>(kRunCodeLengths[4]),
        static_cast<char>(kRunCodeLengths[5]), static_cast<char>(kRunCodeLengths[6]),
        static_cast<char>(kRunCodeLengths[7]), static_cast<char>(kLongRunCodeLength + kGroupBits), 0, 0, 0, 0, 0,
        0, 0));
    for (uint32_t i = 0; i < count; i += 8) {
        const __m256i word =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.codes + i)));
        // All ones in a predicted token's lane (bit 0 set), else 0.
        const __m256i predicted = _mm256_srai_epi32(_mm256_slli_epi32(word, 31), 31);
        // Lanes past the last token put nothing.
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)), lanes);
        const __m256i run = _mm256_and_si256(_mm256_srli_epi32(word, kRunShift),
                                             _mm256_and_si256(predicted, _mm256_set1_epi32(63)));  // 0 .. 63
        const __m256i index = _mm256_min_epu32(run, _mm256_set1_epi32(8));
        const __m256i group = _mm256_and_si256(_mm256_slli_epi32(run, kLongRunCodeLength),
                                               _mm256_cmpgt_epi32(run, _mm256_set1_epi32(7)));
        const __m256i runBits = _mm256_or_si256(_mm256_shuffle_epi8(runBitsOf, index), group);
        const __m256i runLength = _mm256_shuffle_epi8(runLengthOf, index);
        const __m256i wordLength = _mm256_srli_epi32(word, kCodeLengthShift);
        // A predicted token's code is the word's low 4 bits, any other's all 10.
        const __m256i codeBits = _mm256_xor_si256(_mm256_and_si256(word, _mm256_set1_epi32(kCodeBitsMask)),
                                                  _mm256_slli_epi32(run, kRunShift));
        const __m256i bits = _mm256_and_si256(_mm256_or_si256(codeBits, _mm256_sllv_epi32(runBits, wordLength)), live);
        const __m256i length = _mm256_and_si256(_mm256_add_epi32(wordLength, runLength), live);
        // Pairs: the odd lane's code after the even lane's, the length in
        // the high half.
        const __m256i evenLength = _mm256_blend_epi32(length, _mm256_setzero_si256(), 0xAA);
        const __m256i pairBits = _mm256_or_si256(_mm256_blend_epi32(bits, _mm256_setzero_si256(), 0xAA),
                                                 _mm256_sllv_epi64(_mm256_srli_epi64(bits, 32), evenLength));
        const __m256i pairLength = _mm256_add_epi64(evenLength, _mm256_srli_epi64(length, 32));
        const __m256i packed = _mm256_or_si256(pairBits, _mm256_slli_epi64(pairLength, 32));
        uint64_t pairs[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs), packed);
        for (const uint64_t pair : pairs) {
            out.putFast(pair & 0xFFFFFFFF, static_cast<unsigned>(pair >> 32));
            out.storeFastUncounted();
        }
    }
    // The last token's word, whose bits 4-9 are read by neither use.
    return {static_cast<uint32_t>(63 - std::countl_zero(tokens)), block.codes[last]};
}

struct Avx2Scan {
    static constexpr bool kVectorTokens = true;
    ZV_TARGET_AVX2 void operator()(const uint8_t* row, const uint8_t* above, uint32_t base, uint32_t previousMode,
                                   ModeBlock& block) const {
        scanModesAvx2(row, above, base, previousMode, block);
    }
    ZV_TARGET_AVX2 BlockTail putTokens(BitWriter& out, ModeBlock& block, uint64_t tokens) const {
        return putBlockTokensAvx2(out, block, tokens);
    }
};

// The fast row coder for AVX2 processors: the scan taken into its body, and
// all of it compiled for AVX2 and BMI2 (shifts by a register need no count
// register, tzcnt and blsr clear the walked bit).
[[gnu::flatten]] ZV_TARGET_AVX2 void encodeRowFastAvx2(BitWriter& writer, const uint8_t* row, const uint8_t* above,
                                                        uint32_t n, RecentBytes& recent) {
    encodeRow<FastSink>(writer, row, above, n, recent, Avx2Scan{});
}
#endif

#if ZV_METHOD5_AVX512
ZV_AVX512_WARNINGS_BEGIN
// The fast row coder for AVX-512 processors: the same stream as encodeRow,
// built 64 positions per register with no per-position walk but the recent
// literals' chain.
//
//   1. Blocks stand at 0, 64, 128, .. of the row; the last one is masked to
//      the row's end. The three left neighbours come from the block and the
//      one before it by byte permutes (before the row: the fill), so every
//      predictor is one compare into a 64-bit mask, and the token starts
//      follow from those masks and the mode of the position before the
//      block by shifts. A block with no token is done.
//   2. Each unpredicted position gets a byte: its slot among the recent
//      literals (or a literal flag). After a block with no literal, the
//      bytes come from a table by value (four registers, rebuilt from the
//      recent literals' times when stale), and if none of them is a
//      literal the block is done with them; otherwise the positions from
//      its first literal on walk the recent literals as encodeRow's first
//      walk does (those before it keep the table's bytes).
//   3. The tokens' kinds, bytes and distances from the token before each
//      are compressed into token order and joined to the tokens still
//      pending from the blocks before (at most 32), so that blocks of few
//      tokens share the work of putting them. Each token's whole code, its
//      own code and then the length code of the run it begins (the
//      distance to the next token), fits 15 bits and a 16-bit lane while
//      that distance is below 127. While more than 32 tokens are pending,
//      the first 32 go out: neighbours join into pairs and pairs into
//      quads of at most 60 bits, eight quads with one 64-byte store. The
//      rest go out at the row's end, or before a token 127 or more bytes
//      past the last one, with the last one's run left open (quads one by
//      one when few).
//   4. A run left open is put before the next token, any length, as
//      encodeRow puts it.
//
// Fast pair only: requires room >= method5FastRowRoom(n).
namespace avx512 {

// Byte k: k + 64 - d, which makes a two-register byte permute of (the block
// before, the block) give the bytes d positions to the left.
template <uint32_t d>
struct LeftIndex {
    uint8_t lanes[64];
    constexpr LeftIndex() : lanes{} {
        for (uint32_t k = 0; k < 64; ++k) lanes[k] = static_cast<uint8_t>(k + 64 - d);
    }
};
struct Lanes {
    uint8_t lanes[64];
    constexpr Lanes(uint32_t offset) : lanes{} {
        for (uint32_t k = 0; k < 64; ++k) lanes[k] = static_cast<uint8_t>((k + offset) & 63);
    }
};
alignas(64) constexpr LeftIndex<1> kLeft1Index{};
alignas(64) constexpr LeftIndex<2> kLeft2Index{};
alignas(64) constexpr LeftIndex<3> kLeft3Index{};
alignas(64) constexpr Lanes kPositions{0};  // k
alignas(64) constexpr Lanes kNextLanes{1};  // k + 1
alignas(64) constexpr Lanes kPreviousLanes{63};  // k - 1

// Run length codes by min(length, 8), 16-bit lanes: 8 stands for 1 1 1 0,
// to which the group (the length) is added above it.
struct RunWords {
    uint16_t bits[32];
    uint16_t length[32];
};
constexpr RunWords buildRunWords() {
    RunWords t{};
    for (uint32_t n = 1; n < 8; ++n) {
        t.bits[n] = static_cast<uint16_t>(kRunCodes[n]);
        t.length[n] = static_cast<uint16_t>(kRunCodeLengths[n]);
    }
    t.bits[8] = kLongRunCode;
    t.length[8] = kLongRunCodeLength + kGroupBits;
    return t;
}
alignas(64) constexpr RunWords kRunWords = buildRunWords();

// The walk's byte for an unpredicted position: its slot among the recent
// literals with kRecentFlag, or kLiteralFlag.
constexpr uint8_t kRecentFlag = 0x40, kLiteralFlag = 0x80;
// Predicted positions carry their mode (1 .. 4) in the same byte.
static_assert(kLeft3 < kRecentFlag);

ZV_TARGET_AVX512 inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// Puts `count` quads of up to 60 bits one by one, after fewer than 8
// pending bits: the accumulator's 64 bits go out, and what passes them is
// what stays pending.
ZV_TARGET_AVX512 inline void putQuads(BitWriter& out, const uint64_t* quads, uint64_t lengths, uint32_t count) {
    uint64_t accumulator = out.accumulator;
    uint32_t pending = out.bitCount;
    uint8_t* cursor = out.cursor;
    for (uint32_t i = 0; i < count; ++i, lengths >>= 8) {
        const uint64_t quad = quads[i];
        const auto total = static_cast<uint32_t>(pending + (lengths & 0xFF));
        accumulator |= quad << pending;
        storeLittle64(cursor, accumulator);
        const uint64_t past = (quad >> 1) >> (63 - pending);  // the bits beyond 64, if any
        cursor += total >> 3;
        accumulator = total >= 64 ? past : accumulator >> (total & 56);
        pending = total & 7;
    }
    out.accumulator = accumulator;
    out.bitCount = pending;
    out.cursor = cursor;
}

// One step of the segmented scan: each lane takes in the parts of the lane
// d below it when that starts in the same word.
template <int d>
ZV_TARGET_AVX512 inline void joinWordParts(__m512i word, __m512i& low, __m512i& high) {
    const __m512i zero = _mm512_setzero_si512();
    const __mmask8 same = _mm512_cmpeq_epi64_mask(word, _mm512_alignr_epi64(word, _mm512_set1_epi64(-1), 8 - d));
    low = _mm512_mask_or_epi64(low, same, low, _mm512_alignr_epi64(low, zero, 8 - d));
    high = _mm512_mask_or_epi64(high, same, high, _mm512_alignr_epi64(high, zero, 8 - d));
}

// Puts eight quads of up to 60 bits (`lengths` in the same lanes) with one
// 64-byte store: every quad's offset from the lengths' prefix sums, each
// quad split at the 64-bit word it starts in (the part beyond goes to the
// next word), the parts of the quads that start in one word joined by a
// segmented scan, and the words gathered in order: no word of the 480 bits
// lacks a quad's start, as none is longer than 60 bits. Then everything
// moves up by the pending bits. Fewer than 8 bits stay pending.
ZV_TARGET_AVX512 inline void packQuads(BitWriter& out, __m512i quads, __m512i lengths) {
    const __m512i zero = _mm512_setzero_si512(), none = _mm512_set1_epi64(-1);
    __m512i ends = _mm512_add_epi64(lengths, _mm512_alignr_epi64(lengths, zero, 7));
    ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 6));
    ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 4));
    const __m512i starts = _mm512_sub_epi64(ends, lengths);
    const __m512i shift = _mm512_and_si512(starts, _mm512_set1_epi64(63));
    const __m512i word = _mm512_srli_epi64(starts, 6);
    __m512i low = _mm512_sllv_epi64(quads, shift);
    __m512i high = _mm512_srlv_epi64(quads, _mm512_sub_epi64(_mm512_set1_epi64(64), shift));  // 0 for shift 0
    joinWordParts<1>(word, low, high);
    joinWordParts<2>(word, low, high);
    joinWordParts<4>(word, low, high);
    const __mmask8 lastOfWord = _mm512_cmpneq_epi64_mask(word, _mm512_alignr_epi64(none, word, 1));
    const __m512i words = _mm512_or_si512(_mm512_maskz_compress_epi64(lastOfWord, low),
                                          _mm512_alignr_epi64(_mm512_maskz_compress_epi64(lastOfWord, high), zero, 7));
    // Up by the pending bits, which go below.
    const uint32_t pending = out.bitCount;
    const __m512i up = _mm512_or_si512(
        _mm512_sll_epi64(words, _mm_cvtsi32_si128(static_cast<int>(pending))),
        _mm512_srl_epi64(_mm512_alignr_epi64(words, zero, 7), _mm_cvtsi32_si128(static_cast<int>(64 - pending))));
    const __m512i stream = _mm512_or_si512(up, _mm512_zextsi128_si512(_mm_cvtsi64_si128(
                                                   static_cast<long long>(out.accumulator))));
    _mm512_storeu_si512(out.cursor, stream);
    const auto total = pending + static_cast<uint32_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(ends, 3), 1));
    const __m512i last = _mm512_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(total >> 3)), stream);
    out.cursor += total >> 3;
    out.accumulator = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(last))) & 0xFF;
    out.bitCount = total & 7;
}

// Batches of fewer tokens put their quads one by one, which costs less there
// than the fixed work of packing eight.
constexpr uint32_t kPackTokensMin = 24;

// Codes, pairs and quads of up to 32 tokens: `kinds`, `bytes` and `runs`
// are the tokens' bytes widened to 16-bit lanes (every lane past the tokens
// 0), `live` the lanes that hold a token. Puts them.
ZV_TARGET_AVX512 inline void putHalf(BitWriter& out, __m512i kinds, __m512i bytes, __m512i runs, __mmask32 live,
                                     uint32_t count) {
    const __m512i one = _mm512_set1_epi16(1);
    const __mmask32 predicted = _mm512_cmplt_epu16_mask(kinds, _mm512_set1_epi16(kRecentFlag));
    const __mmask32 literal = _mm512_test_epi16_mask(kinds, _mm512_set1_epi16(kLiteralFlag));
    // Own codes: mode m is 2^m - 1 in min(m + 1, 4) bits; Recent 0 0 and
    // the slot, 6 bits; Literal 0 1 and the byte, 10 bits.
    __m512i bits = _mm512_slli_epi16(_mm512_and_si512(kinds, _mm512_set1_epi16(15)), 2);
    bits = _mm512_mask_sub_epi16(bits, predicted, _mm512_sllv_epi16(one, kinds), one);
    bits = _mm512_mask_mov_epi16(bits, literal, _mm512_or_si512(_mm512_slli_epi16(bytes, 2), _mm512_set1_epi16(2)));
    __m512i length = _mm512_set1_epi16(6);
    length = _mm512_mask_min_epu16(length, predicted, _mm512_add_epi16(kinds, one), _mm512_set1_epi16(4));
    length = _mm512_mask_mov_epi16(length, literal, _mm512_set1_epi16(10));
    // The run each predicted token begins (0: none): 1 .. 7 tabled, 8 .. 126
    // as 1 1 1 0 and one group.
    const __m512i index = _mm512_min_epu16(runs, _mm512_set1_epi16(8));
    __m512i runBits = _mm512_permutexvar_epi16(index, load64(kRunWords.bits));
    runBits = _mm512_or_si512(runBits, _mm512_maskz_slli_epi16(_mm512_cmpgt_epu16_mask(runs, _mm512_set1_epi16(7)),
                                                                runs, kLongRunCodeLength));
    const __m512i runLength = _mm512_permutexvar_epi16(index, load64(kRunWords.length));
    const __m512i code = _mm512_or_si512(bits, _mm512_sllv_epi16(runBits, length));  // 0 past the tokens
    const __m512i codeLength = _mm512_maskz_add_epi16(live, length, runLength);
    // Pairs in 32-bit lanes, quads in 64-bit lanes.
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i evenLength = _mm512_and_si512(codeLength, low16);
    const __m512i pair = _mm512_or_si512(_mm512_and_si512(code, low16),
                                         _mm512_sllv_epi32(_mm512_srli_epi32(code, 16), evenLength));
    const __m512i pairLength = _mm512_add_epi32(evenLength, _mm512_srli_epi32(codeLength, 16));
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i evenPairLength = _mm512_and_si512(pairLength, low32);
    const __m512i quad = _mm512_or_si512(_mm512_and_si512(pair, low32),
                                         _mm512_sllv_epi64(_mm512_srli_epi64(pair, 32), evenPairLength));
    const __m512i quadLength = _mm512_add_epi64(evenPairLength, _mm512_srli_epi64(pairLength, 32));
    if (count >= kPackTokensMin) {
        packQuads(out, quad, quadLength);
    } else {
        uint64_t quads[8];
        _mm512_storeu_si512(quads, quad);
        const auto lengths = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_cvtepi64_epi8(quadLength)));
        putQuads(out, quads, lengths, (count + 3) / 4);
    }
}

// The walk's byte for every value 0 .. 255 (64 a register) at time `now`:
// its slot and kRecentFlag if it was one of the last 16 literals, else
// kLiteralFlag.
ZV_TARGET_AVX512 inline void kindsByValue(const uint16_t* lastLiteral, uint32_t now, __m512i* byValue) {
    const __m512i oldest = _mm512_set1_epi16(static_cast<int16_t>(now - RecentBytes::kSlots));
    for (uint32_t q = 0; q < 4; ++q) {
        const __m512i low = _mm512_loadu_si512(lastLiteral + 64 * q), high = _mm512_loadu_si512(lastLiteral + 64 * q + 32);
        const __mmask64 recentValues = _mm512_kunpackd(_mm512_cmpge_epu16_mask(high, oldest),
                                                       _mm512_cmpge_epu16_mask(low, oldest));
        const __m512i times = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(low)),
                                                 _mm512_cvtepi16_epi8(high), 1);
        byValue[q] = _mm512_mask_blend_epi8(recentValues, _mm512_set1_epi8(static_cast<char>(kLiteralFlag)),
                                            _mm512_or_si512(_mm512_and_si512(times, _mm512_set1_epi8(15)),
                                                            _mm512_set1_epi8(kRecentFlag)));
    }
}

// Puts the first 32 tokens of `kinds`, `bytes` and `gaps` (lane k: the
// distance from token k - 1 to token k), lane 32 holding the token after
// them, so that every run they begin has its length.
ZV_TARGET_AVX512 inline void putTokens32(BitWriter& out, __m512i kinds, __m512i bytes, __m512i gaps) {
    const __m256i lowKinds = _mm512_castsi512_si256(kinds);
    const __mmask32 predicted = _mm256_cmplt_epu8_mask(lowKinds, _mm256_set1_epi8(kRecentFlag));
    const __m256i runs = _mm256_maskz_mov_epi8(
        predicted, _mm512_castsi512_si256(_mm512_permutexvar_epi8(load64(kNextLanes.lanes), gaps)));
    putHalf(out, _mm512_cvtepu8_epi16(lowKinds), _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)),
            _mm512_cvtepu8_epi16(runs), ~__mmask32{0}, 32);
}

// Puts the `count` (1 .. 32) pending tokens; the last one's run is left open.
ZV_TARGET_AVX512 inline void putPending(BitWriter& out, __m512i kinds, __m512i bytes, __m512i gaps, uint32_t count) {
    assert(count >= 1 && count <= 32);
    const auto live = static_cast<__mmask32>(_bzhi_u32(~0u, count));
    const __m256i lowKinds = _mm256_maskz_mov_epi8(live, _mm512_castsi512_si256(kinds));
    const __mmask32 predicted = _mm256_cmplt_epu8_mask(lowKinds, _mm256_set1_epi8(kRecentFlag)) &
                                static_cast<__mmask32>(_bzhi_u32(~0u, count - 1));
    const __m256i runs = _mm256_maskz_mov_epi8(
        predicted, _mm512_castsi512_si256(_mm512_permutexvar_epi8(load64(kNextLanes.lanes), gaps)));
    putHalf(out, _mm512_cvtepu8_epi16(lowKinds),
            _mm512_cvtepu8_epi16(_mm256_maskz_mov_epi8(live, _mm512_castsi512_si256(bytes))),
            _mm512_cvtepu8_epi16(runs), live, count);
}

}  // namespace avx512

ZV_TARGET_AVX512 void encodeRowFastAvx512(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n,
                                          RecentBytes& recent) {
    using namespace avx512;
    assert(n >= kLeftReach);
    BitWriter local = writer;
    FastSink out{local};
    uint16_t* const lastLiteral = recent.lastLiteral;
    uint32_t now = recent.literals;
    // The bytes to walk in walk order, then their slots or literal flags.
    uint8_t walkBytes[2 * kModeBlockBytes], walkKinds[2 * kModeBlockBytes];

    const __m512i left1Index = load64(kLeft1Index.lanes), left2Index = load64(kLeft2Index.lanes),
                  left3Index = load64(kLeft3Index.lanes);
    __m512i before = _mm512_set1_epi8(static_cast<char>(rowFill(row)));  // the bytes left of the block
    // Bit 0: the mode of the position before the block (none before the row).
    uint64_t wasAbove = 0, wasLeft1 = 0, wasLeft2 = 0, wasLeft3 = 0;
    uint32_t runStart = 0;
    // Tokens not yet put (at most 32, in lanes 0 ..): their kinds, bytes and
    // distances from the token before each; the run of the last one is open.
    __m512i pendingKinds = _mm512_setzero_si512(), pendingBytes = pendingKinds, pendingGaps = pendingKinds;
    uint32_t pending = 0, lastToken = 0, lastUnpredicted = 0;
    __m512i byValue[4];  // the kind of every byte value while no literal comes
    bool byValueFresh = false, tryByValue = true;
    // The next block's kinds where a walk has taken it in (`walkedAhead`).
    __m512i nextKind = _mm512_setzero_si512();
    bool walkedAhead = false;
    // The block of the row and of the row above from `base`, and which of
    // its positions lie in the row: plain loads where the block lies inside
    // the row (masked ones cost more on some processors); the row's last
    // partial block reads no byte past the row.
    const auto loadBlock = [&](uint32_t base, __m512i& bytes, __m512i& up) ZV_TARGET_AVX512 {
        if (n - base >= kModeBlockBytes) {
            bytes = load64(row + base);
            up = load64(above + base);
            return ~__mmask64{0};
        }
        const __mmask64 valid = _bzhi_u64(~uint64_t{0}, n - base);
        bytes = _mm512_maskz_loadu_epi8(valid, row + base);
        up = _mm512_maskz_loadu_epi8(valid, above + base);
        return valid;
    };
    for (uint32_t base = 0; base < n; base += kModeBlockBytes) {
        __m512i bytes, up;
        const __mmask64 valid = loadBlock(base, bytes, up);
        const uint64_t above1 = _mm512_cmpeq_epi8_mask(bytes, up);
        if (wasAbove != 0 && (~above1 & valid) == 0) {
            // An Above run through the whole block (blank paper): no token,
            // and the run goes on.
            before = bytes;
            continue;
        }
        const uint64_t left1 = _mm512_cmpeq_epi8_mask(bytes, _mm512_permutex2var_epi8(before, left1Index, bytes));
        const uint64_t left2 = _mm512_cmpeq_epi8_mask(bytes, _mm512_permutex2var_epi8(before, left2Index, bytes));
        const uint64_t left3 = _mm512_cmpeq_epi8_mask(bytes, _mm512_permutex2var_epi8(before, left3Index, bytes));
        before = bytes;
        const uint64_t isLeft1 = left1 & ~above1, isLeft2 = left2 & ~(above1 | left1),
                       isLeft3 = left3 & ~(above1 | left1 | left2);
        const uint64_t unpredicted = ~(above1 | left1 | left2 | left3) & valid;
        const uint64_t goesOn = (above1 & (above1 << 1 | wasAbove)) | (isLeft1 & (isLeft1 << 1 | wasLeft1)) |
                                (isLeft2 & (isLeft2 << 1 | wasLeft2)) | (isLeft3 & (isLeft3 << 1 | wasLeft3));
        const uint64_t tokens = ~goesOn & valid;
        wasAbove = above1 >> 63;
        wasLeft1 = isLeft1 >> 63;
        wasLeft2 = isLeft2 >> 63;
        wasLeft3 = isLeft3 >> 63;
        if (tokens == 0) continue;

        __m512i kind = _mm512_setzero_si512();
        if (walkedAhead) {
            kind = nextKind;
            walkedAhead = false;
        } else {
            if (now > RecentBytes::kLatestTime - kModeBlockBytes) [[unlikely]] {
                recent.literals = now;
                recent.rebase();
                now = recent.literals;
                byValueFresh = false;
            }
            // After a block with no literal: every unpredicted byte's kind by
            // its value, as if no literal came before it in the block; if none
            // is a literal, that is what the walk gives, and nothing changes.
            bool walk = true;
            uint64_t toWalk = unpredicted;
            if (tryByValue) {
                if (!byValueFresh) {
                    kindsByValue(lastLiteral, now, byValue);
                    byValueFresh = true;
                }
                kind = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes),
                                              _mm512_permutex2var_epi8(byValue[0], bytes, byValue[1]),
                                              _mm512_permutex2var_epi8(byValue[2], bytes, byValue[3]));
                toWalk = _mm512_mask_test_epi8_mask(unpredicted, kind,
                                                    _mm512_set1_epi8(static_cast<char>(kLiteralFlag)));
                walk = toWalk != 0;
                // The positions before the first literal have their kinds.
                toWalk = unpredicted & ~(_blsi_u64(toWalk) - 1);
            }
            if (walk) {
                // The next block's unpredicted positions join the walk, all
                // of them, as they would after a literal here, so that the
                // walk's data-dependent end comes once for both. Not near
                // the times' limit, so that the next block needs no rebase.
                uint64_t toWalkNext = 0;
                __m512i nextBytes = _mm512_setzero_si512();
                const uint32_t nextBase = base + kModeBlockBytes;
                if (nextBase < n && now <= RecentBytes::kLatestTime - 2 * kModeBlockBytes) {
                    __m512i nextUp;
                    const __mmask64 nextValid = loadBlock(nextBase, nextBytes, nextUp);
                    const __mmask64 matched =
                        _mm512_cmpeq_epi8_mask(nextBytes, nextUp) |
                        _mm512_cmpeq_epi8_mask(nextBytes, _mm512_permutex2var_epi8(bytes, left1Index, nextBytes)) |
                        _mm512_cmpeq_epi8_mask(nextBytes, _mm512_permutex2var_epi8(bytes, left2Index, nextBytes)) |
                        _mm512_cmpeq_epi8_mask(nextBytes, _mm512_permutex2var_epi8(bytes, left3Index, nextBytes));
                    toWalkNext = ~matched & nextValid;
                    walkedAhead = toWalkNext != 0;
                }
                // The recent literals, as in encodeRow's first walk, over
                // the bytes of the two blocks in walk order.
                const auto count0 = static_cast<uint32_t>(_mm_popcnt_u64(toWalk));
                _mm512_storeu_si512(walkBytes, _mm512_maskz_compress_epi8(toWalk, bytes));
                _mm512_storeu_si512(walkBytes + count0, _mm512_maskz_compress_epi8(toWalkNext, nextBytes));
                const auto count = count0 + static_cast<uint32_t>(_mm_popcnt_u64(toWalkNext));
                const uint32_t timeBefore = now;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t b = walkBytes[i];
                    const uint32_t time = lastLiteral[b];
                    const uint32_t literal = 0u - static_cast<uint32_t>(time + RecentBytes::kSlots < now);
                    walkKinds[i] = static_cast<uint8_t>((time & 15) | kRecentFlag | (literal & kLiteralFlag));
                    lastLiteral[b] = static_cast<uint16_t>(time ^ ((time ^ now) & literal));
                    now -= literal;
                }
                kind = _mm512_mask_expandloadu_epi8(kind, toWalk, walkKinds);
                if (walkedAhead) {
                    // What the next block's walk leaves.
                    nextKind = _mm512_maskz_expandloadu_epi8(toWalkNext, walkKinds + count0);
                    tryByValue =
                        _mm512_test_epi8_mask(nextKind, _mm512_set1_epi8(static_cast<char>(kLiteralFlag))) == 0;
                } else {
                    tryByValue = now == timeBefore;
                }
                byValueFresh = byValueFresh && now == timeBefore;
            }
        }

        const auto first = static_cast<uint32_t>(_tzcnt_u64(tokens));
        const auto count = static_cast<uint32_t>(_mm_popcnt_u64(tokens));
        const auto last = static_cast<uint32_t>(63 - std::countl_zero(tokens));
        // Kinds by position: the mode where predicted, else the walk's byte.
        kind = _mm512_mask_mov_epi8(kind, above1, _mm512_set1_epi8(kAbove));
        kind = _mm512_mask_mov_epi8(kind, isLeft1, _mm512_set1_epi8(kLeft1));
        kind = _mm512_mask_mov_epi8(kind, isLeft2, _mm512_set1_epi8(kLeft2));
        kind = _mm512_mask_mov_epi8(kind, isLeft3, _mm512_set1_epi8(kLeft3));
        const __m512i tokenKinds = _mm512_maskz_compress_epi8(tokens, kind);
        const __m512i tokenBytes = _mm512_maskz_compress_epi8(tokens, bytes);
        const __m512i positions = _mm512_maskz_compress_epi8(tokens, load64(kPositions.lanes));
        // Every token's distance from the token before it; the first's from
        // the last pending token, when there is one.
        __m512i gaps = _mm512_sub_epi8(
            positions, _mm512_maskz_permutexvar_epi8(~__mmask64{1}, load64(kPreviousLanes.lanes), positions));
        const uint32_t gap = base + first - lastToken;
        if (pending != 0 && gap >= kTabledRuns) [[unlikely]] {
            putPending(local, pendingKinds, pendingBytes, pendingGaps, pending);
            pending = 0;
            runStart = lastToken + lastUnpredicted;
        }
        if (pending == 0) {
            // The run carried in ends at the first token.
            uint32_t carried = base + first - runStart;
            if (carried >= kTabledRuns) [[unlikely]] {
                putLongRunLength(out, carried, false);
                carried = 0;
            }
            put(out, kRunCodeTable.bits[carried], kRunCodeTable.length[carried]);
        } else {
            gaps = _mm512_mask_mov_epi8(gaps, 1, _mm512_set1_epi8(static_cast<char>(gap)));
        }
        // The block's tokens after the pending ones: lanes from `pending` on
        // of the first register, the rest in the second.
        const __m512i shiftIndex =
            _mm512_sub_epi8(load64(kPositions.lanes), _mm512_set1_epi8(static_cast<char>(pending)));
        const __mmask64 fromBlock = ~_bzhi_u64(~uint64_t{0}, pending);
        __m512i kinds0 = _mm512_mask_permutexvar_epi8(pendingKinds, fromBlock, shiftIndex, tokenKinds);
        __m512i bytes0 = _mm512_mask_permutexvar_epi8(pendingBytes, fromBlock, shiftIndex, tokenBytes);
        __m512i gaps0 = _mm512_mask_permutexvar_epi8(pendingGaps, fromBlock, shiftIndex, gaps);
        uint32_t total = pending + count;
        assert(pending == 0 || (pending <= 32 && gap < kTabledRuns));
        if (total > 32) {
            const __m512i kinds1 = _mm512_maskz_permutexvar_epi8(~fromBlock, shiftIndex, tokenKinds);
            const __m512i bytes1 = _mm512_maskz_permutexvar_epi8(~fromBlock, shiftIndex, tokenBytes);
            const __m512i gaps1 = _mm512_maskz_permutexvar_epi8(~fromBlock, shiftIndex, gaps);
            // 32 tokens at a time while the token after them is known.
            putTokens32(local, kinds0, bytes0, gaps0);
            kinds0 = _mm512_alignr_epi64(kinds1, kinds0, 4);
            bytes0 = _mm512_alignr_epi64(bytes1, bytes0, 4);
            gaps0 = _mm512_alignr_epi64(gaps1, gaps0, 4);
            total -= 32;
            if (total > 32) {
                putTokens32(local, kinds0, bytes0, gaps0);
                kinds0 = _mm512_alignr_epi64(kinds1, kinds0, 4);
                bytes0 = _mm512_alignr_epi64(bytes1, bytes0, 4);
                gaps0 = _mm512_alignr_epi64(gaps1, gaps0, 4);
                total -= 32;
            }
        }
        assert(total <= 32);
        pendingKinds = kinds0;
        pendingBytes = bytes0;
        pendingGaps = gaps0;
        pending = total;
        lastToken = base + last;
        // The last token's run goes on; after a Recent or Literal, none.
        lastUnpredicted = static_cast<uint32_t>(unpredicted >> last & 1);
    }
    if (pending != 0) {
        putPending(local, pendingKinds, pendingBytes, pendingGaps, pending);
        runStart = lastToken + lastUnpredicted;
    }
    putRunLength(out, n - runStart, true);
    out.finish();
    writer = local;
    recent.literals = now;
}
ZV_AVX512_WARNINGS_END
#endif

// The fast row coder of the call's scan. Inline, so that it adds no frame.
inline void encodeRowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n,
                          RecentBytes& recent) {
    assert(writer.room >= method5FastRowRoom(n));
#if ZV_METHOD5_AVX512
    if (recent.scan == ModeScan::avx512) return encodeRowFastAvx512(writer, row, above, n, recent);
#endif
#if ZV_SIMD_X86_DISPATCH
    if (recent.scan == ModeScan::avx2 || recent.scan == ModeScan::avx512)
        return encodeRowFastAvx2(writer, row, above, n, recent);
#endif
    encodeRow<FastSink>(writer, row, above, n, recent, ChosenScan{recent.scan});
}

}  // namespace

void encodeMethod5RowExact(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                           RecentBytes& recent) {
    encodeRow<ExactSink>(writer, row, above, rowBytes, recent, ChosenScan{recent.scan});
}

void encodeMethod5RowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t rowBytes,
                          RecentBytes& recent) {
    encodeRowFast(writer, row, above, rowBytes, recent);
}

namespace {

RowCopier chooseCopier(const WorkAreaHeader& h) {
    if (h.mirrored != 0) {
        return h.bitsPerPixel == 1   ? RowCopier::mirrored1
               : h.bitsPerPixel == 4 ? RowCopier::mirrored4
                                     : RowCopier::mirrored8;
    }
    return (h.options & kInvertRows) != 0 ? RowCopier::inverted : RowCopier::forward;
}

}  // namespace

int32_t compressMethod5(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 1 && h.bitsPerPixel != 4 && h.bitsPerPixel != 8) return 0;
    const bool mirrored = h.mirrored != 0;
    const RowGeometry geometry = mirrored ? setMirroredRowGeometry(h) : setRowGeometry(h);
    const RowCopier copier = chooseCopier(h);
    const uint8_t* firstSource = mirrored ? mirroredRowStart(h) : h.firstRow;
    // The first three bytes seed the left predictors: shorter rows are refused.
    if (geometry.rowBytes <= 2) return 0;
    const uint64_t bufferBytes = uint64_t{geometry.rowBytes} + kRowBufferSlack;
    if (2 * bufferBytes > call.stateBytes) return 0;
    // Rows alternate between the two buffers, so the previous row stays
    // where it was extracted; the second buffer first holds the zero row
    // that stands above the first. Rows that need no change are read in place.
    uint8_t* const buffers[2] = {call.state, call.state + bufferBytes};
    std::memset(buffers[1], 0, geometry.rowBytes);
    const bool inPlace = copier == RowCopier::forward && copiesUnchanged(geometry);

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    RecentBytes recent;
    recent.reset(chooseModeScan(cpuFeaturesForWork(uint64_t{geometry.rowBytes} * h.height)));
    const uint64_t fastRoom = method5FastRowRoom(geometry.rowBytes);
    const uint8_t* above = buffers[1];
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = firstSource + h.rowStep * static_cast<ptrdiff_t>(y);
        if (!inPlace) {
            if (y + 1 < h.height) prefetchSourceRow(row + h.rowStep, geometry, mirrored);
            copyRowWith(copier, row, buffers[y & 1], geometry);
            row = buffers[y & 1];
        }
        // The row coder is entered directly, not through the exported row
        // functions, whose frames would add to the call's stack depth.
        if (writer.room >= fastRoom) {
            encodeRowFast(writer, row, above, geometry.rowBytes, recent);
        } else {
            encodeRow<ExactSink>(writer, row, above, geometry.rowBytes, recent, ChosenScan{recent.scan});
        }
        if (writer.room == 0) return 0;
        above = row;
    }
    writer.flushBits();  // room is at least 1 here
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
