#pragma once

#include <cstdint>
#include "Simd.h"

// Four-lane vectors for the stages that run both channels side by side in one register (filters,
// the output pass), on the GCC/Clang vector extension: SSE2 on x86-64, NEON on arm64. The
// transcendental functions and the kernels compiled per instruction set are on xsimd batches
// (BatchMath.h, SimdBatch.h).
#define QUARRICK_VECTOR_INLINE QUARRICK_SIMD_INLINE

namespace quarrick::fastmath
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));

QUARRICK_VECTOR_INLINE Float4 broadcast (float x) noexcept { return Float4 { x, x, x, x }; }

/** Lanes of a where the mask is set, else lanes of b. */
QUARRICK_VECTOR_INLINE Float4 select (Int4 mask, Float4 a, Float4 b) noexcept
{
    return (Float4) ((mask & (Int4) a) | (~mask & (Int4) b));
}

QUARRICK_VECTOR_INLINE Float4 abs (Float4 x) noexcept { return (Float4) ((Int4) x & 0x7fffffff); }
QUARRICK_VECTOR_INLINE Float4 min (Float4 a, Float4 b) noexcept { return select (a < b, a, b); }
QUARRICK_VECTOR_INLINE Float4 max (Float4 a, Float4 b) noexcept { return select (a > b, a, b); }
} // namespace quarrick::fastmath
