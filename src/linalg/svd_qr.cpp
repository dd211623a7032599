// svd, svdvals and qr of small real matrices. The singular values come from one-sided Jacobi
// rotations of the matrix itself, the singular vectors of svd from the Gram matrix AᵀA, QR from
// classical Gram-Schmidt applied twice (Householder reflections where that Q is not orthogonal to
// a few units: a rank-deficient matrix). Singular and rank-deficient matrices get limiting values instead of NaN:
// a zero singular value gets the left vector that completes the basis, a zero column of R gets a
// column of Q orthogonal to the earlier ones.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {
namespace {

// The exponent e that brings the largest magnitude of an n x n matrix into [0.5, 1) when the
// matrix is multiplied by 2^-e (exactly, so squares and products neither overflow nor underflow
// needlessly); false for a NaN or infinite entry. e = 0 for the zero matrix.
bool scale_exponent(const Mat3& a, int n, int& e) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!std::isfinite(a[i][j])) return false;
    e = binary_exponent(largest_magnitude(a, n));
    return true;
}

// Singular values of a matrix scaled by scale_exponent, largest first; they are accurate to a few
// units of eps·‖A‖, so a zero singular value comes out at rounding level. (The eigenvalues of AᵀA
// would square the condition number: a zero singular value came out near sqrt(eps)·‖A‖ and a
// rank test failed.) 2x2: the closed form σ₁ ± σ₂ = |(a + d, c - b)| and |(a - d, c + b)|, the
// smaller then as |det| / σ₁ rather than as a difference. 3x3: one-sided Jacobi, rotations of
// pairs of columns until every pair is orthogonal to working precision; the column lengths are
// then the singular values.
void scaled_singular_values(Mat3 u, int n, double (&sv)[3]) {
    if (n == 2) {
        const double a = u[0][0], b = u[0][1], c = u[1][0], d = u[1][1];
        sv[0] = 0.5 * (std::hypot(a + d, c - b) + std::hypot(a - d, c + b));
        sv[1] = sv[0] == 0.0 ? 0.0 : std::fabs(a * d - b * c) / sv[0];
        return;
    }
    // Convergence is quadratic: a few sweeps; the bound only guards the loop.
    for (int sweep = 0; sweep < 64; ++sweep) {
        bool rotated = false;
        for (int p = 0; p + 1 < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                double alpha = 0.0, beta = 0.0, gamma = 0.0;
                for (int i = 0; i < n; ++i) {
                    alpha += u[i][p] * u[i][p];
                    beta += u[i][q] * u[i][q];
                    gamma += u[i][p] * u[i][q];
                }
                if (!(std::fabs(gamma) > DBL_EPSILON * std::sqrt(alpha * beta))) continue;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::hypot(1.0, zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
                for (int i = 0; i < n; ++i) {
                    const double up = u[i][p], uq = u[i][q];
                    u[i][p] = c * up - s * uq;
                    u[i][q] = s * up + c * uq;
                }
                rotated = true;
            }
        if (!rotated) break;
    }
    for (int k = 0; k < n; ++k) {
        double len2 = 0.0;
        for (int i = 0; i < n; ++i) len2 += u[i][k] * u[i][k];
        sv[k] = std::sqrt(len2);
    }
    for (int k = 1; k < n; ++k)  // insertion sort, largest first
        for (int j = k; j > 0 && sv[j] > sv[j - 1]; --j) std::swap(sv[j], sv[j - 1]);
}

// The Gram matrix AᵀA of a 2x2 matrix: its diagonal and its off-diagonal entry.
struct Gram2 {
    double g00, g11, j;
};
Gram2 gram2(double a, double b, double c, double d) {
    return {c * c + a * a, d * d + b * b, a * b + d * c};
}

struct Vec2 {
    double x, y;
};
Vec2 unit(Vec2 v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x / len, v.y / len};
}

// u = A·v / σ, then made of unit length; nullopt-like `false` when σ or A·v is zero.
bool left_vector(double a, double b, double c, double d, Vec2 v, double sigma, Vec2& u) {
    if (sigma == 0.0) return false;
    const Vec2 w = {(a * v.x + b * v.y) / sigma, (c * v.x + d * v.y) / sigma};
    if (w.x * w.x + w.y * w.y == 0.0) return false;
    u = unit(w);
    return true;
}

Result<Array> matrix2(double m00, double m01, double m10, double m11) {
    const double values[4] = {m00, m01, m10, m11};
    const int64_t shape[2] = {2, 2};
    return Array::from_values(shape, values);
}

}  // namespace

Result<std::tuple<NdArray, NdArray, NdArray>> svd(const NdArray& x) {
    if (x.ndim() != 2 || x.shape()[0] != 2 || x.shape()[1] != 2) return value_error("svd only supports 2x2 matrices");
    Mat3 raw, m;
    read_square(x.data, 2, raw);
    int e;
    if (!scale_exponent(raw, 2, e)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        BR_ASSIGN(Array u, matrix2(nan, nan, nan, nan));
        BR_ASSIGN(Array s, matrix2(nan, nan, nan, nan));
        BR_ASSIGN(Array vt, matrix2(nan, nan, nan, nan));
        return std::tuple<NdArray, NdArray, NdArray>(NdArray(std::move(u)), NdArray(std::move(s)), NdArray(std::move(vt)));
    }
    // Everything below works on A scaled by a power of two: the vectors are the same, and the
    // test of J does not depend on the size of the entries.
    scale_by_power_of_two(raw, 2, -e, m);
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    const Gram2 g = gram2(a, b, c, d);
    double sv[3];
    scaled_singular_values(m, 2, sv);
    const double s1 = sv[0], s2 = sv[1];
    Vec2 v1, v2;
    if (std::fabs(g.j) > 1e-12) {
        // The eigenvector of AᵀA for λ₁ = σ₁², from whichever row of AᵀA - λ₁I keeps more: (J, λ₁ - G00)
        // loses its second component to cancellation when G00 is close to λ₁.
        const double l1 = s1 * s1;
        // (λ₁ - G11, J) points the same way as (J, λ₁ - G00) only for a positive J.
        const Vec2 p = {g.j, l1 - g.g00};
        const Vec2 q = g.j > 0.0 ? Vec2{l1 - g.g11, g.j} : Vec2{g.g11 - l1, -g.j};
        v1 = unit(p.x * p.x + p.y * p.y >= q.x * q.x + q.y * q.y ? p : q);
        // v₂ is orthogonal to v₁, its first component of the sign of J, as (J, λ₂ - G00) has it.
        v2 = g.j > 0.0 ? Vec2{v1.y, -v1.x} : Vec2{-v1.y, v1.x};
    } else if (g.g00 >= g.g11) {
        v1 = {1.0, 0.0}, v2 = {0.0, 1.0};
    } else {
        v1 = {0.0, 1.0}, v2 = {1.0, 0.0};
    }
    Vec2 u1 = {1.0, 0.0};
    left_vector(a, b, c, d, v1, s1, u1);
    // u₂ is orthogonal to u₁ with the sign of A·v₂: A·v₂ / σ₂ itself is rounding noise when σ₂ is
    // near eps·σ₁.
    const Vec2 perp = {0.0 - u1.y, u1.x};  // +0.0 where u1.y is 0
    const double along = (a * v2.x + b * v2.y) * perp.x + (c * v2.x + d * v2.y) * perp.y;
    const Vec2 u2 = along < 0.0 ? Vec2{-perp.x, -perp.y} : perp;
    BR_ASSIGN(Array u, matrix2(u1.x, u2.x, u1.y, u2.y));
    BR_ASSIGN(Array s, matrix2(std::ldexp(s1, e), 0.0, 0.0, std::ldexp(s2, e)));
    BR_ASSIGN(Array vt, matrix2(v1.x, v1.y, v2.x, v2.y));
    return std::tuple<NdArray, NdArray, NdArray>(NdArray(std::move(u)), NdArray(std::move(s)), NdArray(std::move(vt)));
}

Result<NdArray> svdvals(const NdArray& x) {
    if (x.ndim() != 2) return value_error("svdvals requires a 2D array");
    const int64_t r = x.shape()[0], c = x.shape()[1];
    if (r != c || (r != 2 && r != 3)) return value_error("svdvals only supports 2x2 and 3x3 matrices");
    const int n = (int)r;
    Mat3 a, m;
    read_square(x.data, n, a);
    double sv[3];
    int e;
    if (!scale_exponent(a, n, e)) {
        for (int k = 0; k < n; ++k) sv[k] = std::numeric_limits<double>::quiet_NaN();
    } else {
        scale_by_power_of_two(a, n, -e, m);
        scaled_singular_values(m, n, sv);
        for (int k = 0; k < n; ++k) sv[k] = std::ldexp(sv[k], e);
    }
    const int64_t shape[1] = {r};
    BR_ASSIGN(Array out, Array::from_values(shape, std::span<const double>(sv, (size_t)r)));
    return NdArray(std::move(out));
}

namespace {

// A unit vector orthogonal to q[0 .. j-1]: of the coordinate vectors, the one that keeps the most
// after the projections are removed (twice, for accuracy), normalised.
void complete_basis(const Mat3& q, int n, int j, double (&out)[3]) {
    double best = -1.0;
    for (int e = 0; e < n; ++e) {
        double v[3] = {};
        v[e] = 1.0;
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < j; ++k) {
                double p = 0.0;
                for (int i = 0; i < n; ++i) p += v[i] * q[i][k];
                for (int i = 0; i < n; ++i) v[i] -= p * q[i][k];
            }
        double len2 = 0.0;
        for (int i = 0; i < n; ++i) len2 += v[i] * v[i];
        if (len2 > best) {
            best = len2;
            const double len = std::sqrt(len2);
            for (int i = 0; i < n; ++i) out[i] = v[i] / len;
        }
    }
}

// Gram-Schmidt of an n x n matrix into q and r (both zeroed before); false where a squared column
// length overflowed or vanished (infinite, or below the least normal number for a column that is
// not zero), so that the factors cannot be trusted.
bool gram_schmidt(const Mat3& a, int n, Mat3& q, Mat3& r) {
    bool lengths_in_range = true;
    for (int j = 0; j < n; ++j) {
        double v[3];
        for (int i = 0; i < n; ++i) v[i] = a[i][j];
        // Projections of the column as read from A, not of the partly reduced v.
        for (int k = 0; k < j; ++k) {
            double p = a[0][j] * q[0][k];
            for (int i = 1; i < n; ++i) p = p + a[i][j] * q[i][k];
            r[k][j] = p;
            for (int i = 0; i < n; ++i) v[i] = v[i] - q[i][k] * p;
        }
        // Once more on what is left: when the column is nearly a combination of the earlier ones,
        // the first pass leaves a remainder that rounding has tilted towards them (a 3x3 matrix
        // of columns 1e-7 apart gave a Q with columns 0.15 from orthogonal). The second pass's
        // projections are at rounding level for any other matrix.
        for (int k = 0; k < j; ++k) {
            double p = v[0] * q[0][k];
            for (int i = 1; i < n; ++i) p = p + v[i] * q[i][k];
            if (p == 0.0) continue;
            r[k][j] = r[k][j] + p;
            for (int i = 0; i < n; ++i) v[i] = v[i] - q[i][k] * p;
        }
        double len2 = v[0] * v[0];
        for (int i = 1; i < n; ++i) len2 = len2 + v[i] * v[i];
        const bool zero_column = v[0] == 0.0 && v[1] == 0.0 && (n == 2 || v[2] == 0.0);
        if (!std::isnormal(len2) && !zero_column) lengths_in_range = false;
        r[j][j] = std::sqrt(len2);
        if (r[j][j] == 0.0) {
            double e[3];
            complete_basis(q, n, j, e);
            for (int i = 0; i < n; ++i) q[i][j] = e[i];
        } else {
            for (int i = 0; i < n; ++i) q[i][j] = v[i] / r[j][j];
        }
    }
    return lengths_in_range;
}

// True when the columns of q are orthonormal within a few units: max |QᵀQ - I| <= 3 eps (the
// rounding of the test itself is below n·eps/2). Gram-Schmidt twice gives that unless a column
// is numerically dependent on the earlier ones (rank deficiency: what is left of it is rounding,
// and its direction is noise).
bool orthonormal(const Mat3& q, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            double s = i == j ? -1.0 : 0.0;
            for (int k = 0; k < n; ++k) s += q[k][i] * q[k][j];
            if (!(std::fabs(s) <= 3.0 * DBL_EPSILON)) return false;  // also NaN
        }
    return true;
}

// sqrt(sum of squares) of v[from .. n-1], scaled by the largest so that nothing overflows or
// vanishes.
double column_length(const double* v, int from, int n) {
    double top = 0.0;
    for (int i = from; i < n; ++i) top = std::fmax(top, std::fabs(v[i]));
    if (top == 0.0 || !std::isfinite(top)) return top;
    double s = 0.0;
    for (int i = from; i < n; ++i) s += (v[i] / top) * (v[i] / top);
    return top * std::sqrt(s);
}

// QR by Householder reflections (as LAPACK's geqrf), Q formed explicitly, each column of Q and row
// of R then turned so that R's diagonal is not negative (the sign Gram-Schmidt gives). Q is
// orthogonal to rounding whatever A's rank: the backward-stable road where Gram-Schmidt's Q is not.
void householder_qr(const Mat3& a, int n, Mat3& q, Mat3& r) {
    double vs[2][3] = {}, fs[2] = {0.0, 0.0};  // the reflectors I - f v vᵀ (f = 0: none)
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r[i][j] = a[i][j], q[i][j] = i == j ? 1.0 : 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        double* v = vs[k];
        for (int i = k; i < n; ++i) v[i] = r[i][k];
        if (column_length(v, k + 1, n) == 0.0) continue;  // nothing to remove
        const double alpha = v[k];
        const double beta = -std::copysign(column_length(v, k, n), alpha);
        v[k] = alpha - beta;  // no cancellation: alpha and -beta have one sign
        double vv = 0.0;
        const double vtop = column_length(v, k, n);
        for (int i = k; i < n; ++i) v[i] /= vtop, vv += v[i] * v[i];
        const double f = fs[k] = 2.0 / vv;
        for (int j = k + 1; j < n; ++j) {
            double d = 0.0;
            for (int i = k; i < n; ++i) d += v[i] * r[i][j];
            for (int i = k; i < n; ++i) r[i][j] -= f * d * v[i];
        }
        r[k][k] = beta;
        for (int i = k + 1; i < n; ++i) r[i][k] = 0.0;
    }
    // Q = H0 H1 applied to I last reflector first, as LAPACK's orgqr (accumulating from the first
    // one left 6 units in QᵀQ - I where this leaves 4).
    for (int k = n - 2; k >= 0; --k) {
        if (fs[k] == 0.0) continue;
        const double* v = vs[k];
        for (int j = 0; j < n; ++j) {
            double d = 0.0;
            for (int i = k; i < n; ++i) d += v[i] * q[i][j];
            for (int i = k; i < n; ++i) q[i][j] -= fs[k] * d * v[i];
        }
    }
    for (int k = 0; k < n; ++k)
        if (std::signbit(r[k][k])) {
            for (int j = k; j < n; ++j) r[k][j] = -r[k][j];
            for (int i = 0; i < n; ++i) q[i][k] = -q[i][k];
        }
}

}  // namespace

Result<std::pair<NdArray, NdArray>> qr(const NdArray& x) {
    if (x.ndim() != 2) return value_error("qr requires a 2D array");
    const int64_t rows = x.shape()[0], cols = x.shape()[1];
    if (rows != cols || (rows != 2 && rows != 3)) return value_error("qr only supports 2x2 and 3x3 matrices");
    const int n = (int)rows;
    Mat3 a, q = {}, r = {};
    read_square(x.data, n, a);
    // Where a column length overflowed or vanished (R of 1e200 * [[3, 1], [4, 2]] began with inf),
    // entries beyond 2^300 or below 2^-300 are factored again as Q of the matrix times 2^-e, R times
    // 2^e after. Entries far apart whose lengths are in range keep the plain factors: scaling by the
    // largest would flush the squares of the smallest.
    int e = 0;
    if (!gram_schmidt(a, n, q, r) && (e = range_exponent(a, n)) != 0) {
        Mat3 b;
        scale_by_power_of_two(a, n, -e, b);
        std::memset(q, 0, sizeof q);
        std::memset(r, 0, sizeof r);
        gram_schmidt(b, n, q, r);
    }
    if (!orthonormal(q, n) && all_finite(a, n)) {
        // Householder on A times 2^-e (e the exponent of its largest entry): exact scaling, R times
        // 2^e after.
        Mat3 b;
        e = binary_exponent(largest_magnitude(a, n));
        scale_by_power_of_two(a, n, -e, b);
        householder_qr(b, n, q, r);
    }
    if (e != 0) scale_by_power_of_two(r, n, e, r);
    BR_ASSIGN(Array qa, array_of(q, n, n));
    BR_ASSIGN(Array ra, array_of(r, n, n));
    return std::pair<NdArray, NdArray>(NdArray(std::move(qa)), NdArray(std::move(ra)));
}

}  // namespace brontel::linalg
