// The oversampler's filters for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
template void runHalfBandFilters<simd::Baseline, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&) noexcept;
template void runHalfBandFilters<simd::Baseline, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&) noexcept;
} // namespace quarrick::kernels
