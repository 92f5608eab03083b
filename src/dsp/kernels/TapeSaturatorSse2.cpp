// The tape loop's saturator for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "TapeSaturatorKernel.h"

template void quarrick::kernels::saturateTape<quarrick::simd::Baseline> (float*, float*, int, float, float) noexcept;
