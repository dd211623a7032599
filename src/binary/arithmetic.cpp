#include "binary/arithmetic.h"

#include "binary/complex.h"
#include "binary/driver.h"
#include "binary/rules.h"

namespace brontel::binary {
namespace {

template <class R>
Result<NdArray> real_function(const NdArray& x1, const NdArray& x2) {
    BR_ASSIGN(Array out, broadcast_binary(x1.data, x2.data, R{}));
    return NdArray(std::move(out));
}

// A complex operand on either side takes the complex road, also when its imaginary parts are 0.
template <class R, ArithOp Op>
Result<NdArray> arith_function(const NdArray& x1, const NdArray& x2) {
    if (x1.is_complex() || x2.is_complex()) return complex_binary_op(x1, x2, Op);
    return real_function<R>(x1, x2);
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
Result<NdArray> power(const NdArray& x1, const NdArray& x2) { return real_function<Power>(x1, x2); }
Result<NdArray> mod_(const NdArray& x1, const NdArray& x2) { return real_function<Remainder>(x1, x2); }

}  // namespace brontel::binary
