/*
 * Binds gcd and lcm to the Gcd and Lcm element rules of integer.h through real_binary.
 */
#include "binary/integer.h"

#include "binary/real_binary.h"

namespace brontel::binary {

Result<NdArray> gcd(const NdArray& x1, const NdArray& x2) { return real_binary<Gcd>(x1, x2); }
Result<NdArray> lcm(const NdArray& x1, const NdArray& x2) { return real_binary<Lcm>(x1, x2); }

}  // namespace brontel::binary
