// The one switch between the SSE2 paths and the portable ones.
//
// Every module that has a vector path includes this header and tests
// ZV_SIMD_SSE2, never the compiler's own macros, so one definition (the
// ZV_NO_SIMD build option) forces the portable word-at-a-time code on any
// target. Both paths produce the same bytes; the tests hold them equal.
#pragma once

#if defined(__SSE2__) && !defined(ZV_NO_SIMD)
#define ZV_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define ZV_SIMD_SSE2 0
#endif

namespace zv {

// A hint that `p` is read soon (source rows that are copied, not read in
// place). Does nothing without SSE2.
inline void prefetchRead(const void* p) {
#if ZV_SIMD_SSE2
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

}  // namespace zv
