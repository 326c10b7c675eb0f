/*
 * Run-length codes a byte stream: bytes go out as they are, and two equal bytes in a row are
 * followed by a count of further repeats, so 7 7 7 7 becomes 7 7 2. put and putBytes share
 * runLength and previousByte, so a run may span calls. The last run's count stays pending until
 * finish.
 */
#include "api/byte_run_encoder.h"

#include <algorithm>

#include "raster/byte_scan.h"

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
        // A bare pair still needs its count: 7 7 9 gives 7 7 0 9.
        if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
        runLength = 1;
    }
    // From the third equal byte on, only runLength grows.
    if (runLength <= 2 && !write(b)) return false;
    previousByte = b;
    return true;
}

bool ByteRunEncoder::putBytes(const uint8_t* p, uint32_t n) {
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
                // runLength is between 2 and kMaxRun - 1 here, so take is at least 1 and the loop
                // advances.
                const uint32_t take = std::min<uint32_t>(equal, static_cast<uint32_t>(kMaxRun - runLength));
                runLength += static_cast<int32_t>(take);
                equal -= take;
            }
        }
    }
    return true;
}

bool ByteRunEncoder::finish() {
    if (runLength >= 2 && !write(static_cast<uint8_t>(runLength - 2))) return false;
    // With 0, the next byte opens a new run even if it equals previousByte.
    runLength = 0;
    return true;
}

}  // namespace zv
