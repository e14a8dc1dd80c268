// CPUID tells what the processor has; the vector registers wider than 128 bits
// may still be off in the operating system, which says so in XCR0 (read with
// XGETBV, itself only usable when CPUID reports OSXSAVE). A kernel whose
// registers the system does not save on a thread switch must never be chosen.

#include "digest/x86_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
std::uint64_t ReadXcr0() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t(high) << 32) | low;
}

X86Features Detect() {
    X86Features features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    features.sse2 = (edx & bit_SSE2) != 0;
    features.sse41 = (ecx & bit_SSE4_1) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    bool systemSavesYmm = false, systemSavesZmm = false;
    if ((ecx & bit_OSXSAVE) != 0) {
        const std::uint64_t xcr0 = ReadXcr0();
        systemSavesYmm = (xcr0 & 0x06) == 0x06;  // SSE and AVX state
        systemSavesZmm = (xcr0 & 0xE6) == 0xE6;  // and the mask, upper-ZMM and high-ZMM state
    }
    features.avx = avx && systemSavesYmm;
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 7) return features;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.sha = (ebx & bit_SHA) != 0;
    features.bmi1 = (ebx & bit_BMI) != 0;
    features.bmi2 = (ebx & bit_BMI2) != 0;
    features.avx2 = avx && systemSavesYmm && (ebx & bit_AVX2) != 0;
    features.avx512vl = features.avx2 && systemSavesZmm && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0;
    return features;
}
#else
X86Features Detect() { return X86Features(); }
#endif

}  // namespace

const X86Features& ProcessorFeatures() {
    static const X86Features features = Detect();
    return features;
}
