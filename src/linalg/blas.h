// The one road of every matrix product to OpenBLAS. Each operand is classified once: unit stride
// along its columns is passed as stored (NoTrans, leading dimension = row stride), unit stride
// along its rows as the transpose of what is stored (Trans, leading dimension = column stride);
// any other layout (gaps along both axes, negative or zero strides, a leading dimension beyond
// 32 bits) is gathered row-major first. OpenBLAS returns without writing the result when an
// argument is out of its range, so every call here is made with arguments it accepts: leading
// dimensions of at least 1 and the extent they span, counts split into blocks below 2^31 (a split
// of the inner count is accumulated with beta = 1), no call for an empty result, zeros written
// for an empty inner count. Outputs are row-major and gap-free. No Python object is touched, so
// all of this runs with the interpreter lock released.
#pragma once

#include <cstdint>

#include "core/record/array.h"

namespace brontel::linalg::blas {

// Largest count of one call and largest leading dimension or increment (blasint is 32 bits).
// Checks pass smaller values to reach the block splits with small data.
struct BlasLimits {
    int64_t max_count = int64_t(1) << 30;
    int64_t max_ld = 2147483647;
};

// c (m x n) = a (m x k) times b (k x n).
Status gemm(const View& a, const View& b, double* c, const BlasLimits& lim = {});
// y (m) = a (m x k) times x (k).
Status gemv(const View& a, const View& x, double* y, const BlasLimits& lim = {});
// Sum of x_i * y_i (equal lengths), in the library's order.
Result<double> dot(const View& x, const View& y, const BlasLimits& lim = {});

// The axes of a 2-D view swapped (no copy).
View transposed(const View& v);

}  // namespace brontel::linalg::blas
