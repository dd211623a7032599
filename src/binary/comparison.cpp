/*
 * Each module comparison hands its rule type to the real element driver, which broadcasts both
 * arrays and fills the result with the rule's 1.0 or +0.0.
 */
#include "binary/comparison.h"

#include "binary/real_binary.h"

namespace brontel::binary {

Result<NdArray> equal(const NdArray& x1, const NdArray& x2) { return real_binary<Equal>(x1, x2); }
Result<NdArray> not_equal(const NdArray& x1, const NdArray& x2) { return real_binary<NotEqual>(x1, x2); }
Result<NdArray> less(const NdArray& x1, const NdArray& x2) { return real_binary<Less>(x1, x2); }
Result<NdArray> less_equal(const NdArray& x1, const NdArray& x2) { return real_binary<LessEqual>(x1, x2); }
Result<NdArray> greater(const NdArray& x1, const NdArray& x2) { return real_binary<Greater>(x1, x2); }
Result<NdArray> greater_equal(const NdArray& x1, const NdArray& x2) { return real_binary<GreaterEqual>(x1, x2); }

}  // namespace brontel::binary
