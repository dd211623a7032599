/*
 * Binds each NaN-ignoring and closeness rule to the real element driver.
 */
#include "binary/closeness.h"

#include "binary/real_binary.h"

namespace brontel::binary {

Result<NdArray> fmax(const NdArray& x1, const NdArray& x2) { return real_binary<Fmax>(x1, x2); }
Result<NdArray> fmin(const NdArray& x1, const NdArray& x2) { return real_binary<Fmin>(x1, x2); }
Result<NdArray> hypot(const NdArray& x1, const NdArray& x2) { return real_binary<Hypot>(x1, x2); }
Result<NdArray> nextafter(const NdArray& x1, const NdArray& x2) { return real_binary<NextAfter>(x1, x2); }
Result<NdArray> isclose(const NdArray& a, const NdArray& b, double rtol, double atol) {
    // IsClose carries its tolerances, so an instance is passed rather than a type argument.
    return real_binary(a, b, IsClose{rtol, atol});
}

}  // namespace brontel::binary
