// Processor features read from CPUID agree with the compiler's own answer
// where the compiler knows the feature.
#include <gtest/gtest.h>

#include "tavu_sftposal.h"

namespace {

TEST(TavuOsalCpu, FeaturesAgreeWithTheCompiler) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    // g++ knows every feature (clang 14 knows neither "sha" nor "adx").
    __builtin_cpu_init();
    const struct {
        int feature;
        bool expected;
    } cases[] = {
        {TAVU_CPU_SSSE3, __builtin_cpu_supports("ssse3") != 0}, {TAVU_CPU_SSE41, __builtin_cpu_supports("sse4.1") != 0},
        {TAVU_CPU_AES, __builtin_cpu_supports("aes") != 0},     {TAVU_CPU_AVX2, __builtin_cpu_supports("avx2") != 0},
        {TAVU_CPU_BMI2, __builtin_cpu_supports("bmi2") != 0},   {TAVU_CPU_ADX, __builtin_cpu_supports("adx") != 0},
        {TAVU_CPU_SHA, __builtin_cpu_supports("sha") != 0},     {TAVU_CPU_PCLMUL, __builtin_cpu_supports("pclmul") != 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.expected ? 1 : 0, tavu_sftp_cpu_has(c.feature)) << c.feature;
#else
    GTEST_SKIP() << "the comparison needs g++ on x86";
#endif
}

TEST(TavuOsalCpu, UnknownFeaturesAreAbsent) {
    for (int f : {0, -1, 9, 1000}) EXPECT_EQ(0, tavu_sftp_cpu_has(f)) << f;
}

} // namespace
