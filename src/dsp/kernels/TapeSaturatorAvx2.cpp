// The tape loop's saturator for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "TapeSaturatorKernel.h"

template void quarrick::kernels::saturateTape<xsimd::avx2> (float*, float*, int, float, float) noexcept;
