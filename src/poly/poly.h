// The polynomial group: coefficient vectors highest power first, read from the real parts of an
// ndarray in row-major order. Every function runs on the calling thread with the interpreter lock
// held; results are real 1-D arrays (polyval_rs: the shape of its points).
#pragma once

#include <cstdint>
#include <utility>

#include "core/binding/binding.h"

namespace brontel::poly {

Result<NdArray> polyval_rs(const NdArray& coef, const NdArray& x);
Result<NdArray> polyadd(const NdArray& a, const NdArray& b);
Result<NdArray> polysub(const NdArray& a, const NdArray& b);
Result<NdArray> polymul(const NdArray& a, const NdArray& b);
Result<std::pair<NdArray, NdArray>> polydiv(const NdArray& u, const NdArray& v);
Result<NdArray> poly_from_roots(const NdArray& roots);
Result<NdArray> polyder_rs(const NdArray& coef, uint64_t m);
Result<NdArray> polyint_rs(const NdArray& coef, uint64_t m, double k);
Result<NdArray> polyroots_rs(const NdArray& coef);
Result<NdArray> polyfit_rs(const NdArray& x, const NdArray& y, uint64_t deg);

}  // namespace brontel::poly
