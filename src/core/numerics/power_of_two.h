// Scaling by a power of two, exact while nothing overflows or turns subnormal: the closed forms of
// small matrices and of a quadratic's roots bring values beyond 2^300 or below 2^-300 near 1 this
// way where their products would overflow or vanish.
#pragma once

#include <cmath>

namespace brontel {

// For a magnitude top: e with top in [2^(e-1), 2^e); 0 for zero, an infinity or NaN.
inline int binary_exponent(double top) {
    if (!std::isfinite(top) || top == 0.0) return 0;
    int e = 0;
    std::frexp(top, &e);
    return e;
}

// binary_exponent(top) when that e is beyond +-300; 0 otherwise.
inline int far_exponent(double top) {
    if (top >= 0x1p-301 && top < 0x1p300) return 0;  // the usual case: no frexp
    const int e = binary_exponent(top);
    return e > 300 || e < -300 ? e : 0;
}

}  // namespace brontel
