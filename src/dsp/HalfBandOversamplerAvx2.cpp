// The oversampler's filters for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
template void runHalfBandFilters<xsimd::avx2, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&) noexcept;
template void runHalfBandFilters<xsimd::avx2, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&) noexcept;
} // namespace quarrick::kernels
