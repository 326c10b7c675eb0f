#include "core/byte_run_encoder.h"

#include <algorithm>

#include "core/byte_scan.h"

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

bool ByteRunEncoder::putBytesChecked(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (runLength == 0 || b != previousByte) {
            if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
            if (!write(b)) return false;
            previousByte = b;
            runLength = 1;
            ++i;
            continue;
        }
        // b continues the run; take every equal byte that follows at once.
        uint32_t equal = runPrefix(p + i, n - i, b);
        i += equal;
        while (equal > 0) {
            if (runLength == kMaxRun) {  // the run is full: count 255, and b opens the next
                if (!write(static_cast<uint8_t>(kMaxRun - 2)) || !write(b)) return false;
                runLength = 1;
                --equal;
            } else if (runLength == 1) {  // second byte of a run: the pair's literal
                if (!write(b)) return false;
                runLength = 2;
                --equal;
            } else {
                const uint32_t take = std::min<uint32_t>(equal, static_cast<uint32_t>(kMaxRun - runLength));
                runLength += static_cast<int32_t>(take);
                equal -= take;
            }
        }
    }
    return true;
}

bool ByteRunEncoder::putBytes(const uint8_t* p, uint32_t n) {
    // Unchecked writes are safe while the worst case fits: two input bytes
    // give at most three output bytes (b b 00), one count byte may be owed
    // from before, and a word store runs up to 8 bytes ahead.
    if (uint64_t{room} < (uint64_t{n} * 3 + 1) / 2 + 1 + 8) return putBytesChecked(p, n);

    // The state in locals: the output is a byte pointer, through which the
    // compiler would otherwise reload the members after every store.
    uint8_t* out = cursor;
    int32_t run = runLength;
    uint8_t previous = previousByte;
    uint32_t i = 0;
    while (i < n) {
        if (run > 0 && p[i] == previous) {
            // Most runs end within a word: one compare finds them.
            uint32_t equal;
            const uint64_t d = i + 8 <= n ? loadLittle64(p + i) ^ kEveryByte * previous : 0;
            equal = d != 0 ? firstNonzeroByte(d) : runPrefix(p + i, n - i, previous);
            i += equal;
            // The usual case straight through: the pair's second literal if
            // the run had one byte, and no cut at the longest run.
            if (run == 1) {
                *out++ = previous;
                run = 2;
                --equal;
            }
            if (equal <= static_cast<uint32_t>(kMaxRun - run)) {
                run += static_cast<int32_t>(equal);
                continue;
            }
            while (equal > 0) {
                if (run == kMaxRun) {
                    *out++ = static_cast<uint8_t>(kMaxRun - 2);
                    *out++ = previous;
                    run = 1;
                    --equal;
                } else if (run == 1) {
                    *out++ = previous;
                    run = 2;
                    --equal;
                } else {
                    const uint32_t take = std::min<uint32_t>(equal, static_cast<uint32_t>(kMaxRun - run));
                    run += static_cast<int32_t>(take);
                    equal -= take;
                }
            }
            continue;
        }
        // A new byte: the open run's count, then a stretch of literals, each
        // byte differing from the one before it, copied a word at a time.
        if (run >= 2) *out++ = static_cast<uint8_t>(run - 2);
        *out++ = p[i++];
        for (;;) {
            if (i + 8 > n) {
                while (i < n && p[i] != p[i - 1]) *out++ = p[i++];
                break;
            }
            const uint64_t w = loadLittle64(p + i);
            storeLittle64(out, w);
            const uint64_t repeats = zeroByteFlags(w ^ loadLittle64(p + i - 1));
            if (repeats != 0) {
                const uint32_t k = firstNonzeroByte(repeats);
                out += k;
                i += k;
                break;
            }
            out += 8;
            i += 8;
        }
        previous = p[i - 1];
        run = 1;
    }
    room -= static_cast<uint32_t>(out - cursor);
    cursor = out;
    runLength = run;
    previousByte = previous;
    return true;
}

bool ByteRunEncoder::finish() {
    if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
    runLength = 0;
    return true;
}

}  // namespace zv
