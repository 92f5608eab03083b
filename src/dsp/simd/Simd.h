#pragma once

// Inner loops are written once against xsimd batches (SimdBatch.h) and compiled once per
// instruction set, each kernel file with its own flags (cmake/SimdKernels.cmake): the SSE2 baseline
// always, AVX2 where the build has it (QUARRICK_AVX2_KERNELS). A stage picks its kernel in prepare.
#ifndef QUARRICK_AVX2_KERNELS
 #define QUARRICK_AVX2_KERNELS 0
#endif

// Forced inlining, for the batch helpers whose speed depends on it.
#if defined(_MSC_VER)
 #define QUARRICK_SIMD_INLINE __forceinline
#else
 #define QUARRICK_SIMD_INLINE inline __attribute__ ((always_inline))
#endif

namespace quarrick::simd
{
/** True when the build has the AVX2 kernel files. */
constexpr bool avx2KernelsBuilt = QUARRICK_AVX2_KERNELS != 0;

/** True when stages should take their AVX2 kernels: the build has them, the CPU runs them and they
    are not switched off (by setWideKernelsAllowed or the QUARRICK_NO_AVX2 environment variable). */
bool useAvx2() noexcept;

/** For tests and comparisons with other builds: false makes stages prepared afterwards use their
    baseline kernels. */
void setWideKernelsAllowed (bool allowed) noexcept;
} // namespace quarrick::simd
