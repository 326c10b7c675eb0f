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
#include "raster/method5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "core/encoders.h"
#include "core/byte_scan.h"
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

// Exact sink: every code through putBits.
struct ExactSink {
    BitWriter& writer;
    void put(uint32_t bits, uint32_t length) { writer.putBits(bits, length); }
};

template <class Sink>
inline void putLongRunLength(Sink& out, uint32_t n, bool rowEnd) {
    out.put(kLongRunCode, kLongRunCodeLength);
    if (rowEnd && n > kLongestEndRun) {
        out.put(0, kGroupBits);
        return;
    }
    uint32_t fullGroups = n / kFullGroup;
    for (; fullGroups >= 4; fullGroups -= 4) out.put((1u << 28) - 1, 28);
    const uint32_t ones = fullGroups * kGroupBits;
    out.put(((1u << ones) - 1) | (n % kFullGroup) << ones, ones + kGroupBits);
}

template <class Sink>
inline void putRunLength(Sink& out, uint32_t n, bool rowEnd) {
    if (n < 8) {
        out.put(kRunCodes[n], kRunCodeLengths[n]);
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

// The plain coder: one byte per step, in the order the format decides it.
void encodeMethod5RowExact(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n,
                           RecentBytes& recent) {
    ExactSink out{writer};
    recent.codesValid = false;  // the values change without the fast coder's codes
    const uint8_t fill = rowFill(row);
    uint8_t left1 = fill, left2 = fill, left3 = fill;
    RunMode mode = kNone;
    uint32_t count = 0;  // bytes in the current run; any length a row allows
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t b = row[j];
        const RunMode m = b == above[j] ? kAbove : b == left1 ? kLeft1 : b == left2 ? kLeft2 : b == left3 ? kLeft3 : kNone;
        if (m == kNone) {
            if (count > 0) putRunLength(out, count, false);
            mode = kNone;
            count = 0;
            int index = -1;
            for (int i = 0; i < 16 && index < 0; ++i)
                if (recent.values[i] == b) index = i;
            if (index >= 0) {
                out.put(kRecentCode | static_cast<uint32_t>(index) << 2, 6);
            } else {
                out.put(kLiteralCode | uint32_t{b} << 2, 10);
                recent.values[recent.next] = b;
                recent.next = (recent.next + 1) & 15;
            }
        } else if (m == mode) {
            ++count;
        } else {
            if (count > 0) putRunLength(out, count, false);
            out.put(kModeCodes[m].bits, kModeCodes[m].length);
            mode = m;
            count = 1;
        }
        left3 = left2;
        left2 = left1;
        left1 = b;
    }
    if (count > 0) putRunLength(out, count, true);
}

namespace {

// Fused codes of the fast coder: bits 0..9 the code, bits 10..13 its length.
constexpr uint32_t kCodeBits = 0x3FF;
constexpr uint32_t kLengthShift = 10;
constexpr uint32_t fused(uint32_t bits, uint32_t length) { return bits | length << kLengthShift; }
constexpr uint32_t fusedLength(uint32_t code) { return code >> kLengthShift & 15; }
constexpr uint32_t literalCode(uint32_t b) { return fused(kLiteralCode | b << 2, 10); }
constexpr uint32_t recentCode(uint32_t index) { return fused(kRecentCode | index << 2, 6); }
// Of the codes in RecentBytes::codeOf only a literal's has bit 3 of its length set.
constexpr uint32_t kLiteralFlagShift = kLengthShift + 3;
static_assert((10 >> 3 & 1) == 1 && (6 >> 3 & 1) == 0);

// The run coder as a table. A state is the current run's mode and its
// length so far, capped at 8 (8: a long run, whose length the coder counts
// itself); kNone has only length 0. The entry for a state and the next
// byte's mode gives the codes the byte causes, except its Recent or Literal
// code, which the coder appends: the length code of the run it ends (none
// for a long run, flagged instead, whose code the coder writes first), then
// its mode's code, or nothing when it goes on with the run.
//
//   bits 0..13   fused code
//   bit 14       the run goes on with this byte
//   bit 15       the byte ends a run of 8 or more
//   bits 24..31  next state, premultiplied by 5 (the index of its row)
constexpr uint32_t kGoesOn = 1u << 14;
constexpr uint32_t kEndsLongRun = 1u << 15;
constexpr uint32_t kStateShift = 24;
constexpr uint32_t kLengthsPerMode = 9;  // 0..8
constexpr uint32_t kStates = 5 * kLengthsPerMode;

constexpr uint32_t stateIndex(uint32_t mode, uint32_t length) { return (mode * kLengthsPerMode + length) * 5; }
constexpr uint32_t modeOfState(uint32_t state) { return state / (5 * kLengthsPerMode); }

struct Transitions {
    uint32_t entry[kStates * 5];
};

constexpr Transitions buildTransitions() {
    Transitions t{};
    for (uint32_t mode = 0; mode < 5; ++mode) {
        for (uint32_t length = 0; length < kLengthsPerMode; ++length) {
            for (uint32_t m = 0; m < 5; ++m) {
                uint32_t e = 0;
                if (m != kNone && m == mode) {
                    e = kGoesOn | stateIndex(mode, length < 8 ? length + 1 : 8) << kStateShift;
                } else {
                    uint32_t bits = 0, bitLength = 0;
                    if (length == 8) {
                        e |= kEndsLongRun;
                    } else {
                        bits = kRunCodes[length];
                        bitLength = kRunCodeLengths[length];
                    }
                    bits |= kModeCodes[m].bits << bitLength;
                    bitLength += kModeCodes[m].length;
                    e |= fused(bits, bitLength) | stateIndex(m, m == kNone ? 0 : 1) << kStateShift;
                }
                t.entry[stateIndex(mode, length) + m] = e;
            }
        }
    }
    return t;
}
constexpr Transitions kTransitions = buildTransitions();
static_assert(stateIndex(4, 8) < 256, "a state index fits its 8 bits");

// The current code of every byte value outside a predictor
// (RecentBytes::codeOf): Recent with its index when it is among the recent
// literals, else Literal. Entry 256 is 0, no code: the lookup of a byte that
// matches a predictor, so that the coder needs no branch on it. Entry 257
// and slot 16 of the values are scratch: a byte that is not a new literal
// stores there in place of the real entries, so the update needs no branch
// either.
constexpr uint32_t kNoCode = 256;
constexpr uint32_t kScratchCode = 257;

void buildCodes(uint32_t* codeOf, const uint8_t* values) {
    for (uint32_t v = 0; v < 256; ++v) codeOf[v] = literalCode(v);
    for (uint32_t i = 0; i < 16; ++i) codeOf[values[i]] = recentCode(i);
}

// The modes of the eight bytes at row[j] (j >= 3), one per byte of the
// result (kNone .. kLeft3), the first predictor that matches winning; the
// first byte's mode in the low byte.
inline uint64_t modesOfWord(const uint8_t* row, const uint8_t* above, uint32_t j) {
    const uint64_t w = loadLittle64(row + j);
    const uint64_t a = zeroByteFlags(w ^ loadLittle64(above + j));
    const uint64_t l1 = zeroByteFlags(w ^ loadLittle64(row + j - 1)) & ~a;
    const uint64_t l2 = zeroByteFlags(w ^ loadLittle64(row + j - 2)) & ~(a | l1);
    const uint64_t l3 = zeroByteFlags(w ^ loadLittle64(row + j - 3)) & ~(a | l1 | l2);
    // Flags sit in bit 7 of their byte; at most one of the four is set.
    return (a >> 7) * kAbove | (l1 >> 7) * kLeft1 | (l2 >> 7) * kLeft2 | (l3 >> 7) * kLeft3;
}

// The same for the `count` (<= 8) bytes at row[j] when the word form does
// not apply: near the row's start, where the row fill stands left of byte
// 0, and at its end.
uint64_t modesOfBytes(const uint8_t* row, const uint8_t* above, uint32_t j, uint32_t count, uint8_t fill) {
    uint64_t modes = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = j + k;
        const uint8_t b = row[i];
        const uint8_t left1 = i >= 1 ? row[i - 1] : fill, left2 = i >= 2 ? row[i - 2] : fill,
                      left3 = i >= 3 ? row[i - 3] : fill;
        const uint64_t m = b == above[i] ? kAbove : b == left1 ? kLeft1 : b == left2 ? kLeft2 : b == left3 ? kLeft3 : kNone;
        modes |= m << 8 * k;
    }
    return modes;
}

// The bit writer of the fast coder, a local copy kept in registers (the
// output is a byte pointer, through which the compiler would otherwise
// reload a writer in memory after every store). A put stores eight bytes
// without a test, as BitWriter::storeFast does; every put is at most 32 bits
// and fewer than 8 stay pending, so the accumulator never overflows.
struct FastBits {
    uint8_t* cursor;
    uint64_t accumulator;
    uint32_t bitCount;

    void put(uint32_t bits, uint32_t length) {
        accumulator |= uint64_t{bits} << bitCount;
        bitCount += length;
        storeLittle64(cursor, accumulator);
        cursor += bitCount >> 3;
        accumulator >>= bitCount & ~7u;
        bitCount &= 7;
    }
};

}  // namespace

// The fast coder: the same decisions, made eight bytes at a time. The
// modes of eight bytes come from word compares with their four predictors;
// a word that goes on with the current run is skipped with the rest of the
// run a word at a time. Every other byte takes the same steps, with no
// branch on its kind: one transition (kTransitions) gives the codes it
// causes, the recent-code table its Recent or Literal code, all go out in
// one put, and the recent literals are updated (see buildCodes).
void encodeMethod5RowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n,
                          RecentBytes& recent) {
    FastBits out{writer.cursor, writer.accumulator, writer.bitCount};
    uint32_t state = stateIndex(kNone, 0);
    const uint8_t* runStart = row;  // first byte of the current run
    // The codes are built at the first byte that needs them: rows of runs
    // never do, and rows after that keep them.
    uint32_t* const codeOf = recent.codeOf;
    codeOf[kNoCode] = 0;
    bool codesReady = recent.codesValid;
    uint8_t values[17];  // the recent literals, and a scratch slot
    std::memcpy(values, recent.values, 16);
    uint32_t next = recent.next;
    uint32_t oldest = values[next];  // the value the next literal evicts
    const uint8_t fill = rowFill(row);

    uint32_t j = 0;
    while (j < n) {
        // The modes of the next eight bytes (fewer at the row's end).
        uint32_t chunk = 8;
        uint64_t modes;
        if (j >= 3 && j + 8 <= n) {
            modes = modesOfWord(row, above, j);
            const uint32_t mode = modeOfState(state);
            if (mode != kNone && modes == kEveryByte * mode) {
                j += runContinuation(static_cast<RunMode>(mode), row, above, j, n);  // >= 8
                state = stateIndex(mode, 8);
                continue;
            }
        } else {
            // The first three bytes, then the word form from byte 3 on.
            chunk = std::min<uint32_t>(j < 3 ? 3 - j : 8, n - j);
            modes = modesOfBytes(row, above, j, chunk, fill);
        }
        // A byte of mode kNone (0) here needs the recent codes.
        if (!codesReady && (zeroByteFlags(modes) & (~uint64_t{0} >> (64 - 8 * chunk))) != 0) {
            buildCodes(codeOf, values);
            codesReady = true;
        }
        const uint8_t* p = row + j;
        const uint8_t* const end = p + chunk;
        j += chunk;
        while (p != end) {
            const uint32_t b = *p;
            const uint32_t m = static_cast<uint32_t>(modes) & 0xFF;
            const uint32_t e = kTransitions.entry[state + m];
            if (e & (kGoesOn | kEndsLongRun)) {
                if (e & kGoesOn) {
                    // The run's second byte or later: every byte of this
                    // chunk that goes on with it at once. A run that reaches
                    // the chunk's end is taken on from there a word at a
                    // time, and the coder goes on with fresh modes after it.
                    const uint64_t other = modes ^ kEveryByte * m;
                    const auto left = static_cast<uint32_t>(end - p);
                    const uint32_t same = other == 0 ? 8 : static_cast<uint32_t>(std::countr_zero(other)) >> 3;
                    if (same < left) {
                        p += same;
                        modes >>= 8 * same;
                        state = stateIndex(m, std::min<uint32_t>(8, static_cast<uint32_t>(p - runStart)));
                        continue;
                    }
                    j += runContinuation(static_cast<RunMode>(m), row, above, j, n);
                    state = stateIndex(m, std::min<uint32_t>(8, static_cast<uint32_t>(row + j - runStart)));
                    break;
                }
                putLongRunLength(out, static_cast<uint32_t>(p - runStart), false);
            }
            state = e >> kStateShift;
            runStart = p;
            const uint32_t own = codeOf[m == kNone ? b : kNoCode];
            const uint32_t length = fusedLength(e);
            out.put((e & kCodeBits) | (own & kCodeBits) << length, length + fusedLength(own));
            // A new literal replaces the oldest value, which becomes a
            // literal again, and the next slot's value becomes the oldest;
            // any other byte writes the scratch entries instead. Masks
            // rather than conditions, so that the compiler does not make a
            // branch of them, which would mispredict on noise.
            const uint32_t literal = own >> kLiteralFlagShift & 1;
            const uint32_t literalMask = 0u - literal;
            const uint32_t following = values[(next + 1) & 15];
            codeOf[kScratchCode + ((oldest - kScratchCode) & literalMask)] = literalCode(oldest);
            codeOf[kScratchCode + ((b - kScratchCode) & literalMask)] = recentCode(next);
            values[16 + ((next - 16) & literalMask)] = static_cast<uint8_t>(b);
            oldest = (following & literalMask) | (oldest & ~literalMask);
            next = (next + literal) & 15;
            ++p;
            modes >>= 8;
        }
    }
    if (modeOfState(state) != kNone) {
        putRunLength(out, static_cast<uint32_t>(row + n - runStart), true);
    }
    writer.room -= static_cast<uint32_t>(out.cursor - writer.cursor);
    writer.cursor = out.cursor;
    writer.accumulator = out.accumulator;
    writer.bitCount = out.bitCount;
    std::memcpy(recent.values, values, 16);
    recent.next = next;
    recent.codesValid = codesReady;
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
    recent.reset();
    const uint64_t fastRoom = method5FastRowRoom(geometry.rowBytes);
    const uint8_t* above = buffers[1];
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = firstSource + h.rowStep * static_cast<ptrdiff_t>(y);
        if (!inPlace) {
            copyRowWith(copier, row, buffers[y & 1], geometry);
            row = buffers[y & 1];
        }
        if (writer.room >= fastRoom) {
            encodeMethod5RowFast(writer, row, above, geometry.rowBytes, recent);
        } else {
            encodeMethod5RowExact(writer, row, above, geometry.rowBytes, recent);
        }
        if (writer.room == 0) return 0;
        above = row;
    }
    writer.flushBits();  // room is at least 1 here
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv
