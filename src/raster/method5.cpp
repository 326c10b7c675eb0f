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

#include "api/encoders.h"
#include "raster/byte_scan.h"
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

// Fast sink: a copy of the writer held in registers for one row (the row
// pointers are byte pointers, so the compiler would otherwise reload the
// writer after every store), storing eight bytes after every put, with no
// branch. Fewer than 8 bits stay pending and every put is at most 32 bits,
// so the accumulator never holds more than 39.
struct FastSink {
    BitWriter w;
    void put(uint32_t bits, uint32_t length) {
        w.putFast(bits, length);
        w.storeFast();
    }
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
        const uint64_t w = loadWord(row + i);
        uint64_t keep = zeroByteFlags(w ^ loadWord(row + i - k)) & ~zeroByteFlags(w ^ loadWord(above + i));
        if (k >= 2) keep &= ~zeroByteFlags(w ^ loadWord(row + i - 1));
        if (k == 3) keep &= ~zeroByteFlags(w ^ loadWord(row + i - 2));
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

// The fast coder: the same decisions, made with less work per byte. The
// predictor tests form one bit mask, the recent literals are found through
// a table from byte value to index (rebuilt for each row from the 16
// values), and the rest of a run is taken a word at a time once its second
// byte is seen.
void encodeMethod5RowFast(BitWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n,
                          RecentBytes& recent) {
    constexpr uint8_t kAbsent = 16;
    FastSink out{writer};
    uint8_t values[16];
    std::memcpy(values, recent.values, sizeof values);
    uint32_t next = recent.next;
    // Built at the row's first byte that needs it: rows that are all runs
    // never do.
    uint8_t indexOf[256];
    bool indexReady = false;

    const uint8_t fill = rowFill(row);
    uint8_t left1 = fill, left2 = fill, left3 = fill;
    RunMode mode = kNone;
    uint32_t count = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t b = row[j];
        const unsigned hits = unsigned{b == above[j]} | unsigned{b == left1} << 1 | unsigned{b == left2} << 2 |
                              unsigned{b == left3} << 3;
        left3 = left2;
        left2 = left1;
        left1 = b;
        if (hits == 0) {
            // The run before this byte ends; its length code (none for a
            // count of 0) and the byte's code go out in one put.
            uint32_t bits = 0, length = 0;
            if (count >= 8) {
                putLongRunLength(out, count, false);
            } else {
                bits = kRunCodes[count];
                length = kRunCodeLengths[count];
            }
            mode = kNone;
            count = 0;
            if (!indexReady) {
                std::memset(indexOf, kAbsent, sizeof indexOf);
                for (uint8_t i = 0; i < 16; ++i) indexOf[values[i]] = i;
                indexReady = true;
            }
            const uint8_t index = indexOf[b];
            if (index != kAbsent) {
                out.put(bits | (kRecentCode | uint32_t{index} << 2) << length, length + 6);
            } else {
                out.put(bits | (kLiteralCode | uint32_t{b} << 2) << length, length + 10);
                indexOf[values[next]] = kAbsent;
                values[next] = b;
                indexOf[b] = static_cast<uint8_t>(next);
                next = (next + 1) & 15;
            }
            continue;
        }
        const auto m = static_cast<RunMode>(std::countr_zero(hits) + 1);
        if (m != mode) {
            uint32_t bits = 0, length = 0;
            if (count >= 8) {
                putLongRunLength(out, count, false);
            } else {
                bits = kRunCodes[count];
                length = kRunCodeLengths[count];
            }
            out.put(bits | kModeCodes[m].bits << length, length + kModeCodes[m].length);
            mode = m;
            count = 1;
            continue;
        }
        // The run's second byte or later: take every byte that goes on with it.
        const uint32_t more = runContinuation(mode, row, above, j + 1, n);
        count += 1 + more;
        if (more > 0) {
            j += more;
            left1 = row[j];
            left2 = row[j - 1];
            left3 = row[j - 2];  // j >= 2: the run's first two bytes lie before it
        }
    }
    if (count > 0) putRunLength(out, count, true);
    out.w.storeFast();
    writer = out.w;
    std::memcpy(recent.values, values, sizeof values);
    recent.next = next;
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

    // The count is returned as a signed 32-bit number.
    const uint32_t capacity = std::min<uint32_t>(h.outputSize, INT32_MAX);
    BitWriter writer;
    writer.start(h.output, capacity);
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
    return static_cast<int32_t>(capacity - writer.room);
}

}  // namespace zv
