// Truth tests and element masks: whole-array questions answered with True or False, and masks of
// 1.0 and 0.0 classifying each element. Real parts only; the calling thread, the lock held.
#pragma once

#include "core/binding/binding.h"

namespace brontel::binary {

// No element is zero (either sign); NaN counts as non-zero. Stops at the first zero.
bool all_nonzero(const Array& a);
// Some element is not zero. Stops at the first one.
bool any_nonzero(const Array& a);
// Some element equals `x` exactly (so never for a NaN `x`). Stops at the first one.
bool any_equal_to(const Array& a, double x);

// Module functions and the ndarray methods all() and any().
bool all(const NdArray& a);
bool any(const NdArray& a);
Result<NdArray> isnan(const NdArray& x);
Result<NdArray> isinf(const NdArray& x);
Result<NdArray> isfinite(const NdArray& x);
bool allclose(const NdArray& a, const NdArray& b, double rtol, double atol);
bool array_equal(const NdArray& a, const NdArray& b);

}  // namespace brontel::binary
