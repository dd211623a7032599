/*
 * Sends each of the four basic arithmetic module functions to the complex road when either operand
 * reports is_complex, and to the real element driver otherwise. power and mod_ always take the
 * real driver. Each rule type from arithmetic_rules.h is paired with its ArithOp code, so one
 * template serves both roads.
 */
#include "binary/arithmetic.h"

#include "binary/complex.h"
#include "binary/real_binary.h"
#include "binary/arithmetic_rules.h"

namespace brontel::binary {
namespace {

// A complex operand on either side takes the complex road, also when its imaginary parts are 0.
template <class R, ArithOp Op>
Result<NdArray> arith_function(const NdArray& x1, const NdArray& x2) {
    if (x1.is_complex() || x2.is_complex()) return complex_binary_op(x1, x2, Op);
    return real_binary<R>(x1, x2);
}

}  // namespace

Result<NdArray> add(const NdArray& x1, const NdArray& x2) { return arith_function<Add, ArithOp::Add>(x1, x2); }
Result<NdArray> subtract(const NdArray& x1, const NdArray& x2) {
    return arith_function<Subtract, ArithOp::Subtract>(x1, x2);
}
Result<NdArray> multiply(const NdArray& x1, const NdArray& x2) {
    return arith_function<Multiply, ArithOp::Multiply>(x1, x2);
}
Result<NdArray> divide(const NdArray& x1, const NdArray& x2) { return arith_function<Divide, ArithOp::Divide>(x1, x2); }
// No imaginary part of either operand is read on this road.
Result<NdArray> power(const NdArray& x1, const NdArray& x2) { return real_binary<Power>(x1, x2); }
Result<NdArray> mod_(const NdArray& x1, const NdArray& x2) { return real_binary<Remainder>(x1, x2); }

}  // namespace brontel::binary
