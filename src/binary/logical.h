// The logical functions: each element read as a truth value, true when it compares unequal to 0.0
// (an unordered comparison counts as unequal, so NaN is true and both zeros are false). A result
// element is exactly 1.0 or +0.0.
#pragma once

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/mask.h"

namespace brontel::binary {

// The truth tests combine as bools, not with && and ||, so the loops stay free of branches.
struct LogicalAnd {
    static double apply(double a, double b) { return (element_true(a) & element_true(b)) ? 1.0 : 0.0; }
};
struct LogicalOr {
    static double apply(double a, double b) { return (element_true(a) | element_true(b)) ? 1.0 : 0.0; }
};
struct LogicalXor {
    static double apply(double a, double b) { return (element_true(a) ^ element_true(b)) ? 1.0 : 0.0; }
};

Result<NdArray> logical_and(const NdArray& x1, const NdArray& x2);
Result<NdArray> logical_or(const NdArray& x1, const NdArray& x2);
Result<NdArray> logical_xor(const NdArray& x1, const NdArray& x2);

}  // namespace brontel::binary
