// The six element comparison rules, shared by the comparison operators of ndarray and the module
// functions equal ... greater_equal. A result element is exactly 1.0 or +0.0.
#pragma once

#include <cmath>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel::binary {

// Absolute tolerance of == and != (and of the imaginary-part test of iscomplex_cpx): values
// closer than this are equal at any magnitude; no relative part.
inline constexpr double equality_tolerance = 1e-12;

// == holds within the tolerance and for identical values: two equal infinities, whose difference
// is NaN, are equal. != is its complement, so a NaN is unequal to everything, itself included,
// and `x != x` finds NaN.
struct Equal {
    static double apply(double a, double b) { return (std::fabs(a - b) < equality_tolerance) | (a == b) ? 1.0 : 0.0; }
};
struct NotEqual {
    static double apply(double a, double b) { return (std::fabs(a - b) < equality_tolerance) | (a == b) ? 0.0 : 1.0; }
};
struct Less {
    static double apply(double a, double b) { return a < b ? 1.0 : 0.0; }
};
struct LessEqual {
    static double apply(double a, double b) { return a <= b ? 1.0 : 0.0; }
};
struct Greater {
    static double apply(double a, double b) { return a > b ? 1.0 : 0.0; }
};
struct GreaterEqual {
    static double apply(double a, double b) { return a >= b ? 1.0 : 0.0; }
};

// The module functions: two ndarrays, broadcast, real parts only, the interpreter lock held.
Result<NdArray> equal(const NdArray& x1, const NdArray& x2);
Result<NdArray> not_equal(const NdArray& x1, const NdArray& x2);
Result<NdArray> less(const NdArray& x1, const NdArray& x2);
Result<NdArray> less_equal(const NdArray& x1, const NdArray& x2);
Result<NdArray> greater(const NdArray& x1, const NdArray& x2);
Result<NdArray> greater_equal(const NdArray& x1, const NdArray& x2);

}  // namespace brontel::binary
