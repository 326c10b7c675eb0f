/*
 * Turns a rectangle of a bitmap into compressed bytes. Methods 3, 4 and 5 take their rows from
 * extractRows, while method 20 reads sample bytes straight from the bitmap. Output goes through
 * ByteOutput, with BitOutput on top of it for methods 5 and 20. These two drop what doesn't fit
 * without reporting it, so each coder has to test the remaining room itself before it calls
 * succeed. Where such a test stands decides which output sizes fail, so moving one changes
 * results.
 */
#include "lossless_reference.h"

#include <array>
#include <random>

namespace zv::reference {
namespace {

// ---------------------------------------------------------------- outputs

// A byte output of fixed capacity: a byte is stored while room is left and
// dropped once it is not (and so is every byte after it).
struct ByteOutput {
    std::vector<uint8_t> buffer;
    uint32_t position = 0;
    uint32_t room = 0;

    explicit ByteOutput(uint32_t capacity) : buffer(capacity), room(capacity) {}

    void put(uint8_t byte) {
        if (room == 0) return;
        buffer[position] = byte;
        ++position;
        --room;
    }
};

// A bit output over a ByteOutput, one bit at a time, least significant bit of
// each value first; a byte goes to the output as soon as it has 8 bits.
struct BitOutput {
    ByteOutput* bytes;
    uint32_t pending = 0;
    unsigned pendingBits = 0;

    // Bit k of `value` goes above the bits already pending: put(1, 2) followed by put(3, 3) leaves
    // 1 + 3 * 4 = 0x0D.
    void put(uint32_t value, unsigned length) {
        for (unsigned k = 0; k < length; ++k) {
            pending |= ((value >> k) & 1u) << pendingBits;
            ++pendingBits;
            if (pendingBits == 8) {
                bytes->put(static_cast<uint8_t>(pending));
                pending = 0;
                pendingBits = 0;
            }
        }
    }
    void flush() {
        if (pendingBits > 0) bytes->put(static_cast<uint8_t>(pending));
        pending = 0;
        pendingBits = 0;
    }
};

Encoded succeed(const ByteOutput& out, uint32_t length) {
    Encoded e;
    e.result = static_cast<int32_t>(length);
    e.bytes.assign(out.buffer.begin(), out.buffer.begin() + length);
    return e;
}

Encoded fail() { return Encoded{}; }

// ---------------------------------------------------------------- byte runs

// The byte-run coder, fed one byte at a time. A byte that does not fit makes
// the whole call fail, so `failed` sticks.
struct ByteRunCoder {
    ByteOutput out;
    int runLength = 0;
    bool havePrevious = false;
    uint8_t previous = 0;
    bool failed = false;

    explicit ByteRunCoder(uint32_t capacity) : out(capacity) {}

    void write(uint8_t byte) {
        if (failed) return;
        if (out.room == 0) {
            failed = true;
            return;
        }
        out.put(byte);
    }
    // The first two equal bytes go out as they are, and such a pair is followed by a count byte
    // holding the run length less 2. Five times A gives A A 3, a lone pair gives A A 0, and a
    // single A just A. The count is written when the run ends, either here or in finish.
    void feed(uint8_t b) {
        if (havePrevious && b == previous) {
            // 255 is the largest count, for a run of 257. One more equal byte closes that run and
            // starts a new one, so 258 times A gives A A 255 A.
            if (runLength == 257) {
                write(255);
                runLength = 1;
            } else {
                ++runLength;
            }
        } else {
            if (runLength >= 2) write(static_cast<uint8_t>(runLength - 2));
            runLength = 1;
        }
        if (runLength == 1 || runLength == 2) write(b);
        previous = b;
        havePrevious = true;
    }
    Encoded finish() {
        if (runLength >= 2) write(static_cast<uint8_t>(runLength - 2));
        if (failed) return fail();
        return succeed(out, out.position);
    }
};

}  // namespace

// ---------------------------------------------------------------- bitmaps

Bitmap makeBitmap(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t seed) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bitsPerPixel = bitsPerPixel;
    // Worked out in 64 bits so that width * bitsPerPixel can't wrap. Five pixels of 24 bits take
    // 15 bytes and get a pitch of 16.
    b.pitch = static_cast<uint32_t>(((uint64_t{width} * bitsPerPixel + 7) / 8 + 3) / 4 * 4);
    b.bytes.resize(size_t{b.pitch} * height);
    std::mt19937 rng(seed);
    // The padding is random too, so a coder that lets it through shows up in a comparison.
    for (uint8_t& v : b.bytes) v = static_cast<uint8_t>(rng());
    return b;
}

uint32_t pixel(const Bitmap& bitmap, uint32_t x, uint32_t y) {
    const uint8_t* row = bitmap.row(y);
    uint32_t value = 0;
    for (uint32_t t = 0; t < bitmap.bitsPerPixel; ++t) {
        const uint64_t k = uint64_t{x} * bitmap.bitsPerPixel + t;
        value = (value << 1) | ((row[k / 8] >> (7 - k % 8)) & 1u);
    }
    return value;
}

void setPixel(Bitmap& bitmap, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t* row = bitmap.row(y);
    const uint32_t d = bitmap.bitsPerPixel;
    for (uint32_t t = 0; t < d; ++t) {
        const uint64_t k = uint64_t{x} * d + t;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (k % 8));
        if ((value >> (d - 1 - t)) & 1u)
            row[k / 8] = static_cast<uint8_t>(row[k / 8] | mask);
        else
            row[k / 8] = static_cast<uint8_t>(row[k / 8] & ~mask);
    }
}

// ---------------------------------------------------------------- rows

std::vector<std::vector<uint8_t>> extractRows(const Job& job, bool mirrored, bool inverted) {
    const uint32_t d = job.bitmap->bitsPerPixel;
    const uint32_t rowBytes = static_cast<uint32_t>((uint64_t{job.width} * d + 7) / 8);
    const uint32_t pixelMask = (1u << d) - 1;
    std::vector<std::vector<uint8_t>> rows(job.height, std::vector<uint8_t>(rowBytes, 0));
    for (uint32_t r = 0; r < job.height; ++r) {
        for (uint32_t p = 0; p < job.width; ++p) {
            const uint32_t source = mirrored ? job.width - 1 - p : p;
            uint32_t value = pixel(*job.bitmap, job.x + source, job.y + r);
            if (inverted) value = ~value & pixelMask;
            for (uint32_t t = 0; t < d; ++t) {
                const uint64_t k = uint64_t{p} * d + t;
                if ((value >> (d - 1 - t)) & 1u) rows[r][k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
            }
        }
    }
    return rows;
}

// ---------------------------------------------------------------- byte runs

Encoded byteRuns(const std::vector<uint8_t>& bytes, uint32_t outputSize) {
    ByteRunCoder coder(outputSize);
    for (uint8_t b : bytes) coder.feed(b);
    return coder.finish();
}

Encoded glyph(uint32_t width, uint32_t height, const std::vector<uint8_t>& glyphBits, uint32_t outputSize) {
    if (width == 0 || height == 0) return fail();
    // The rows go in as one sequence, so a run may cross from one row into the next. `glyphBits`
    // must hold at least this many bytes: a 10 by 3 glyph needs 3 * 2 = 6.
    const size_t count = size_t{height} * ((width + 7) / 8);
    return byteRuns(std::vector<uint8_t>(glyphBits.begin(), glyphBits.begin() + count), outputSize);
}

// ---------------------------------------------------------------- method 3

Encoded method3(const Job& job) {
    if (job.bitmap->bitsPerPixel != 1) return fail();
    // One coder serves all rows, so here too runs carry on across row ends.
    ByteRunCoder coder(job.outputSize);
    for (const auto& row : extractRows(job, false, false))
        for (uint8_t b : row) coder.feed(b);
    return coder.finish();
}

// ---------------------------------------------------------------- method 4

namespace {

enum class RunKind { none, copy, repeat };

constexpr uint8_t kCopyCommand = 0x80;
constexpr uint8_t kRepeatCommand = 0xC0;
// The same byte as a copy command of length 0. The copies method4 writes cover at least one byte,
// so the two can't be confused.
constexpr uint8_t kEndOfRow = 0x80;

// Below 0x80, `command` is itself the flag byte of a group, and `count` literal bytes follow.
// Otherwise lengths up to 62 share the command byte, and from 63 on the rest follows in extension
// bytes, where 255 means that more comes. A copy of 63 gives 0xBF 0x00, one of 318 gives 0xBF 0xFF
// 0x00.
void writeMethod4Command(ByteOutput& out, uint8_t command, int count, uint8_t repeated, const uint8_t* groupBytes) {
    if (command < 0x80) {
        out.put(command);
        for (int k = 0; k < count; ++k) out.put(groupBytes[k]);
        return;
    }
    // For a repeat, `count` leaves out the run's last byte, the one whose successor differs.
    const int n = command == kCopyCommand ? count : count + 1;
    if (n < 63) {
        out.put(static_cast<uint8_t>(command + n));
    } else {
        out.put(static_cast<uint8_t>(command + 63));
        int extension = n - 63;
        while (extension >= 255) {
            out.put(0xFF);
            extension -= 255;
        }
        out.put(static_cast<uint8_t>(extension));
    }
    if (command == kRepeatCommand) out.put(repeated);
}

}  // namespace

// Codes each row as copies of the row above, repeats of one byte, and groups of up to eight bytes
// with flags. runKind and runCount hold the open run until a byte of another kind arrives. Row 0
// has nothing above it and so no copies. A copy still open at the end of a row is not written: a
// row equal to the one above becomes just the end marker.
Encoded method4(const Job& job) {
    if (job.bitmap->bitsPerPixel != 1) return fail();
    const auto rows = extractRows(job, false, false);
    ByteOutput out(job.outputSize);
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<uint8_t>& row = rows[r];
        const size_t rowBytes = row.size();
        RunKind runKind = RunKind::none;
        int runCount = 0;
        bool pendingCopy = false;
        uint8_t groupBytes[8] = {};
        int groupCount = 0;
        uint8_t groupFlags = 0;
        uint8_t groupBit = 0;
        for (size_t j = 0; j < rowBytes; ++j) {
            const uint8_t b = row[j];
            const bool sameAsAbove = r > 0 && b == rows[r - 1][j];
            const bool repeats = j + 1 < rowBytes && b == row[j + 1];
            // An open group takes the next seven bytes whatever they are. Each gets a flag bit,
            // set when the byte is sent and clear when it equals the one above. If only the third
            // byte of the group differs, the flags are 2 and two bytes follow, the first and the
            // third.
            if (groupCount > 0) {
                if (!sameAsAbove) {
                    groupBytes[groupCount] = b;
                    ++groupCount;
                    groupFlags = static_cast<uint8_t>(groupFlags | groupBit);
                }
                groupBit = static_cast<uint8_t>(groupBit * 2);
                if (groupBit == 0x80) {
                    writeMethod4Command(out, groupFlags, groupCount, 0, groupBytes);
                    groupCount = 0;
                }
                continue;
            }
            RunKind cls;
            if (runKind == RunKind::copy && sameAsAbove) {
                cls = RunKind::copy;
            } else if (repeats) {
                // A copy and a repeat both fit this byte, so the choice waits while the count goes
                // on. A later byte always settles it, since the last byte of a row has no
                // successor to equal.
                if (runKind != RunKind::repeat && sameAsAbove) {
                    pendingCopy = true;
                    ++runCount;
                    continue;
                }
                cls = RunKind::repeat;
            } else {
                cls = sameAsAbove ? RunKind::copy : RunKind::none;
            }
            bool wroteRepeat = false;
            if (pendingCopy) {
                pendingCopy = false;
                // Neither kind goes on, so the waiting bytes become a copy and this byte opens a
                // group. Otherwise runCount passes into the new run unchanged.
                if (cls == RunKind::none) {
                    writeMethod4Command(out, kCopyCommand, runCount, 0, nullptr);
                    runCount = 0;
                }
            } else if (runKind != RunKind::none && runKind != cls) {
                writeMethod4Command(out, runKind == RunKind::copy ? kCopyCommand : kRepeatCommand, runCount, b,
                                    nullptr);
                runCount = 0;
                wroteRepeat = runKind == RunKind::repeat;
            }
            // The repeat command already covers this closing byte, so it must not be coded again.
            if (wroteRepeat) {
                runKind = RunKind::none;
                continue;
            }
            runKind = cls;
            if (cls == RunKind::none) {
                groupBytes[0] = b;
                groupCount = 1;
                groupFlags = 0;
                groupBit = 1;
            } else {
                ++runCount;
            }
        }
        if (groupCount > 0) writeMethod4Command(out, groupFlags, groupCount, 0, groupBytes);
        // A dropped byte leaves the room at 0 for good, so this one test finds an overflow
        // anywhere in the row. The end marker itself may take the last byte.
        if (out.room == 0) return fail();
        out.put(kEndOfRow);
    }
    return succeed(out, job.outputSize - out.room);
}

// ---------------------------------------------------------------- method 5

namespace {

enum class Mode { none, above, left1, left2, left3 };

void putModeCode(BitOutput& bits, Mode mode) {
    switch (mode) {
        case Mode::above: bits.put(1, 2); break;
        case Mode::left1: bits.put(3, 3); break;
        case Mode::left2: bits.put(7, 4); break;
        case Mode::left3: bits.put(15, 4); break;
        case Mode::none: break;
    }
}

// Lengths 1 to 7 have codes of their own, sent lowest bit first: 3 goes out as 1100 and 4 as 1101.
// Longer ones follow the prefix 1110 in fields of 7 bits, where 127 means that another field
// comes: 300 gives 127, 127, 46, and 127 gives 127, 0.
void putRunLength(BitOutput& bits, int64_t n, bool endOfRow) {
    static constexpr uint32_t kValues[8] = {0, 0, 1, 3, 11, 15, 31, 63};
    static constexpr unsigned kLengths[8] = {0, 1, 2, 4, 4, 5, 6, 6};
    if (n <= 7) {
        bits.put(kValues[n], kLengths[n]);
        return;
    }
    bits.put(7, 4);
    // A long run that reaches the end of the row is sent as a zero field. A counted run can't
    // begin with one, because its first field is 8 to 127.
    if (endOfRow && n > 126) {
        bits.put(0, 7);
        return;
    }
    for (int64_t k = 0; k < n / 127; ++k) bits.put(127, 7);
    bits.put(static_cast<uint32_t>(n % 127), 7);
}

}  // namespace

Encoded method5(const Job& job) {
    const uint32_t d = job.bitmap->bitsPerPixel;
    if (d != 1 && d != 4 && d != 8) return fail();
    const uint32_t rowBytes = static_cast<uint32_t>((uint64_t{job.width} * d + 7) / 8);
    // The search for `fill` reads row[0] to row[2], so a row needs three bytes.
    if (rowBytes <= 2) return fail();
    const bool inverted = !job.mirrored && (job.options & 0x8000u) != 0;
    const auto rows = extractRows(job, job.mirrored, inverted);

    ByteOutput out(job.outputSize);
    BitOutput bits{&out};
    std::vector<uint8_t> previous(rowBytes, 0);
    uint8_t recent[16];
    for (int i = 0; i < 16; ++i) recent[i] = static_cast<uint8_t>(i);
    int recentNext = 0;

    for (const std::vector<uint8_t>& row : rows) {
        // Picks a value that differs from the first three bytes of the row, so that left
        // neighbours which don't exist yet can't match. For a row starting 5, 6, 7 the search goes
        // 6, 7, 8.
        uint8_t fill = static_cast<uint8_t>(row[0] + 1);
        while (fill == row[1] || fill == row[2]) fill = static_cast<uint8_t>(fill + 1);
        uint8_t left1 = fill, left2 = fill, left3 = fill;
        Mode runMode = Mode::none;
        int64_t runCount = 0;
        for (uint32_t j = 0; j < rowBytes; ++j) {
            const uint8_t b = row[j];
            Mode mode = Mode::none;
            if (b == previous[j])
                mode = Mode::above;
            else if (b == left1)
                mode = Mode::left1;
            else if (b == left2)
                mode = Mode::left2;
            else if (b == left3)
                mode = Mode::left3;

            // Neighbouring bytes with the same mode share one mode code, and the length follows
            // once the run is over. A byte that no mode predicts goes out as 00 and a 4-bit index
            // into `recent`, or as 01 and its 8 bits.
            if (mode != Mode::none) {
                if (mode == runMode) {
                    ++runCount;
                } else {
                    if (runCount > 0) putRunLength(bits, runCount, false);
                    putModeCode(bits, mode);
                    runMode = mode;
                    runCount = 1;
                }
            } else {
                if (runCount > 0) putRunLength(bits, runCount, false);
                runMode = Mode::none;
                runCount = 0;
                int found = -1;
                for (int i = 0; i < 16 && found < 0; ++i)
                    if (recent[i] == b) found = i;
                if (found >= 0) {
                    bits.put(0, 2);
                    bits.put(static_cast<uint32_t>(found), 4);
                } else {
                    bits.put(2, 2);
                    bits.put(b, 8);
                    // Only misses enter the table, each over the oldest entry, so its 16 values
                    // stay distinct. The table carries over from row to row.
                    recent[recentNext] = b;
                    recentNext = (recentNext + 1) % 16;
                }
            }
            left3 = left2;
            left2 = left1;
            left1 = b;
        }
        if (runCount > 0) putRunLength(bits, runCount, true);
        // A full output and one that dropped bytes look the same here, so a row must leave at
        // least one byte free even if everything fitted.
        if (out.room == 0) return fail();
        previous = row;
    }
    if (bits.pendingBits > 0) {
        if (out.room == 0) return fail();
        bits.flush();
    }
    return succeed(out, job.outputSize - out.room);
}

// ---------------------------------------------------------------- method 20

namespace {

struct Code {
    uint32_t value = 0;  // first bit to send in bit 0
    unsigned length = 0;
};

// The canonical code of method 20, symbols in the order 0, +1, -1, +2, ...
std::array<Code, 256> method20Codes() {
    static constexpr unsigned kCounts[13] = {0, 0, 1, 2, 2, 4, 4, 7, 9, 14, 17, 24, 172};
    std::array<Code, 256> table{};
    uint32_t code = 0;
    unsigned i = 0;
    for (unsigned length = 1; length <= 12; ++length) {
        // The first codes are 00 for 0, 010 for +1 and 011 for -1, which is symbol 255. They are
        // stored reversed because BitOutput sends bit 0 first: 011 becomes 6.
        code *= 2;
        for (unsigned c = 0; c < kCounts[length]; ++c) {
            const unsigned k = (i + 1) / 2;
            const unsigned symbol = i == 0 ? 0 : (i % 2 == 1 ? k : 256 - k);
            uint32_t reversed = 0;
            for (unsigned bit = 0; bit < length; ++bit)
                if ((code >> bit) & 1u) reversed |= 1u << (length - 1 - bit);
            table[symbol] = Code{reversed, length};
            ++code;
            ++i;
        }
    }
    return table;
}

void putBigEndian(std::vector<uint8_t>& buffer, uint32_t at, uint32_t value, unsigned bytes) {
    for (unsigned k = 0; k < bytes; ++k) buffer[at + k] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
}

}  // namespace

// Codes bands of up to four rows, each band as three records, one per sample byte of the pixel. A
// record is a 10-byte header followed by coded prediction errors, or by the raw samples if those
// are shorter. The header is filled in last, when length and kind are known.
Encoded method20(const Job& job, RecordStats* stats) {
    const uint32_t bpp = job.bitmap->bitsPerPixel;
    if (bpp != 24 && bpp != 32) return fail();
    const uint32_t pixelBytes = bpp / 8;
    // With options 1 the first and third records swap the plane numbers in their tags; the order
    // of the records stays.
    const uint8_t planeOrder[3] = {static_cast<uint8_t>(job.options == 1 ? 2 : 0), 1,
                                   static_cast<uint8_t>(job.options == 1 ? 0 : 2)};
    const std::array<Code, 256> codes = method20Codes();

    // Byte i of pixel p of band row r, in reading order.
    auto sample = [&](uint32_t r, uint32_t p, unsigned i) -> uint32_t {
        const uint32_t column = job.mirrored ? job.width - 1 - p : p;
        return job.bitmap->row(job.y + r)[size_t{job.x + column} * pixelBytes + i];
    };

    ByteOutput out(job.outputSize);
    for (uint32_t bandTop = 0; bandTop < job.height; bandTop += 4) {
        const uint32_t rows = job.height - bandTop < 4 ? job.height - bandTop : 4;
        const uint32_t rawRecordSize = rows * job.width + 10;
        for (unsigned i = 0; i < 3; ++i) {
            if (out.room <= 10) return fail();
            const uint32_t recordAt = out.position;
            const uint32_t roomBefore = out.room;
            out.position += 10;
            out.room -= 10;
            BitOutput bits{&out};
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t p = 0; p < job.width; ++p) {
                    const uint32_t value = sample(bandTop + r, p, i);
                    const uint32_t left = p == 0 ? 0 : sample(bandTop + r, p - 1, i);
                    uint32_t predictor;
                    // The top row of a band uses only the left sample, so no band depends on the
                    // one before it. Elsewhere, left 100 and above 103 predict 101, and a sample
                    // of 104 is sent as symbol 3. Differences wrap, so -1 is symbol 255.
                    if (r == 0)
                        predictor = left;
                    else
                        predictor = (left + sample(bandTop + r - 1, p, i)) / 2;
                    const Code& code = codes[(value - predictor) & 0xFF];
                    bits.put(code.value, code.length);
                }
            }
            bits.flush();
            // Includes the header. When the room runs out, `used` stops at roomBefore, and a
            // cut-off record may still be taken as coded below. The room test before the next
            // record, or the one after the last band, then fails the call.
            const uint32_t used = roomBefore - out.room;
            uint32_t tag;
            uint32_t recordLength;
            if (used <= rawRecordSize) {
                tag = planeOrder[i] + 32u;
                recordLength = used;
                if (stats) {
                    ++stats->coded;
                    if (used == rawRecordSize) ++stats->tied;
                }
            } else {
                if (roomBefore < rawRecordSize) return fail();
                tag = planeOrder[i];
                recordLength = rawRecordSize;
                // The raw samples overwrite the coded attempt, and position and room are then set
                // as if it had never been made. Leftovers past the end are overwritten later or
                // cut off by succeed.
                uint32_t at = recordAt + 10;
                for (uint32_t r = 0; r < rows; ++r)
                    for (uint32_t p = 0; p < job.width; ++p) out.buffer[at++] = static_cast<uint8_t>(sample(bandTop + r, p, i));
                out.position = recordAt + rawRecordSize;
                out.room = roomBefore - rawRecordSize;
                if (stats) ++stats->raw;
            }
            putBigEndian(out.buffer, recordAt, recordLength, 4);
            putBigEndian(out.buffer, recordAt + 4, job.width & 0xFFFF, 2);
            putBigEndian(out.buffer, recordAt + 6, rows, 2);
            putBigEndian(out.buffer, recordAt + 8, tag, 2);
        }
    }
    if (out.room == 0) return fail();
    return succeed(out, job.outputSize - out.room);
}

}  // namespace zv::reference
