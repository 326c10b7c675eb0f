#include "stream_decoder.h"

#include "decode/byte_run_decoder.h"
#include "decode/method10_decoder.h"
#include "decode/method11_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method21_decoder.h"
#include "decode/method22_decoder.h"
#include "decode/method4_decoder.h"
#include "decode/method5_decoder.h"
#include "methods.h"
#include "zvrpak.h"

namespace zvtool {

size_t decodedRowBytes(const StreamShape& s) {
    return s.bitsPerPixel >= 24 ? size_t{s.width} * 3 : (size_t{s.width} * s.bitsPerPixel + 7) / 8;
}

std::string decodeStream(const StreamShape& s, const uint8_t* stream, size_t size, std::vector<uint8_t>& rows) {
    namespace d = zv::decode;
    const bool rgbOrder = s.options == kRgbOrderOption;
    d::DecodeResult result;
    switch (s.method) {
        case 3: result = d::decodeByteRuns(stream, size, s.width, s.height); break;
        case 4: result = d::decodeMethod4(stream, size, s.width, s.height); break;
        case 5: result = d::decodeMethod5(stream, size, s.width, s.height, s.bitsPerPixel); break;
        case 10: result = d::decodeMethod10(stream, size, s.width, s.height); break;
        case 11: result = d::decodeMethod11(stream, size, s.width, s.height, s.variant); break;
        case 20: result = d::decodeMethod20(stream, size, s.width, s.height, s.options); break;
        case 21: result = d::decodeMethod21(stream, size, s.width, s.height, rgbOrder); break;
        case 22: result = d::decodeMethod22(stream, size, s.width, s.height, rgbOrder, s.variant); break;
        case 240: {
            // The stream's first line is the rectangle's top row; the
            // expander puts a stream's first line at the bottom, so the
            // rows are laid out bottom-up to come out top row first.
            const size_t pitch = decodedRowBytes(s);
            rows.assign(pitch * s.height, 0);
            const int32_t ok = ZVExpandBitsRLE(0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height),
                                               static_cast<int32_t>(s.width), static_cast<int32_t>(s.height),
                                               s.bitsPerPixel == 8 ? ZV_BI_RLE8 : ZV_BI_RLE4, stream,
                                               static_cast<uint32_t>(size), rows.data() + pitch * (s.height - 1),
                                               -static_cast<int32_t>(pitch));
            if (size == 0 || ok != 1) return "truncated or malformed stream";
            if (s.bitsPerPixel == 4 && s.width % 2)
                for (uint32_t y = 0; y < s.height; ++y) rows[y * pitch + pitch - 1] &= 0xF0;
            return "";
        }
        default: return "unknown method";
    }
    if (!result.ok()) return d::describe(result.error);
    if (result.consumed != size)
        return std::to_string(size - result.consumed) + " bytes after the end of the stream";
    rows = std::move(result.data);
    return "";
}

}  // namespace zvtool
