// Bodies of the linalg submodule. The products and the norm run with the interpreter lock
// released; the closed-form 2x2/3x3 functions hold it.
#pragma once

#include <optional>
#include <tuple>

#include "core/binding/binding.h"

namespace brontel::linalg {

// products.cpp
Result<NdArray> matmul(const NdArray& a, const NdArray& b);
Result<NdArray> dot(const NdArray& a, const NdArray& b);
Result<NdArray> inner(const NdArray& a, const NdArray& b);
Result<double> vdot(const NdArray& a, const NdArray& b);

// norm.cpp
Result<NdArray> norm(const NdArray& x, std::optional<double> ord, std::optional<int64_t> axis);

// inverse.cpp
Result<NdArray> inv(const NdArray& a);
Result<double> det(const NdArray& a);

// solve.cpp
Result<NdArray> solve(const NdArray& a, const NdArray& b);
Result<NdArray> solve_banded(uint64_t lower, uint64_t upper, const NdArray& ab, const NdArray& b);

// matrix_functions.cpp
Result<NdArray> pinv(const NdArray& a);
Result<NdArray> matrix_power(const NdArray& a, int64_t n);
Result<NdArray> cholesky(const NdArray& a);
Result<double> trace(const NdArray& a);
Result<NdArray> diagonal(const NdArray& a);

// eigen.cpp
Result<std::pair<NdArray, NdArray>> eig(const NdArray& a);
Result<std::pair<NdArray, NdArray>> eigh(const NdArray& a);
Result<NdArray> eigvals(const NdArray& a);

// svd_qr.cpp
Result<std::tuple<NdArray, NdArray, NdArray>> svd(const NdArray& a);
Result<NdArray> svdvals(const NdArray& a);
Result<std::pair<NdArray, NdArray>> qr(const NdArray& a);

}  // namespace brontel::linalg
