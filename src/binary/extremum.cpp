/*
 * Each function hands its two arrays, in order, to real_binary together with one element rule
 * defined in extremum.h.
 */
#include "binary/extremum.h"

#include "binary/real_binary.h"

namespace brontel::binary {

Result<NdArray> maximum(const NdArray& x1, const NdArray& x2) { return real_binary<Maximum>(x1, x2); }
Result<NdArray> minimum(const NdArray& x1, const NdArray& x2) { return real_binary<Minimum>(x1, x2); }
Result<NdArray> copysign(const NdArray& x1, const NdArray& x2) { return real_binary<CopySign>(x1, x2); }
Result<NdArray> ldexp(const NdArray& x1, const NdArray& x2) { return real_binary<Ldexp>(x1, x2); }
// Arctan2's rule takes y first, so each element pair gives atan2(y, x).
Result<NdArray> arctan2(const NdArray& y, const NdArray& x) { return real_binary<Arctan2>(y, x); }

}  // namespace brontel::binary
