#pragma once

// Inner loops have a baseline kernel (SSE2 on x86-64) and, where the build allows it, a second copy
// compiled for AVX2 (between QUARRICK_BEGIN_AVX2 and QUARRICK_END_AVX2, inside an anonymous
// namespace, with every helper forced inline) that a stage picks in prepare when the CPU has it.
// Windows builds leave the wide kernels out: mingw-w64's GCC does not realign the stack for 32-byte
// spills. Clang builds (the sanitizer and fuzzing builds) leave them out too: clang refuses eight-
// lane arguments to helpers defined outside the region even when they are inlined. No FMA:
// contracting a * b + c would change results in the feedback loops.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(_WIN32) && ! defined(QUARRICK_NO_AVX2)
 #define QUARRICK_AVX2_KERNELS 1
 #define QUARRICK_BEGIN_AVX2 _Pragma ("GCC push_options") _Pragma ("GCC target (\"avx2\")")
 #define QUARRICK_END_AVX2 _Pragma ("GCC pop_options")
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
