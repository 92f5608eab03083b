// The oversampler's filters for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
template void runHalfBandFilters<simd::Baseline, true, Ducking::none> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                       const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, true, Ducking::resting> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                          const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, true, Ducking::ramping> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                          const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, false, Ducking::none> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                        const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, false, Ducking::resting> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                           const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, false, Ducking::ramping> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                           const float*, DuckingDetector::Run*) noexcept;
} // namespace quarrick::kernels
