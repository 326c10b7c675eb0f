// The processor check against the compiler runtime's own: a feature wrongly
// reported faults on the first wide instruction, one wrongly missed only
// slows the coders down, and neither shows in the output bytes.
#include <gtest/gtest.h>

#include "core/cpu_features.h"

namespace zv {
namespace {

TEST(CpuFeatures, AgreesWithTheCompilerRuntime) {
#if ZV_SIMD_X86_DISPATCH
    __builtin_cpu_init();
    const CpuFeatures f = detectCpuFeatures();
    EXPECT_EQ(f.ssse3, __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(f.sse41, __builtin_cpu_supports("sse4.1") != 0);
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    EXPECT_EQ(f.avx2, avx2);
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("pclmul");
    EXPECT_EQ(f.avx512, avx512);
#else
    const CpuFeatures f = detectCpuFeatures();
    EXPECT_FALSE(f.ssse3 || f.sse41 || f.avx2 || f.avx512);
#endif
}

TEST(CpuFeatures, SmallWorkTakesTheBaseline) {
    const CpuFeatures f = cpuFeaturesForWork(kCpuCheckMinBytes - 1);
    EXPECT_FALSE(f.ssse3 || f.sse41 || f.avx2 || f.avx512);
}

}  // namespace
}  // namespace zv
