// The drive's waveshaper for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "DriveShaperKernel.h"

template void quarrick::kernels::shapeDrive<quarrick::simd::Baseline> (float*, int, const quarrick::DriveShaper&) noexcept;
