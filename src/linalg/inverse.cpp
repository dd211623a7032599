// inv and det of a 2x2 or 3x3 matrix in closed form: the adjugate times the reciprocal of the
// determinant; where that determinant overflows or vanishes, a matrix of entries beyond 2^300 or
// below 2^-300 is scaled by powers of two first, one per row and per column (`equilibrate`,
// small.cpp). Where a bound shows that the closed form of a 3x3 matrix cancels (its backward error
// beyond a few units of eps·|A|), both come from LU factors with partial pivoting instead
// (`stable_determinant`, `stable_inverse`).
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
    return stable_determinant(m, (int)n);
}

}  // namespace brontel::linalg
