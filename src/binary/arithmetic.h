// The arithmetic module functions: two ndarrays, broadcast, the interpreter lock held.
#pragma once

#include "core/binding/binding.h"

namespace brontel::binary {

// Real and complex operands.
Result<NdArray> add(const NdArray& x1, const NdArray& x2);
Result<NdArray> subtract(const NdArray& x1, const NdArray& x2);
Result<NdArray> multiply(const NdArray& x1, const NdArray& x2);
Result<NdArray> divide(const NdArray& x1, const NdArray& x2);
// Real parts only; the result is always real.
Result<NdArray> power(const NdArray& x1, const NdArray& x2);
Result<NdArray> mod_(const NdArray& x1, const NdArray& x2);

}  // namespace brontel::binary
