// ZVCompressGlyph: a 1-bit glyph bitmap through the byte-run code.
//
// The glyph is `height` rows of (width + 7) / 8 bytes each, stored back to
// back with no padding, so its bytes form one sequence and a run goes on
// from the end of one row into the next. Every byte is coded as it stands,
// including the bits after `width` in the last byte of a row.
#include <algorithm>
#include <cstdint>

#include "core/byte_run_encoder.h"
#include "zvrpak.h"

extern "C" ZV_API int32_t ZV_CALL ZVCompressGlyph(uint32_t width, uint32_t height, const void* glyphBits,
                                                  void* output, uint32_t outputSize) {
    // Row length and total in 64 bits: (width + 7) / 8 must not wrap for the
    // widest rows.
    const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
    uint64_t remaining = rowBytes * height;
    if (remaining == 0 || glyphBits == nullptr || output == nullptr) return 0;

    // The result is a signed 32-bit count, so a stream longer than INT32_MAX
    // bytes cannot be reported: such an output simply runs out of room.
    zv::ByteRunEncoder encoder;
    encoder.start(static_cast<uint8_t*>(output), std::min<uint32_t>(outputSize, INT32_MAX));
    const auto* bytes = static_cast<const uint8_t*>(glyphBits);
    constexpr uint64_t kChunk = uint64_t{1} << 30;
    while (remaining > 0) {
        const auto n = static_cast<uint32_t>(std::min(remaining, kChunk));
        if (!encoder.putBytes(bytes, n)) return 0;
        bytes += n;
        remaining -= n;
    }
    if (!encoder.finish()) return 0;
    return static_cast<int32_t>(encoder.cursor - static_cast<uint8_t*>(output));
}
