#pragma once

#include <cmath>
#include <cstdint>

// Branch-free tanh, exp and sin/cos on four or eight floats at once, within a few float ulps of the
// standard functions (tests/dsp/FastMathTests.cpp measures the bounds). Built on the GCC/Clang vector
// extension: four lanes map to SSE2 on x86-64 and NEON on arm64; eight lanes are one AVX register in
// a kernel compiled for AVX2, two SSE2 registers elsewhere. Everything is forced inline, so that an
// AVX2 kernel never calls a baseline copy (or the other way round). The functions are in
// FastMathFunctions.h, which an AVX2 kernel includes again inside its own namespace (through
// FastMathInKernel.h): a template defined outside the AVX2 region has its eight-lane operations
// split into SSE2 halves before it is inlined, and keeps that slow form inside the kernel.
#define QUARRICK_VECTOR_INLINE inline __attribute__ ((always_inline))

// Eight-lane vectors in baseline code are split into SSE2 pairs; only inlined code passes them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarrick::fastmath
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef std::int32_t Int8 __attribute__ ((vector_size (32)));

template <typename V> struct IntVector;
template <> struct IntVector<Float4> { using type = Int4; };
template <> struct IntVector<Float8> { using type = Int8; };
template <typename V> using IntFor = typename IntVector<V>::type;

#include "FastMathFunctions.h"
} // namespace quarrick::fastmath
