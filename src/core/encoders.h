// The encoder of every method. Each is called by the dispatch with the
// call's header and method state and returns the bytes written, or 0.
#pragma once

#include <cstdint>

#include "core/work_area.h"

namespace zv {

int32_t compressMethod3(const EncoderCall& call);
int32_t compressMethod4(const EncoderCall& call);
int32_t compressMethod5(const EncoderCall& call);
int32_t compressMethod10(const EncoderCall& call);
int32_t compressMethod11(const EncoderCall& call);
int32_t compressMethod20(const EncoderCall& call);
int32_t compressMethod21(const EncoderCall& call);
int32_t compressMethod22(const EncoderCall& call);
int32_t compressMethod240Rle4(const EncoderCall& call);
int32_t compressMethod240Rle8(const EncoderCall& call);

}  // namespace zv
