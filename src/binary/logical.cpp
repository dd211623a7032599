/*
 * Binds the three logical functions to their element rules in logical.h through real_binary.
 */
#include "binary/logical.h"

#include "binary/real_binary.h"

namespace brontel::binary {

Result<NdArray> logical_and(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalAnd>(x1, x2); }
Result<NdArray> logical_or(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalOr>(x1, x2); }
// True when exactly one of the two elements is nonzero or NaN.
Result<NdArray> logical_xor(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalXor>(x1, x2); }

}  // namespace brontel::binary
