// inv and det of a 2x2 or 3x3 matrix in closed form: the adjugate times the reciprocal of the
// determinant, no pivoting, no tolerance; where that determinant overflows or vanishes, a matrix
// of entries beyond 2^300 or below 2^-300 is scaled by a power of two first.
#include <cmath>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {

Result<NdArray> inv(const NdArray& a) { return inv_small(a); }

Result<double> det(const NdArray& a) {
    int64_t n = 0;
    if (!square(a.data, n)) return value_error("det requires a square matrix");
    if (n != 2 && n != 3) return value_error("det only supports 2x2 and 3x3 matrices");
    Mat3 m;
    read_square(a.data, (int)n, m);
    const double plain = n == 2 ? det2(m) : det3(m);
    if (std::isnormal(plain)) return plain;
    if (const int e = range_exponent(m, (int)n); e != 0) {
        // det(A) = 2^(n e) det(2^-e A), rounded once: an overflow is +-inf, not inf - inf
        Mat3 b;
        scale_by_power_of_two(m, (int)n, -e, b);
        return std::ldexp(n == 2 ? det2(b) : det3(b), (int)n * e);
    }
    return plain;
}

}  // namespace brontel::linalg
