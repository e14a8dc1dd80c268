// What the x86 processor offers and the operating system has switched on,
// read once from CPUID and XGETBV. The engine chooses its kernels from it.
#pragma once

struct X86Features {
    bool sse2 = false;
    bool sse41 = false;
    bool sha = false;      // SHA extensions
    bool avx = false;      // and the operating system saves the YMM registers
    bool avx2 = false;     // and the operating system saves the YMM registers
    bool bmi1 = false;
    bool bmi2 = false;
    bool avx512vl = false;  // AVX-512 F and VL, and the operating system saves the ZMM and mask registers
};

// All false on processors other than x86.
const X86Features& ProcessorFeatures();
