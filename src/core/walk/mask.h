// An element read as a condition or a mask: true when it is not equal to 0.0 under IEEE rules,
// so NaN is true and both zeros are false. Only real parts are ever read this way.
#pragma once

#include <cstdint>

namespace brontel {

inline bool element_true(double x) { return x != 0.0; }

// True elements among m[0], ..., m[n - 1].
int64_t count_true(const double* m, int64_t n);

// The elements src[i] whose m[i] is true, in order, into `out`, which holds exactly `kept` of
// them (the caller counted them). Reads stop at the last kept element, so `src` and `m` may be
// longer than the part that is read. The vector level is picked once per call.
void compact_true(const double* src, const double* m, int64_t kept, double* out);

// Masked writes without branches: out[i] = v (or v[i]) where m[i] is true, the others keep
// theirs. The vector level is picked once per call.
void put_true(double* out, const double* m, double v, int64_t n);
void put_true(double* out, const double* m, const double* v, int64_t n);

}  // namespace brontel
