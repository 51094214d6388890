// Processor features of the OS layer, from the CPUID instruction.
#include "tavu_sftposal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Answers whether the processor has a given feature. The first query runs CPUID and keeps the
// flags in a function-local static; later queries only read them. Flags start false, so a feature
// whose CPUID leaf is unavailable counts as absent, and on other processors the answer is 0
// throughout.
struct Features {
    bool ssse3 = false, sse41 = false, aes = false, avx2 = false, bmi2 = false, adx = false, sha = false,
         pclmul = false;
};

// The OS must save the vector registers across thread switches (XCR0 bits 1
// and 2) before the 256-bit instructions may be used.
bool osSavesYmm(unsigned ecx1) {
    // Without OSXSAVE the xgetbv instruction below raises an invalid-opcode fault, so this test
    // must come first.
    if ((ecx1 & bit_OSXSAVE) == 0) return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    // Both bits are needed: 0x7 masks to 0x6 and passes, 0x3 masks to 0x2 and fails.
    return (lo & 0x6u) == 0x6u;
}

Features readFeatures() {
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 1) return f;
    __cpuid(1, a, b, c, d);
    // Kept aside because the leaf 7 query overwrites c, while the AVX2 test still needs these
    // bits.
    const unsigned ecx1 = c;
    f.ssse3 = (ecx1 & bit_SSSE3) != 0;
    f.sse41 = (ecx1 & bit_SSE4_1) != 0;
    f.aes = (ecx1 & bit_AES) != 0;
    f.pclmul = (ecx1 & bit_PCLMUL) != 0;
    // Flags already read from leaf 1 stay valid here.
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & bit_AVX2) != 0 && (ecx1 & bit_AVX) != 0 && osSavesYmm(ecx1);
    f.bmi2 = (b & bit_BMI2) != 0;
    f.adx = (b & bit_ADX) != 0;
    f.sha = (b & bit_SHA) != 0;
    return f;
}

const Features &features() {
    static const Features f = readFeatures();
    return f;
}
#endif

} // namespace

extern "C" {

int tavu_sftp_cpu_has(int feature) {
#if defined(__x86_64__) || defined(__i386__)
    const Features &f = features();
    switch (feature) {
    case TAVU_CPU_SSSE3: return f.ssse3;
    case TAVU_CPU_SSE41: return f.sse41;
    case TAVU_CPU_AES: return f.aes;
    case TAVU_CPU_AVX2: return f.avx2;
    case TAVU_CPU_BMI2: return f.bmi2;
    case TAVU_CPU_ADX: return f.adx;
    case TAVU_CPU_SHA: return f.sha;
    case TAVU_CPU_PCLMUL: return f.pclmul;
    default: return 0;
    }
#else
    (void)feature;
    return 0;
#endif
}

} // extern "C"
