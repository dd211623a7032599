// The four Fourier transform functions. Each reads its argument as one flat sequence in row-major
// order, runs on the calling thread with the interpreter lock released, and plans through the
// calling thread's own planners (planner.h).
#pragma once

#include <cstdint>
#include <optional>

#include "core/binding/binding.h"

namespace brontel::fft {

Result<NdArray> py_fft_ndarray(const NdArray& a);
Result<NdArray> py_ifft_ndarray(const NdArray& a);
Result<NdArray> py_rfft_ndarray(const NdArray& a);
// `n` is required; None asks for 2m - 2 samples.
Result<NdArray> py_irfft_ndarray(const NdArray& a, std::optional<uint64_t> n);

}  // namespace brontel::fft
