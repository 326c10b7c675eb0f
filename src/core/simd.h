// The one switch between the SSE2 paths and the portable ones.
//
// Every module that has a vector path includes this header and tests
// ZV_SIMD_SSE2, never the compiler's own macros, so one definition (the
// ZV_NO_SIMD build option) forces the portable word-at-a-time code on any
// target. Both paths produce the same bytes; the tests hold them equal.
//
// AVX2 is never assumed at build time: where ZV_SIMD_AVX2 is 1, a module may
// build an AVX2 twin of a hot loop (functions marked ZV_TARGET_AVX2) and
// choose it once per call with cpuHasAvx2(), keeping the SSE2 path for
// processors without it.
#pragma once

#if defined(__SSE2__) && !defined(ZV_NO_SIMD)
#define ZV_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define ZV_SIMD_SSE2 0
#endif

// The AVX2 twins need the GNU target attribute (g++, clang, mingw-w64).
#if ZV_SIMD_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ZV_SIMD_AVX2 1
#define ZV_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#include <immintrin.h>
#else
#define ZV_SIMD_AVX2 0
#define ZV_TARGET_AVX2
#endif

namespace zv {

// Whether this processor (and its operating system) runs AVX2 code. Reads
// what the compiler's runtime found at load time: no state of ours.
inline bool cpuHasAvx2() {
#if ZV_SIMD_AVX2
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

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
