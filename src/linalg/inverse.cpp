// inv and det of a 2x2 or 3x3 matrix in closed form: the adjugate times the reciprocal of the
// determinant, no pivoting, no tolerance; where that determinant overflows or vanishes, a matrix
// of entries beyond 2^300 or below 2^-300 is scaled by powers of two first (inv: one power; det:
// one per row and per column).
#include <algorithm>
#include <climits>
#include <cmath>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {

Result<NdArray> inv(const NdArray& a) { return inv_small(a); }

namespace {

// The exponent of a finite non-zero magnitude (v in [2^(e-1), 2^e)); INT_MIN for zero, inf and NaN.
int exponent_of(double v) {
    if (v == 0.0 || !std::isfinite(v)) return INT_MIN;
    int e = 0;
    std::frexp(v, &e);
    return e;
}

// b = A with row i scaled by 2^-r_i and column j by 2^-c_j: r_i the exponent of row i's largest
// finite entry, c_j that of column j's largest entry once the rows are scaled (0 for a row or
// column of zeros, infinities and NaN). Returns sum r + sum c.
int equilibrate(const Mat3& a, int n, Mat3& b) {
    int r[3] = {0, 0, 0}, c[3] = {INT_MIN, INT_MIN, INT_MIN}, total = 0;
    for (int i = 0; i < n; ++i) {
        int top = INT_MIN;
        for (int j = 0; j < n; ++j) top = std::max(top, exponent_of(a[i][j]));
        r[i] = top == INT_MIN ? 0 : top;
        for (int j = 0; j < n; ++j)
            if (const int e = exponent_of(a[i][j]); e != INT_MIN) c[j] = std::max(c[j], e - r[i]);
    }
    for (int j = 0; j < n; ++j) c[j] = c[j] == INT_MIN ? 0 : c[j];
    for (int i = 0; i < n; ++i) {
        total += r[i] + c[i];
        for (int j = 0; j < n; ++j) b[i][j] = std::ldexp(a[i][j], -(r[i] + c[j]));
    }
    return total;
}

}  // namespace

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
        const int total = equilibrate(m, (int)n, b);
        return std::ldexp(n == 2 ? det2(b) : det3(b), total);
    }
    return plain;
}

}  // namespace brontel::linalg
