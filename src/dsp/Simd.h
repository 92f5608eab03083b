#pragma once

// Inner loops have a baseline kernel (SSE2 on x86-64) and, where the build allows it, a second copy
// compiled for AVX2 and FMA (between #pragma GCC target push/pop, inside an anonymous namespace, with
// every helper forced inline) that a stage picks in prepare when the CPU has them. Windows builds
// leave the wide kernels out: mingw-w64's GCC does not realign the stack for 32-byte spills.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(_WIN32) && ! defined(QUARRICK_NO_AVX2)
 #define QUARRICK_AVX2_KERNELS 1
#else
 #define QUARRICK_AVX2_KERNELS 0
#endif

namespace quarrick::simd
{
/** True when stages should take their AVX2 kernels: the build has them, the CPU runs them and they
    are not switched off (by setWideKernelsAllowed or the QUARRICK_NO_AVX2 environment variable). */
bool useAvx2() noexcept;

/** For tests and comparisons with other builds: false makes stages prepared afterwards use their
    baseline kernels. */
void setWideKernelsAllowed (bool allowed) noexcept;
} // namespace quarrick::simd
