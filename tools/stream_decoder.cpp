/*
 * Makes a single ZVDecodeImage call for one stream and folds its status and consumed byte count
 * into one string, empty on success.
 */
#include "stream_decoder.h"

#include "methods.h"
#include "zvrpak.h"
#include "zvrpak_decode.h"

namespace zvtool {

std::string decodeStream(const StreamShape& s, const uint8_t* stream, size_t size, uint8_t* output, size_t pitch) {
    // Method 5 does not invert the rows it reads mirrored, so such a stream
    // is not inverted back either.
    const uint32_t options = s.method == 5 && s.mirrored ? s.options & ~kInvertOption : s.options;
    const uint32_t type = ZV_COMPRESSION_TYPE(s.method, s.variant);
    // Rounded up to whole bytes, in 64 bits so the product cannot wrap: 10 pixels at 1 bit give 2.
    const size_t rowBytes = static_cast<size_t>((uint64_t{s.width} * s.bitsPerPixel + 7) / 8);
    ZVDecodeInfo info{};
    const ZVDecodeStatus status = ZVDecodeImage(type, s.width, s.height, s.bitsPerPixel, options, stream, size, output,
                                                pitch * (s.height - 1) + rowBytes, pitch, &info);
    switch (status) {
        case ZV_DECODE_OK: break;
        case ZV_DECODE_MALFORMED:
            return std::string(ZVDecodeStatusText(status)) + " at byte " + std::to_string(info.errorOffset);
        default: return ZVDecodeStatusText(status);
    }
    // A stream that decodes but leaves bytes over is still reported: size 103 with 100 consumed
    // gives "3 bytes after the end of the stream".
    if (info.consumed != size) return std::to_string(size - info.consumed) + " bytes after the end of the stream";
    return "";
}

}  // namespace zvtool
