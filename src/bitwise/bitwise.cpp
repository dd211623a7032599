/*
 * Each of the five two-operand bitwise functions passes its operands to the shared real_binary
 * engine with one rule type from bitwise.h, which gives both the general integer-view form and the
 * small-integer form.
 */
#include "bitwise/bitwise.h"

#include "binary/real_binary.h"

namespace brontel::bitwise {

using binary::real_binary;

Result<NdArray> bitwise_and(const NdArray& x1, const NdArray& x2) { return real_binary<BitAnd>(x1, x2); }
Result<NdArray> bitwise_or(const NdArray& x1, const NdArray& x2) { return real_binary<BitOr>(x1, x2); }
Result<NdArray> bitwise_xor(const NdArray& x1, const NdArray& x2) { return real_binary<BitXor>(x1, x2); }
Result<NdArray> left_shift(const NdArray& x1, const NdArray& x2) { return real_binary<ShiftLeft>(x1, x2); }
Result<NdArray> right_shift(const NdArray& x1, const NdArray& x2) { return real_binary<ShiftRight>(x1, x2); }

}  // namespace brontel::bitwise
