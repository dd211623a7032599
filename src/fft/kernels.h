// Butterfly passes of the self-sorting FFT (see plan.h).
#pragma once

#include "fft/plan.h"

namespace brontel::fft {

// One pass from (xr, xi) into (yr, yi), distinct buffers: for p < m and q < s the `radix` values
// x[q + s*(p + j*m)] go through one butterfly, and value k times w^(p*k) lands at y[q + s*(radix*p + k)].
// `s` is the pass's stride times the number of interleaved sequences transformed together.
void run_pass(const Pass& ps, size_t s, Direction d, const double* xr, const double* xi, double* yr, double* yi);
// The last pass (m == 1) reads and writes the same positions, so it can run in place.
void run_last_pass_in_place(const Pass& ps, size_t s, Direction d, double* re, double* im);

}  // namespace brontel::fft
