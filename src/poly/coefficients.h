// The two rules the polynomial functions share: how an argument becomes a coefficient vector, and
// how an integer power is formed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/record/storage_vector.h"
#include "core/stop/stop.h"

namespace brontel::poly {

// In array storage: a vector that cannot be had says its count (ScratchAllocationFailure).
using Coeffs = StorageVector<double>;

// The real parts of an argument in row-major order, whatever its shape and layout; an imaginary
// part is never read. Throws ScratchAllocationFailure, which the binding turns into MemoryError.
// Inside a StopScope a long copy asks the stop flag every 2^20 values and, once it is raised,
// ends early with the values read so far (the caller then returns the stop's error).
inline Coeffs coefficients(const NdArray& a) {
    constexpr size_t kPiece = size_t{1} << 20;
    Coeffs c;
    c.reserve((size_t)a.size());
    size_t next_question = kPiece;
    bool stopped = false;
    for_each_line(a.data.base(), a.data.shape(), a.data.strides(), [&](const double* p, int64_t n, int64_t s) {
        for (int64_t i0 = 0; i0 < n && !stopped; i0 += (int64_t)kPiece) {
            const int64_t i1 = std::min<int64_t>(n, i0 + (int64_t)kPiece);
            for (int64_t i = i0; i < i1; ++i) c.push_back(p[i * s]);
            if (c.size() >= next_question) {
                next_question = c.size() + kPiece;
                stopped = pool::stop_requested();
            }
        }
    });
    return c;
}

// x^k by square-and-multiply over the bits of k, lowest first: r starts as x (k odd) or 1.0, then
// x is squared and, where the next bit is set, r becomes r * x. So x^0 = 1.0 for every x, NaN
// included, x^3 = x * (x * x), x^6 = (x * x) * ((x * x) * (x * x)). The count is 64 bits wide.
inline double ipow(double x, uint64_t k) {
    double r = (k & 1) ? x : 1.0;
    while (k >>= 1) {
        x = x * x;
        if (k & 1) r = r * x;
    }
    return r;
}

// A 1-D array holding `values`.
inline Result<Array> vector_array(const Coeffs& values) {
    const int64_t shape[1] = {(int64_t)values.size()};
    BR_ASSIGN(Array a, Array::empty(shape));
    for (size_t i = 0; i < values.size(); ++i) a.base()[i] = values[i];
    return a;
}
inline Result<NdArray> vector_result(const Coeffs& values) {
    BR_ASSIGN(Array a, vector_array(values));
    return NdArray(std::move(a));
}

}  // namespace brontel::poly
