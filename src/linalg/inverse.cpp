// inv and det of a 2x2 or 3x3 matrix in closed form: the adjugate times the reciprocal of the
// determinant, no pivoting, no tolerance; where that determinant overflows or vanishes, a matrix
// of entries beyond 2^300 or below 2^-300 is scaled by powers of two first, one per row and per
// column (`equilibrate`, small.cpp).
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
    if (range_exponent(m, (int)n) != 0) {
        // det(A) = 2^(sum r + sum c) det(B), B's entry (i, j) that of A times 2^-(r_i + c_j), rounded
        // once: an overflow is +-inf, not inf - inf. Every product of the formula takes one entry of
        // each row and column, so the powers leave its rounding alone, and scaling each row and
        // column by its own largest entry keeps the small entries that one common power would
        // push below the smallest normal number.
        Mat3 b;
        const Powers p = equilibrate(m, (int)n, b);
        int total = 0;
        for (int k = 0; k < (int)n; ++k) total += p.row[k] + p.col[k];
        return std::ldexp(n == 2 ? det2(b) : det3(b), total);
    }
    return plain;
}

}  // namespace brontel::linalg
