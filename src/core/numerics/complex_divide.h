// The one complex quotient of the module: the operators and `divide`, and the tangents' quotient.
#pragma once

#include <cmath>

namespace brontel {

// (xr + xi i) / (yr + yi i) by Smith's method: the ratio of the divisor's smaller part to its
// larger keeps every product in range, so (1e300+1e300j) / (1e300+1e300j) is 1 where c*c + d*d
// would overflow. A zero divisor divides each part by +0.0 (inf or NaN, as a real division by
// zero does). The same steps as NumPy's, so the same bits.
inline void complex_divide(double xr, double xi, double yr, double yi, double& re, double& im) {
    const double ar = std::fabs(yr), ai = std::fabs(yi);
    if (ar >= ai) {
        if (ar == 0) {
            re = xr / ar;
            im = xi / ar;
            return;
        }
        const double rat = yi / yr, scl = 1.0 / (yr + yi * rat);
        re = (xr + xi * rat) * scl;
        im = (xi - xr * rat) * scl;
    } else {
        const double rat = yr / yi, scl = 1.0 / (yi + yr * rat);
        re = (xr * rat + xi) * scl;
        im = (xi * rat - xr) * scl;
    }
}

}  // namespace brontel
