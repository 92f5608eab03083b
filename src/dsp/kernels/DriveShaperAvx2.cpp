// The drive's waveshaper for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "DriveShaperKernel.h"

template void quarrick::kernels::shapeDrive<xsimd::avx2> (float*, int, const quarrick::DriveShaper&) noexcept;
