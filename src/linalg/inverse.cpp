// inv and det of a 2x2 or 3x3 matrix in closed form: the adjugate times the reciprocal of the
// determinant, no pivoting, no tolerance.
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
    return n == 2 ? det2(m) : det3(m);
}

}  // namespace brontel::linalg
