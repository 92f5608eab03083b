// Brings the fast maths into an AVX2 kernel's own namespace, so that it is compiled for AVX2 there
// (FastMath.h says why). Included inside the kernel's namespace; no include guard.
using fastmath::Float4;
using fastmath::Int4;
using fastmath::Float8;
using fastmath::Int8;
using fastmath::IntFor;
#include "FastMathFunctions.h"
