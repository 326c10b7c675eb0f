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
// only. The encoder decides each position with a small state machine (see
// encodeRow): a stretch of bytes equal both to the bytes above and to their
// successors stays undecided ("pending") until the byte after it shows
// whether it belongs to a copy run or a repeat run.
//
// Capacity: bytes are dropped once room is 0, and the call fails if no room
// is left before a row's end-of-row byte, so the stream may fill the output
// exactly. While room is ample a literal group is stored eight bytes at
// once, which may leave scratch after the stream, never past the room.
//
// Work area after the header: two row buffers of rowBytes + 2, the current
// and the previous row, which swap after every row (rows that start and end
// on byte boundaries are read in place instead).
#include "raster/method4.h"

#include <algorithm>
#include <cstring>

#include "core/encoders.h"
#include "core/byte_scan.h"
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

// A group from its literals packed in a word (count <= 8 of them, lane 0
// first): while the output has room for the largest group, the flag byte
// and all eight lanes go out in two stores, with no loop and no test per
// byte; the lanes after the group are overwritten by the commands that
// follow, inside the room.
inline constexpr uint32_t kGroupStoreBytes = 9;  // the flag byte and one 8-byte store

inline void writeGroupFast(CommandWriter& out, uint8_t flags, uint64_t literals, uint32_t count) {
    if (out.room < kGroupStoreBytes) {
        out.put(flags);
        for (uint32_t i = 0; i < count; ++i) out.put(static_cast<uint8_t>(literals >> 8 * i));
        return;
    }
    out.cursor[0] = flags;
    storeLittle64(out.cursor + 1, literals);
    out.cursor += 1 + count;
    out.room -= 1 + count;
}

// For each flag byte of a group (7 bits), which of the group's eight
// positions each literal comes from: lane i of `lanes` holds 8 x the
// position of literal i (position 0, the group's first byte, is always
// literal 0; lanes past the literals repeat position 0), and `count` the
// number of literals.
struct GroupShuffles {
    uint64_t lanes[128];
    uint8_t count[128];
};
constexpr GroupShuffles buildGroupShuffles() {
    GroupShuffles t{};
    for (uint32_t flags = 0; flags < 128; ++flags) {
        uint32_t taken = 1;
        for (uint32_t k = 1; k <= 7; ++k) {
            if (flags >> (k - 1) & 1) t.lanes[flags] |= uint64_t{8 * k} << 8 * taken++;
        }
        t.count[flags] = static_cast<uint8_t>(taken);
    }
    return t;
}
constexpr GroupShuffles kGroupShuffles = buildGroupShuffles();

// Positions from `start` on that are still undecided: equal to the byte
// above and to the next byte (the last position has no next byte).
uint32_t pendingStretch(const uint8_t* row, const uint8_t* above, uint32_t start, uint32_t n) {
    uint32_t i = start;
    // Most stretches end within their first word: look there first.
    if (i + 9 <= n) {
        const uint64_t w = loadLittle64(row + i);
        const uint64_t d = (w ^ loadLittle64(above + i)) | (w ^ loadLittle64(row + i + 1));
        if (d != 0) return firstNonzeroByte(d);
        i += 8;
    }
    for (; i + 33 <= n; i += 32) {  // four words per step while nothing stops
        uint64_t d = 0;
        for (uint32_t k = 0; k < 32; k += 8) {
            const uint64_t w = loadLittle64(row + i + k);
            d |= (w ^ loadLittle64(above + i + k)) | (w ^ loadLittle64(row + i + k + 1));
        }
        if (d != 0) break;
    }
    for (; i + 9 <= n; i += 8) {
        const uint64_t w = loadLittle64(row + i);
        const uint64_t d = (w ^ loadLittle64(above + i)) | (w ^ loadLittle64(row + i + 1));
        if (d != 0) return i - start + firstNonzeroByte(d);
    }
    while (i + 1 < n && row[i] == above[i] && row[i] == row[i + 1]) ++i;
    return i - start;
}

template <bool kFast>
void encodeRow(CommandWriter& writer, const uint8_t* row, const uint8_t* above, uint32_t n) {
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
                if constexpr (kFast) {
                    const uint32_t more = pendingStretch(row, above, j + 1, n);
                    count += more;
                    j += more;
                }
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
            if constexpr (kFast) {
                // The whole group at once: its seven positions after b (fewer
                // at the row's end), each a literal unless equal to the byte
                // above, gathered without a branch per position.
                const uint32_t positions = std::min<uint32_t>(7, n - j - 1);
                uint32_t flags;
                uint64_t word;  // the group's eight positions, b in lane 0
                if (positions == 7) {
                    // Flags straight from a word compare with the row above.
                    word = loadLittle64(row + j);
                    const uint32_t same = above != nullptr ? byteFlagsToBits(zeroByteFlags(word ^ loadLittle64(above + j))) : 0;
                    flags = ~same >> 1 & 0x7F;
                } else {
                    word = 0;
                    flags = 0;
                    for (uint32_t k = 0; k <= positions; ++k) {
                        word |= uint64_t{row[j + k]} << 8 * k;
                        if (k > 0 && (above == nullptr || above[j + k] != row[j + k])) flags |= 1u << (k - 1);
                    }
                }
                // The literals packed into a word by the flags' shuffle:
                // eight independent lane moves, no chain through a count.
                const uint64_t shuffle = kGroupShuffles.lanes[flags];
                uint64_t literals = 0;
                for (uint32_t k = 0; k < 8; ++k) literals |= (word >> (shuffle >> 8 * k & 0x38) & 0xFF) << 8 * k;
                const uint32_t taken = kGroupShuffles.count[flags];
                writeGroupFast(out, static_cast<uint8_t>(flags), literals, taken);
                j += positions;
                continue;
            }
            groupBytes[0] = b;
            groupCount = 1;
            groupFlags = 0;
            groupBit = 1;
            continue;
        }
        ++count;
        if constexpr (kFast) {
            // Take the rest of the run at once: bytes equal to the bytes
            // above for a copy run, bytes equal to their successor for a
            // repeat run (which a byte joins only with a successor, so
            // j + 2 <= n).
            const uint32_t more = cls == kCopy ? matchingPrefix(row + j + 1, above + j + 1, n - j - 1)
                                               : matchingPrefix(row + j + 1, row + j + 2, n - j - 2);
            count += more;
            j += more;
        }
    }
    // A copy run still counted is covered by the end-of-row byte; a repeat
    // run cannot be open, as the last position never repeats.
    if (groupCount > 0) writeGroup(out, groupFlags, groupBytes, groupCount);
    writer = out;
}

}  // namespace

void encodeMethod4RowPlain(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes) {
    encodeRow<false>(out, row, above, rowBytes);
}

void encodeMethod4RowFast(CommandWriter& out, const uint8_t* row, const uint8_t* above, uint32_t rowBytes) {
    encodeRow<true>(out, row, above, rowBytes);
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

    CommandWriter out{h.output, h.outputSize};
    const uint8_t* above = nullptr;  // the first row has none
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = rowAddress(h, y);
        if (!inPlace) {
            if (y + 1 < h.height) prefetchSourceRow(rowAddress(h, y + 1), geometry, false);
            copyRow(row, buffers[y & 1], geometry);
            row = buffers[y & 1];
        }
        encodeMethod4RowFast(out, row, above, geometry.rowBytes);
        if (out.room == 0) return 0;
        out.put(kEndOfRow);
        above = row;
    }
    return static_cast<int32_t>(h.outputSize - out.room);
}

}  // namespace zv
