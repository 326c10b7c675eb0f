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
