// solve and solve_banded: A x = b for a 2x2 or 3x3 A, x = the closed-form inverse of A applied to
// b, one or several right-hand sides (the columns of a 2-D b); for a real system, LU factors with
// partial pivoting where that is not backward stable. A complex A or b makes the whole system
// complex.
#include <cfloat>
#include <cmath>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {
namespace {

struct Cx {
    double re = 0.0, im = 0.0;
};
Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
Cx operator-(Cx a) { return {-a.re, -a.im}; }
Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Element j of column c of b ((n) or (n, m)).
double b_at(const Array& b, int64_t j, int64_t c) {
    const double* p = b.base() + j * b.strides()[0];
    return b.ndim() == 2 ? p[c * b.strides()[1]] : p[0];
}

// x_i = (inv_i0 * b_0 + inv_i1 * b_1) + inv_i2 * b_2, in that order.
template <class T>
T row_times(const T (&inv)[3][3], int i, int n, const T* b) {
    T s = inv[i][0] * b[0] + inv[i][1] * b[1];
    return n == 3 ? s + inv[i][2] * b[2] : s;
}

// True when x solves A x = b within a unit of eps: |b - A x| <= kResidual·eps·(|A|·|x| + |b|)
// (Frobenius and 2-norms), each of A and x taken near 1 by a power of two and b by the product of
// the two, so that the products neither overflow nor vanish. A non-finite b passes; a non-finite
// x for a finite b fails. One unit is about the largest residual of the pivoted factors (NumPy's
// as well).
constexpr double kResidual = 1.0;
bool solves(const Mat3& a, int ea, double a_norm, int n, const double* b, const double* x) {
    double top = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(b[i])) return true;
        top = std::fmax(top, std::fabs(x[i]));
    }
    if (!std::isfinite(top)) return false;  // (the inverse overflowed where the solution need not)
    const int ex = binary_exponent(top);
    double sx[3], r2 = 0.0, x2 = 0.0, b2 = 0.0;
    for (int i = 0; i < n; ++i) sx[i] = std::ldexp(x[i], -ex), x2 += sx[i] * sx[i];
    for (int i = 0; i < n; ++i) {
        const double sb = std::ldexp(b[i], -(ea + ex));
        double r = sb;
        for (int k = 0; k < n; ++k) r -= a[i][k] * sx[k];
        r2 += r * r;
        b2 += sb * sb;
    }
    return std::sqrt(r2) <= kResidual * DBL_EPSILON * (a_norm * std::sqrt(x2) + std::sqrt(b2));  // NaN fails
}

// The closed-form inverse applied to b where every column it gives solves the system within a few
// units of eps (the usual case: its bits are kept), else LU factors with partial pivoting (where
// the closed form cancels, A near singular; its inverse times b is no backward-stable solution
// there). "Singular matrix" for a zero closed-form determinant that is within rounding of A's
// own, or an exact zero pivot.
Result<NdArray> solve_real(const Array& a, const Array& b, int n, int64_t cols) {
    Mat3 m, inv;
    read_square(a, n, m);
    BR_ASSIGN(Array x, Array::empty(b.shape()));
    double* out = x.base();
    const bool finite = all_finite(m, n);
    const bool have_inverse = inverse_of(m, n, inv);
    if (!have_inverse && (n == 2 || !finite || det3_backward_stable(m))) return value_error("Singular matrix");
    bool stable = have_inverse;
    if (have_inverse) {
        Mat3 scaled;
        const int ea = binary_exponent(largest_magnitude(m, n));
        scale_by_power_of_two(m, n, -ea, scaled);
        double a2 = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a2 += scaled[i][j] * scaled[i][j];
        const double a_norm = std::sqrt(a2);
        for (int64_t c = 0; c < cols; ++c) {
            double col[3] = {}, xc[3];
            for (int j = 0; j < n; ++j) col[j] = b_at(b, j, c);
            for (int i = 0; i < n; ++i) out[i * cols + c] = xc[i] = row_times(inv, i, n, col);
            if (stable && finite && !solves(scaled, ea, a_norm, n, col, xc)) stable = false;
        }
    }
    if (stable) return NdArray(std::move(x));
    const PivotedLU f = pivoted_lu(m, n);
    if (f.singular) return value_error("Singular matrix");
    for (int64_t c = 0; c < cols; ++c) {
        double col[3] = {}, y[3];
        for (int j = 0; j < n; ++j) col[j] = b_at(b, j, c);
        lu_solve(f, col, y);
        for (int i = 0; i < n; ++i) out[i * cols + c] = y[i];
    }
    return NdArray(std::move(x));
}

Result<NdArray> solve_complex(const NdArray& a, const NdArray& b, int n, int64_t cols) {
    Cx m[3][3], inv[3][3];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = {at2(a.data, i, j), a.imag ? at2(*a.imag, i, j) : 0.0};
    const Cx d = n == 2 ? det2(m) : det3(m);
    const double s = d.re * d.re + d.im * d.im;
    if (s < 1e-24) return value_error("Singular matrix");  // a NaN modulus passes
    scaled_adjugate(m, n, Cx{d.re / s, -d.im / s}, inv);
    BR_ASSIGN(Array xr, Array::empty(b.shape()));
    BR_ASSIGN(Array xi, Array::empty(b.shape()));
    double* out_re = xr.base();
    double* out_im = xi.base();
    for (int64_t c = 0; c < cols; ++c) {
        Cx col[3];
        for (int j = 0; j < n; ++j) col[j] = {b_at(b.data, j, c), b.imag ? b_at(*b.imag, j, c) : 0.0};
        for (int i = 0; i < n; ++i) {
            const Cx x = row_times(inv, i, n, col);
            out_re[i * cols + c] = x.re;
            out_im[i * cols + c] = x.im;
        }
    }
    return NdArray(std::move(xr), std::move(xi));
}

Result<NdArray> solve_small(const NdArray& a, const NdArray& b) {
    int64_t n = 0;
    if (!square(a.data, n)) return value_error("solve requires a square matrix A");
    if (b.ndim() != 1 && b.ndim() != 2) return value_error("b must be 1D or 2D");
    if (b.shape()[0] != n)
        return value_error("Incompatible shapes: A " + shape_text(a.shape()) + " and b " + shape_text(b.shape()));
    if (n != 2 && n != 3) return value_error("solve only supports 2x2 and 3x3 matrices");
    const int64_t cols = b.ndim() == 2 ? b.shape()[1] : 1;
    if (!a.is_complex() && !b.is_complex()) return solve_real(a.data, b.data, (int)n, cols);
    return solve_complex(a, b, (int)n, cols);
}

}  // namespace

Result<NdArray> solve(const NdArray& a, const NdArray& b) { return solve_small(a, b); }

Result<NdArray> solve_banded(uint64_t lower, uint64_t upper, const NdArray& ab, const NdArray& b) {
    if (ab.ndim() != 2) return value_error("ab must be a 2D array");
    if (b.ndim() != 1 && b.ndim() != 2) return value_error("b must be 1D or 2D");
    const uint64_t rows = (uint64_t)ab.shape()[0];
    if (rows != lower + upper + 1) return value_error("ab rows must equal lower + upper + 1");  // wraps
    const int64_t n = ab.shape()[1];
    if (b.shape()[0] != n) return value_error("b dimensions must match matrix size");
    if (n != 2 && n != 3) return value_error("solve_banded only supports 2x2 and 3x3 systems");
    // A[i][j] = ab[k][j] with i = k + j - upper (wrapping): each entry of the matrix is read from
    // its band row k = i + upper - j when there is one; band entries outside the matrix are not read.
    Mat3 dense = {};
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) {
            const uint64_t k = (uint64_t)i + upper - (uint64_t)j;
            if (k < rows) dense[i][j] = at2(ab.data, (int64_t)k, j);
        }
    BR_ASSIGN(Array m, array_of(dense, (int)n, (int)n));
    return solve_small(NdArray(std::move(m)), b);
}

}  // namespace brontel::linalg
