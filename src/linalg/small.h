// Shared pieces of the closed-form matrix functions: 2x2 and 3x3 matrices read by logical position
// into fixed arrays, and the one inverse `inv_small`.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/record/array.h"
#include "core/numerics/power_of_two.h"

namespace brontel::linalg {

using Mat3 = double[3][3];

// Element (i, j) of a 2-D array, any layout.
inline double at2(const Array& a, int64_t i, int64_t j) {
    return a.base()[i * a.strides()[0] + j * a.strides()[1]];
}
// The n x n matrix (n = 2 or 3) of a 2-D array into m.
inline void read_square(const Array& a, int n, Mat3& m) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = at2(a, i, j);
}
// A new row-major (rows, cols) array holding the first rows x cols entries of m.
Result<Array> array_of(const Mat3& m, int rows, int cols);

// True when the array has two axes of equal length; `n` receives it.
inline bool square(const Array& a, int64_t& n) {
    if (a.ndim() != 2 || a.shape()[0] != a.shape()[1]) return false;
    n = a.shape()[0];
    return true;
}

// Determinants in the grouping every function shares; T is double or a complex type with the
// four operators.
template <class T>
T det2(const T (&a)[3][3]) {
    return a[0][0] * a[1][1] - a[0][1] * a[1][0];
}
template <class T>
T det3(const T (&a)[3][3]) {
    const T c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const T m01 = a[1][0] * a[2][2] - a[1][2] * a[2][0];
    const T c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    return (a[0][0] * c00 - a[0][1] * m01) + a[0][2] * c02;
}
// The adjugate (transposed cofactors) of an n x n matrix (n = 2 or 3), each entry times r.
template <class T>
void scaled_adjugate(const T (&a)[3][3], int n, T r, T (&o)[3][3]) {
    if (n == 2) {
        o[0][0] = a[1][1] * r, o[0][1] = -a[0][1] * r;
        o[1][0] = -a[1][0] * r, o[1][1] = a[0][0] * r;
        return;
    }
    o[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * r;
    o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    o[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * r;
    o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    o[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r;
    o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
}

// Eigenvalues of a real 3x3 matrix, in descending order: the trigonometric solution of its
// characteristic cubic, refined where a bound on its error exceeds a few units in the last place
// of a root. false when the roots are complex: the discriminant of the depressed cubic exceeds
// 1e-10 and its rounding, or the refinement finds a complex pair (a symmetric matrix never is).
bool cubic_eigenvalues(const Mat3& a, double (&w)[3]);

// Inverse of a 2x2 or 3x3 matrix (real part only) or of a (k, 2, 2) stack (complex when the
// stack is). ValueError "inv requires a square matrix", "inv only supports 2x2 and 3x3
// matrices", "Singular matrix".
Result<NdArray> inv_small(const NdArray& a);
// The inverse of one real matrix, n = 2 or 3; "Singular matrix" for a zero determinant. Where the
// plain determinant overflows or vanishes, a matrix whose largest entry is beyond 2^300 or below
// 2^-300 is inverted scaled by a power of two, so that its determinant does neither; every other
// one, and every one whose plain determinant is a normal number, is unscaled.
Status inv_matrix(const Mat3& a, int n, Mat3& out);
// The same without the error: false for a zero determinant (out is then not written).
bool inverse_of(const Mat3& a, int n, Mat3& out);
// The largest magnitude among the entries of the n x n matrix a; NaN entries are passed over.
inline double largest_magnitude(const Mat3& a, int n) {
    double top = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double v = std::fabs(a[i][j]);
            top = v > top ? v : top;
        }
    return top;
}
// e when the largest magnitude among the finite entries of the n x n matrix a is in [2^(e-1), 2^e)
// with e beyond +-300; 0 otherwise (and for a zero matrix or one holding inf or NaN).
inline int range_exponent(const Mat3& a, int n) { return far_exponent(largest_magnitude(a, n)); }
// out = a * 2^e, entry by entry.
void scale_by_power_of_two(const Mat3& a, int n, int e, Mat3& out);
// The powers of two of equilibrate: row i was scaled by 2^-row[i], column j by 2^-col[j].
struct Powers {
    int row[3] = {0, 0, 0}, col[3] = {0, 0, 0};
};
// b = A with row i scaled by 2^-r_i and column j by 2^-c_j: r_i the exponent of row i's largest
// finite entry, c_j that of column j's largest entry once the rows are scaled (0 for a row or
// column of zeros, infinities and NaN). Each product of the determinant's and the cofactors'
// formulas takes at most one entry of each row and column, so the powers leave their rounding
// alone, and each row and column keeps its own range: small entries that one common power would
// push below the smallest normal number stay normal.
Powers equilibrate(const Mat3& a, int n, Mat3& b);

// The backward-stable road of det, inv and solve where the closed forms cancel: LU factors with
// partial pivoting (as LAPACK's getrf) of A times 2^-e, e the exponent of A's largest entry, so
// that neither the pivots nor their product overflow or vanish needlessly (entries that this
// pushes below the subnormal range are below eps·|A| by far: the factors stay backward stable).
struct PivotedLU {
    Mat3 lu = {};         // L below the diagonal (unit diagonal implied), U on and above it
    int perm[3] = {0, 1, 2};  // row i of LU is row perm[i] of A
    int n = 0, e = 0;
    bool odd = false;     // an odd number of row exchanges
    bool singular = false;  // an exact zero pivot
};
PivotedLU pivoted_lu(const Mat3& a, int n);
// det(A) times 2^extra from its factors: the product of the pivots with its exponent kept apart,
// rounded once.
double lu_determinant(const PivotedLU& f, int extra = 0);
// x (n entries) solving A x = b, b given unscaled; f not singular.
void lu_solve(const PivotedLU& f, const double* b, double* x);

// True when the closed-form determinant of the 3x3 matrix a (finite entries) is the determinant
// of a matrix within a few units of eps·|A| of A: its rounding, at most a few units of eps times
// the sum of the magnitudes of its six products, over |adj A|·|A| (Frobenius norms), the first-
// order change of det(A) per unit change of A. Fails only where A is near rank one.
bool det3_backward_stable(const Mat3& a);
// The determinant of the n x n matrix a: the closed form (scaled as `det` documents), or from
// pivoted LU factors where the closed form of a 3x3 matrix with finite entries cancels (not for
// integer entries below 2^16, where it is exact). (The 2x2
// closed form is the determinant of A with each entry moved by at most a unit or two of its own
// last place: always backward stable.)
double stable_determinant(const Mat3& a, int n);
// The inverse of a 2x2 or 3x3 matrix: the closed form where its residual |AX - I| is within a few
// units of eps·|A|·|X| (always for 2x2, where each entry of X is one of A's over det(A)), else
// from pivoted LU factors, column by column. false for a singular matrix: a zero closed-form
// determinant that the closed form computes stably, or an exact zero pivot.
bool stable_inverse(const Mat3& a, int n, Mat3& out);
// True when every entry of the n x n matrix a is finite.
inline bool all_finite(const Mat3& a, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!std::isfinite(a[i][j])) return false;
    return true;
}

}  // namespace brontel::linalg
