// The oversampler's filters for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
QUARRICK_HALF_BAND_KERNELS (xsimd::avx2)
} // namespace quarrick::kernels
