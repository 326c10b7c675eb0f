// What the processor running this call can do beyond the build's baseline.
//
// A module with an AVX2 (or SSSE3) path asks at most once per call and
// passes the answer down; nothing is cached, since the library keeps no
// writable global state. On bare hardware the check costs a few hundred
// cycles, but under virtualisation each CPUID traps to the hypervisor, so
// the coders ask only for work large enough to repay it
// (cpuFeaturesForWork). Where the build has no x86 vector
// paths (ZV_NO_SIMD, or another architecture) every feature reads false, so
// the portable code runs.
//
// Code for a wider instruction set than the build's lives in functions
// marked with ZV_TARGET_AVX2 / ZV_TARGET_SSSE3 / ZV_TARGET_AVX512 and is
// entered only when the matching feature is true.
#pragma once

#include <cstdint>

#include "core/simd.h"

#if ZV_SIMD_SSE2 && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZV_SIMD_X86_DISPATCH 1
#include <cpuid.h>
#define ZV_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define ZV_TARGET_SSSE3 __attribute__((target("ssse3")))
#define ZV_TARGET_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,pclmul,avx2,bmi,bmi2,popcnt")))
#else
#define ZV_SIMD_X86_DISPATCH 0
#define ZV_TARGET_AVX2
#define ZV_TARGET_SSSE3
#define ZV_TARGET_AVX512
#endif

// Around AVX-512 code: GCC 12's intrinsics pass an undefined vector as the
// unused merge source (of masked permutes, for one), which
// -Wmaybe-uninitialized reports wherever they are inlined, and
// -Wuninitialized where one is inlined twice or at -O1 (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#define ZV_AVX512_WARNINGS_BEGIN                                                            \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define ZV_AVX512_WARNINGS_END _Pragma("GCC diagnostic pop")
#else
#define ZV_AVX512_WARNINGS_BEGIN
#define ZV_AVX512_WARNINGS_END
#endif

namespace zv {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;  // with BMI1, BMI2 and POPCNT, and the OS saving the YMM state
    // AVX-512 F, BW, VL, VBMI and VBMI2 (byte permutes and byte compress)
    // and PCLMULQDQ (carry-less multiply), with everything avx2 means and
    // the OS saving the ZMM and mask state.
    bool avx512 = false;
};

// Two CPUID instructions, leaves 1 and 7, and no query of the highest leaf:
// leaf 1 exists on every processor with SSE2 (the build's baseline), and
// leaf 7 is asked for only when leaf 1 reports the OS using XSAVE, which
// a processor enumerates in leaf 13, so its basic leaves reach past 7.
inline CpuFeatures detectCpuFeatures() {
    CpuFeatures f;
#if ZV_SIMD_X86_DISPATCH
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.sse41 = (c & bit_SSE4_1) != 0;
    const bool popcnt = (c & bit_POPCNT) != 0;
    const bool pclmul = (c & bit_PCLMUL) != 0;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return f;
    unsigned osState = 0, hi = 0;  // XCR0: which register state the OS saves
    __asm__ volatile("xgetbv" : "=a"(osState), "=d"(hi) : "c"(0));
    const bool osSavesYmm = (osState & 0x6) == 0x6;     // XMM and YMM state
    const bool osSavesZmm = (osState & 0xE6) == 0xE6;   // and opmask, ZMM 0-15 upper halves, ZMM 16-31
    if (!osSavesYmm || !popcnt) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    constexpr unsigned kAvx512Ebx = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
    constexpr unsigned kAvx512Ecx = (1u << 1) | (1u << 6);                 // VBMI, VBMI2
    f.avx512 = f.avx2 && pclmul && osSavesZmm && (b & kAvx512Ebx) == kAvx512Ebx && (c & kAvx512Ecx) == kAvx512Ecx;
#endif
    return f;
}

// Source bytes below which a call does not check the processor: under
// virtualisation every CPUID instruction traps to the hypervisor (about
// 7 us each on the machine the benchmarks ran on), more
// than a small rectangle takes to code. Such a call takes the baseline
// paths, which write the same bytes.
inline constexpr uint64_t kCpuCheckMinBytes = 256 * 1024;

inline CpuFeatures cpuFeaturesForWork(uint64_t sourceBytes) {
    return sourceBytes < kCpuCheckMinBytes ? CpuFeatures{} : detectCpuFeatures();
}

}  // namespace zv
