// The oversampler's filters for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
QUARRICK_HALF_BAND_KERNELS (simd::Baseline)
} // namespace quarrick::kernels
