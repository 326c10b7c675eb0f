/*
 * Turns a decoder's error code into fixed English text, with a fallback for values outside the
 * enumeration.
 */
#include "decode/decode_result.h"

namespace zv::decode {

const char* describe(DecodeError error) {
    switch (error) {
        case DecodeError::none: return "ok";
        case DecodeError::invalidArgument: return "invalid argument";
        case DecodeError::truncated: return "truncated stream";
        case DecodeError::malformed: return "malformed stream";
    }
    return "unknown error";
}

}  // namespace zv::decode
