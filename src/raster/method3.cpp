// Not built yet: the method answers 0 (no output) until its encoder lands.
#include "api/encoders.h"

namespace zv {

int32_t compressMethod3(const EncoderCall&) { return 0; }

}  // namespace zv
