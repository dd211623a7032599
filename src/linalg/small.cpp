#include "linalg/small.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>

#include "threadpool/pool.h"

namespace brontel::linalg {

Result<Array> array_of(const Mat3& m, int rows, int cols) {
    const int64_t shape[2] = {rows, cols};
    BR_ASSIGN(Array out, Array::empty(shape));
    double* p = out.base();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) *p++ = m[i][j];
    return out;
}

void scale_by_power_of_two(const Mat3& a, int n, int e, Mat3& out) {
    if (e >= -1022 && e <= 1023) {
        // One correctly rounded product each, as ldexp gives it, with a single ldexp.
        const double f = std::ldexp(1.0, e);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) out[i][j] = a[i][j] * f;
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i][j] = std::ldexp(a[i][j], e);
}

namespace {

// binary_exponent of a finite non-zero magnitude; INT_MIN (no bound) for zero, inf and NaN.
int exponent_of(double v) { return v == 0.0 || !std::isfinite(v) ? INT_MIN : binary_exponent(v); }

bool plain_inverse(const Mat3& a, int n, double det, Mat3& out) {
    if (det == 0.0) return false;  // either zero; NaN passes
    scaled_adjugate(a, n, 1.0 / det, out);
    return true;
}

}  // namespace

Powers equilibrate(const Mat3& a, int n, Mat3& b) {
    Powers p;
    int c[3] = {INT_MIN, INT_MIN, INT_MIN};
    for (int i = 0; i < n; ++i) {
        int top = INT_MIN;
        for (int j = 0; j < n; ++j) top = std::max(top, exponent_of(a[i][j]));
        p.row[i] = top == INT_MIN ? 0 : top;
        for (int j = 0; j < n; ++j)
            if (const int e = exponent_of(a[i][j]); e != INT_MIN) c[j] = std::max(c[j], e - p.row[i]);
    }
    for (int j = 0; j < n; ++j) p.col[j] = c[j] == INT_MIN ? 0 : c[j];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) b[i][j] = std::ldexp(a[i][j], -(p.row[i] + p.col[j]));
    return p;
}

bool inverse_of(const Mat3& a, int n, Mat3& out) {
    const double det = n == 2 ? det2(a) : det3(a);
    if (!std::isnormal(det) && range_exponent(a, n) != 0) [[unlikely]] {
        // A = Dr^-1 B Dc^-1 for B = equilibrate(A), so inv(A) = Dc^-1 inv(B) Dr^-1: entry (i, j) of
        // inv(B) times 2^-(col[i] + row[j]). Where one common power would do, these give its bits
        // (powers of two leave the rounding alone); entries far apart keep what it would flush
        // (inv of [[1, 0, 2], [0, 1.8e308, 0], [1, 0, 1]] raised "Singular matrix").
        Mat3 b, r;
        const Powers p = equilibrate(a, n, b);
        if (!plain_inverse(b, n, n == 2 ? det2(b) : det3(b), r)) return false;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) out[i][j] = std::ldexp(r[i][j], -(p.col[i] + p.row[j]));
        return true;
    }
    return plain_inverse(a, n, det, out);
}

PivotedLU pivoted_lu(const Mat3& a, int n) {
    PivotedLU f;
    f.n = n;
    f.e = binary_exponent(largest_magnitude(a, n));
    scale_by_power_of_two(a, n, -f.e, f.lu);
    Mat3& m = f.lu;
    for (int j = 0; j < n; ++j) {
        int p = j;  // the first of the largest magnitudes, as idamax
        for (int i = j + 1; i < n; ++i)
            if (std::fabs(m[i][j]) > std::fabs(m[p][j])) p = i;
        if (p != j) {
            for (int k = 0; k < n; ++k) std::swap(m[p][k], m[j][k]);
            std::swap(f.perm[p], f.perm[j]);
            f.odd = !f.odd;
        }
        if (m[j][j] == 0.0) {  // NaN goes on
            f.singular = true;
            continue;
        }
        for (int i = j + 1; i < n; ++i) {
            const double l = m[i][j] / m[j][j];
            m[i][j] = l;
            for (int k = j + 1; k < n; ++k) m[i][k] -= l * m[j][k];
        }
    }
    return f;
}

double lu_determinant(const PivotedLU& f, int extra) {
    double mantissa = f.odd ? -1.0 : 1.0;
    int64_t exponent = 0;
    for (int k = 0; k < f.n; ++k) {
        int ek = 0;
        mantissa *= std::frexp(f.lu[k][k], &ek);  // each in [0.5, 1): the product stays normal
        exponent += ek;
    }
    exponent += (int64_t)f.n * f.e + extra;
    // ldexp saturates: beyond these it is inf or 0 anyway.
    exponent = std::clamp<int64_t>(exponent, -4000, 4000);
    return std::ldexp(mantissa, (int)exponent);
}

void lu_solve(const PivotedLU& f, const double* b, double* x) {
    const int n = f.n;
    // b times 2^-eb in range as A's factors are, x = solution of the scaled system times 2^(eb - e).
    double top = 0.0;
    for (int i = 0; i < n; ++i) top = std::fmax(top, std::fabs(b[i]));
    const int eb = binary_exponent(top);
    double y[3];
    for (int i = 0; i < n; ++i) {
        double s = std::ldexp(b[f.perm[i]], -eb);
        for (int k = 0; k < i; ++k) s -= f.lu[i][k] * y[k];
        y[i] = s;
    }
    for (int i = n; i-- > 0;) {
        double s = y[i];
        for (int k = i + 1; k < n; ++k) s -= f.lu[i][k] * y[k];
        y[i] = s / f.lu[i][i];
    }
    const int shift = eb - f.e;  // both within +-1100
    for (int i = 0; i < n; ++i) x[i] = std::ldexp(y[i], shift);
}

namespace {

// a itself when its largest entry is within 2^+-100 (then no product of three entries overflows
// or vanishes below eps times the largest), else a times the power of two that brings it near 1.
const Mat3& in_range(const Mat3& a, int n, Mat3& scaled) {
    const double top = largest_magnitude(a, n);
    if (top >= 0x1p-100 && top <= 0x1p100) return a;
    scale_by_power_of_two(a, n, -binary_exponent(top), scaled);
    return scaled;
}

// Units of eps: the closed-form determinant is kept where a bound on its backward error is within
// kBackward (its measured error stays below one unit); the closed-form inverse where its residual
// is within kResidual, about the largest the pivoted factors' residual takes (NumPy's as well).
constexpr double kBackward = 4.0, kResidual = 1.0;

}  // namespace

bool det3_backward_stable(const Mat3& a0) {
    Mat3 scaled;
    const Mat3& a = in_range(a0, 3, scaled);
    double terms = 0.0, adj2 = 0.0, a2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const int i1 = i == 0 ? 1 : 0, i2 = i == 2 ? 1 : 2;
        for (int j = 0; j < 3; ++j) {
            const int j1 = j == 0 ? 1 : 0, j2 = j == 2 ? 1 : 2;
            const double p = a[i1][j1] * a[i2][j2], q = a[i1][j2] * a[i2][j1];
            const double minor = p - q;
            adj2 += minor * minor;
            a2 += a[i][j] * a[i][j];
            if (i == 0) terms += std::fabs(a[0][j]) * (std::fabs(p) + std::fabs(q));
        }
    }
    // Each product of the closed form is rounded at most four times on its way to the result: its
    // error is below 2.5 eps·terms (eps = 2u). The comparison fails for NaN.
    return 2.5 * terms <= kBackward * std::sqrt(adj2 * a2);
}

namespace {

// True when every entry of the 3x3 matrix a is an integer of magnitude below 2^16: every product
// and sum of the closed-form determinant is then exact (below 2^51), so it is det(A) itself.
bool small_integers(const Mat3& a) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(a[i][j]) < 65536.0) || a[i][j] != std::trunc(a[i][j])) return false;
    return true;
}

}  // namespace

double stable_determinant(const Mat3& m, int n) {
    const double plain = n == 2 ? det2(m) : det3(m);
    double closed = plain;
    Mat3 b;
    if (!std::isnormal(plain) && range_exponent(m, n) != 0) {
        // det(A) = 2^(sum r + sum c) det(B), B's entry (i, j) that of A times 2^-(r_i + c_j), rounded
        // once: an overflow is +-inf, not inf - inf. Every product of the formula takes one entry of
        // each row and column, so the powers leave its rounding alone, and scaling each row and
        // column by its own largest entry keeps the small entries that one common power would
        // push below the smallest normal number.
        const Powers p = equilibrate(m, n, b);
        int total = 0;
        for (int k = 0; k < n; ++k) total += p.row[k] + p.col[k];
        closed = std::ldexp(n == 2 ? det2(b) : det3(b), total);
    }
    // (Tested on A itself: the bound is relative to |A|, not to the equilibrated matrix's size.)
    if (n == 2 || !all_finite(m, n) || small_integers(m) || det3_backward_stable(m)) return closed;
    return lu_determinant(pivoted_lu(m, n));
}

namespace {

// |AX - I| <= kResidual·eps·|A|·|X| (Frobenius norms), A and X each taken near 1 by a power of
// two so that no product overflows: I is then I times the product of the two powers, which may be
// subnormal or zero where |A|·|X| is near 2^1074 or beyond (the test is then as weak as the norms
// make it, and the powers' flush of tiny entries is far below eps·|A|·|X|).
bool inverse_backward_stable(const Mat3& a0, const Mat3& x0, int n) {
    Mat3 sa, sx;
    const int ea = binary_exponent(largest_magnitude(a0, n)), ex = binary_exponent(largest_magnitude(x0, n));
    scale_by_power_of_two(a0, n, -ea, sa);
    scale_by_power_of_two(x0, n, -ex, sx);
    const double one = std::ldexp(1.0, -(ea + ex));
    double r2 = 0.0, a2 = 0.0, x2 = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? -one : 0.0;
            for (int k = 0; k < n; ++k) s += sa[i][k] * sx[k][j];
            r2 += s * s;
            a2 += sa[i][j] * sa[i][j];
            x2 += sx[i][j] * sx[i][j];
        }
    return std::sqrt(r2) <= kResidual * DBL_EPSILON * std::sqrt(a2 * x2);  // NaN and inf fail
}

}  // namespace

bool stable_inverse(const Mat3& a, int n, Mat3& out) {
    if (n == 2 || !all_finite(a, n)) return inverse_of(a, n, out);
    if (inverse_of(a, n, out)) {
        if (inverse_backward_stable(a, out, n)) return true;
    } else if (det3_backward_stable(a)) {
        return false;  // a zero determinant within rounding of A's own
    }
    const PivotedLU f = pivoted_lu(a, n);
    if (f.singular) return false;
    for (int j = 0; j < n; ++j) {
        double e[3] = {0.0, 0.0, 0.0}, y[3];
        e[j] = 1.0;
        lu_solve(f, e, y);
        for (int i = 0; i < n; ++i) out[i][j] = y[i];
    }
    return true;
}

Status inv_matrix(const Mat3& a, int n, Mat3& out) {
    if (!stable_inverse(a, n, out)) return value_error("Singular matrix");
    return {};
}

namespace {

// Matrices per chunk of the stack: a few microseconds of work.
constexpr int64_t kStackGrain = 1024;

// Inverses of a (k, 2, 2) stack, one independent task per matrix. A member whose determinant is
// zero has no inverse and fails the whole call, as a single matrix does (NaN passes, as there).
Result<NdArray> inv_stack(const NdArray& a) {
    const int64_t k = a.shape()[0];
    const int64_t shape[3] = {k, 2, 2};
    // The pool serves every stack, the empty one included.
    BR_TRY(pool::global_pool());
    const Array& re = a.data;
    const int64_t s0 = re.strides()[0], s1 = re.strides()[1], s2 = re.strides()[2];
    BR_ASSIGN(Array out_re, Array::empty(shape));
    double* o = out_re.base();
    std::atomic<bool> singular{false};
    if (!a.imag) {
        const double* x = re.base();
        BR_TRY(pool::parallel_for(k, kStackGrain, [&](int64_t begin, int64_t end) {
            for (int64_t m = begin; m < end; ++m) {
                const double* p = x + m * s0;
                const double a00 = p[0], a01 = p[s2], a10 = p[s1], a11 = p[s1 + s2];
                double* q = o + 4 * m;
                const double det = a11 * a00 - a10 * a01;
                if (!std::isnormal(det)) [[unlikely]] {
                    // As a single matrix: scaled first where its determinant overflowed or vanished.
                    const Mat3 x = {{a00, a01, 0.0}, {a10, a11, 0.0}, {0.0, 0.0, 0.0}};
                    Mat3 r;
                    if (!inverse_of(x, 2, r)) {
                        singular.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    q[0] = r[0][0], q[1] = r[0][1], q[2] = r[1][0], q[3] = r[1][1];
                    continue;
                }
                const double r = 1.0 / det;
                q[0] = a11 * r, q[1] = -a01 * r, q[2] = -a10 * r, q[3] = a00 * r;
            }
        }));
        if (singular.load(std::memory_order_relaxed)) return value_error("Singular matrix");
        return NdArray(std::move(out_re));
    }
    const Array& im = *a.imag;
    const int64_t t0 = im.strides()[0], t1 = im.strides()[1], t2 = im.strides()[2];
    BR_ASSIGN(Array out_im, Array::empty(shape));
    double* oi = out_im.base();
    const double* x = re.base();
    const double* y = im.base();
    BR_TRY(pool::parallel_for(k, kStackGrain, [&](int64_t begin, int64_t end) {
        for (int64_t m = begin; m < end; ++m) {
            const double* p = x + m * s0;
            const double* q = y + m * t0;
            const double x00 = p[0], x01 = p[s2], x10 = p[s1], x11 = p[s1 + s2];
            const double y00 = q[0], y01 = q[t2], y10 = q[t1], y11 = q[t1 + t2];
            const double d = ((x00 * x11 - y00 * y11) - x01 * x10) + y01 * y10;
            const double e = ((x00 * y11 + y00 * x11) - x01 * y10) - y01 * x10;
            if (d == 0.0 && e == 0.0) [[unlikely]]
                singular.store(true, std::memory_order_relaxed);
            const double s = e * e + d * d;
            const double wr = d / s, wi = -e / s;
            // (x + iy) * w, negated for the off-diagonal entries.
            double* rr = o + 4 * m;
            double* ii = oi + 4 * m;
            rr[0] = x11 * wr - y11 * wi, ii[0] = y11 * wr + x11 * wi;
            rr[1] = -(x01 * wr - y01 * wi), ii[1] = -(y01 * wr + x01 * wi);
            rr[2] = -(x10 * wr - y10 * wi), ii[2] = -(y10 * wr + x10 * wi);
            rr[3] = x00 * wr - y00 * wi, ii[3] = y00 * wr + x00 * wi;
        }
    }));
    if (singular.load(std::memory_order_relaxed)) return value_error("Singular matrix");
    return NdArray(std::move(out_re), std::move(out_im));
}

}  // namespace

Result<NdArray> inv_small(const NdArray& a) {
    const Shape& s = a.shape();
    if (a.ndim() == 2) {
        if (s[0] != s[1]) return value_error("inv requires a square matrix");
        if (s[0] != 2 && s[0] != 3) return value_error("inv only supports 2x2 and 3x3 matrices");
        const int n = (int)s[0];
        Mat3 m, r;
        read_square(a.data, n, m);
        BR_TRY(inv_matrix(m, n, r));
        BR_ASSIGN(Array out, array_of(r, n, n));
        return NdArray(std::move(out));
    }
    if (a.ndim() == 3 && s[1] == 2 && s[2] == 2) return inv_stack(a);
    return value_error("inv requires a square matrix");
}

}  // namespace brontel::linalg
