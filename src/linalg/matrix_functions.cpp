// pinv, matrix_power, cholesky, trace and diagonal: real parts only, real results.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "linalg/linalg.h"
#include "linalg/small.h"
#include "core/stop/stop.h"

namespace brontel::linalg {
namespace {

// C = A times B for n x n matrices, each entry summed from 0.0 in increasing t.
void matrix_product_small(const Mat3& a, const Mat3& b, int n, Mat3& c) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int t = 0; t < n; ++t) s = s + a[i][t] * b[t][j];
            c[i][j] = s;
        }
}

bool same_bits(const Mat3& a, const Mat3& b, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::bit_cast<uint64_t>(a[i][j]) != std::bit_cast<uint64_t>(b[i][j])) return false;
    return true;
}

}  // namespace

// The inverse for a square 2x2 or 3x3 matrix; (AᵀA)⁻¹Aᵀ for a matrix of 2 or 3 columns and more
// rows, computed as R⁻¹Qᵀ from A = QR (Gram-Schmidt applied twice, which keeps Q orthogonal to
// working precision): forming AᵀA would square the condition number, and a matrix whose columns
// are nearly dependent lost every digit. A column that keeps no more than rows * eps of the
// longest column's length once the earlier ones are removed makes A singular. With fewer rows
// than columns AᵀA is singular whatever the values (rounding used to hide it and gave numbers
// that were no inverse of anything), so that is "Singular matrix" too.
Result<NdArray> pinv(const NdArray& a) {
    if (a.ndim() != 2) return value_error("pinv requires a 2D array");
    const int64_t r = a.shape()[0], c = a.shape()[1];
    if (r == c && r < 4) return inv_small(a);
    // AᵀA is c x c; only a 2x2 or 3x3 one can be inverted.
    if (c != 2 && c != 3) return value_error("inv only supports 2x2 and 3x3 matrices");
    if (r < c) return value_error("Singular matrix");
    const Array& x = a.data;
    const int n = (int)c;
    std::vector<double> q((size_t)r * (size_t)n);  // column k at q[k * r]
    Mat3 rr = {};
    double longest = 0.0;
    for (int j = 0; j < n; ++j) {
        double* v = &q[(size_t)j * (size_t)r];
        double len2 = 0.0;
        for (int64_t i = 0; i < r; ++i) {
            v[i] = at2(x, i, j);
            len2 += v[i] * v[i];
        }
        longest = std::max(longest, std::sqrt(len2));
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < j; ++k) {
                const double* qk = &q[(size_t)k * (size_t)r];
                double p = 0.0;
                for (int64_t i = 0; i < r; ++i) p += qk[i] * v[i];
                rr[k][j] += p;
                for (int64_t i = 0; i < r; ++i) v[i] -= p * qk[i];
            }
        len2 = 0.0;
        for (int64_t i = 0; i < r; ++i) len2 += v[i] * v[i];
        rr[j][j] = std::sqrt(len2);
        for (int64_t i = 0; i < r; ++i) v[i] /= rr[j][j];
    }
    const double tol = (double)r * DBL_EPSILON * longest;
    for (int j = 0; j < n; ++j)
        if (rr[j][j] <= tol) return value_error("Singular matrix");  // NaN goes on and spreads
    // Column l of the result solves R p = (row l of Q), by back substitution.
    const int64_t shape[2] = {c, r};
    BR_ASSIGN(Array out, Array::empty(shape));
    double* o = out.base();
    for (int64_t l = 0; l < r; ++l)
        for (int s = n; s-- > 0;) {
            double sum = q[(size_t)s * (size_t)r + (size_t)l];
            for (int u = s + 1; u < n; ++u) sum -= rr[s][u] * o[u * r + l];
            o[s * r + l] = sum / rr[s][s];
        }
    return NdArray(std::move(out));
}

// |n| - 1 sequential products, as a chain of products rounds. Each power is a function of the
// bits of the one before, so once a power repeats the bits of an earlier one the chain runs in a
// cycle: a product that leaves P unchanged (the identity, zeros, all NaN) ends it at once, and a
// longer cycle (a rotation by a quarter turn, a permutation) is found by Brent's method, comparing
// each power with the one kept at the last power-of-two distance; the steps left are then reduced
// modulo the cycle's length. A chain without a cycle asks the stop flag, so Ctrl-C ends it.
// From |n| = 2^31 on, NumPy's binary powering instead: the squares a, a^2, a^4, ..., each one
// whose bit of |n| is set multiplied in from the right, lowest first.
Result<NdArray> matrix_power(const NdArray& a, int64_t n) {
    int64_t size = 0;
    if (!square(a.data, size)) return value_error("matrix_power requires a square matrix");
    if (size != 2 && size != 3) return value_error("matrix_power only supports 2x2 and 3x3 matrices");
    const int k = (int)size;
    Mat3 p = {};
    if (n == 0) {
        for (int i = 0; i < k; ++i) p[i][i] = 1.0;
        BR_ASSIGN(Array out, array_of(p, k, k));
        return NdArray(std::move(out));
    }
    Mat3 base = {};
    read_square(a.data, k, base);
    if (n < 0) {
        Mat3 m;
        std::copy(&base[0][0], &base[0][0] + 9, &m[0][0]);
        BR_TRY(inv_matrix(m, k, base));
    }
    const uint64_t magnitude = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;  // n may be -2^63
    std::copy(&base[0][0], &base[0][0] + 9, &p[0][0]);
    if (magnitude >= (uint64_t{1} << 31)) {
        Mat3 z, next;
        std::copy(&base[0][0], &base[0][0] + 9, &z[0][0]);
        bool have = false;
        for (uint64_t m = magnitude;; ) {
            if (m & 1) {
                if (have) {
                    matrix_product_small(p, z, k, next);
                    std::copy(&next[0][0], &next[0][0] + 9, &p[0][0]);
                } else {
                    std::copy(&z[0][0], &z[0][0] + 9, &p[0][0]);
                    have = true;
                }
            }
            m >>= 1;
            if (m == 0) break;
            matrix_product_small(z, z, k, next);
            std::copy(&next[0][0], &next[0][0] + 9, &z[0][0]);
        }
        BR_ASSIGN(Array out, array_of(p, k, k));
        return NdArray(std::move(out));
    }
    int64_t steps = (int64_t)magnitude - 1;
    Mat3 mark;
    std::copy(&p[0][0], &p[0][0] + 9, &mark[0][0]);
    int64_t since_mark = 0, window = 1;
    bool cycle_found = false;
    // A product takes some tens of nanoseconds: the flag is asked about every millisecond.
    constexpr int64_t kPollSteps = int64_t{1} << 14;
    pool::StopScope scope;  // a chain without a cycle is stopped by a signal (core/stop/stop.h)
    for (int64_t s = 0; s < steps; ++s) {
        Mat3 next;
        matrix_product_small(p, base, k, next);
        if (same_bits(next, p, k)) break;
        std::copy(&next[0][0], &next[0][0] + 9, &p[0][0]);
        if ((s + 1) % kPollSteps == 0 && pool::stop_requested()) return ErrorValue::stopped();
        if (cycle_found) continue;
        ++since_mark;
        if (same_bits(p, mark, k)) {
            // The powers repeat every since_mark steps from here on.
            cycle_found = true;
            steps = s + 1 + (steps - (s + 1)) % since_mark;
        } else if (since_mark == window) {
            std::copy(&p[0][0], &p[0][0] + 9, &mark[0][0]);
            since_mark = 0;
            window *= 2;  // at most twice the chain's length
        }
    }
    BR_ASSIGN(Array out, array_of(p, k, k));
    return NdArray(std::move(out));
}

// Reads only the lower triangle; no test of symmetry or definiteness (NaN and infinities flow on).
Result<NdArray> cholesky(const NdArray& a) {
    int64_t size = 0;
    if (!square(a.data, size)) return value_error("cholesky requires a square matrix");
    if (size != 2 && size != 3) return value_error("cholesky only supports 2x2 and 3x3 matrices");
    const Array& x = a.data;
    // Each pivot is the root of a positive number, or the matrix has no factor (a zero or
    // negative radicand would only give NaN or inf entries). NaN passes, as in NumPy.
    const auto pivot = [](double radicand, double& out) {
        out = std::sqrt(radicand);
        return !(radicand <= 0.0);
    };
    Mat3 l = {};
    bool definite = pivot(at2(x, 0, 0), l[0][0]);
    l[1][0] = at2(x, 1, 0) / l[0][0];
    definite = definite && pivot(at2(x, 1, 1) - l[1][0] * l[1][0], l[1][1]);
    if (size == 3) {
        l[2][0] = at2(x, 2, 0) / l[0][0];
        l[2][1] = (at2(x, 2, 1) - l[1][0] * l[2][0]) / l[1][1];
        definite = definite && pivot((at2(x, 2, 2) - l[2][0] * l[2][0]) - l[2][1] * l[2][1], l[2][2]);
    }
    if (!definite) return value_error("Matrix is not positive definite");
    BR_ASSIGN(Array out, array_of(l, (int)size, (int)size));
    return NdArray(std::move(out));
}

Result<double> trace(const NdArray& a) {
    int64_t n = 0;
    if (!square(a.data, n)) return value_error("trace requires a square matrix");
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s = s + at2(a.data, i, i);
    return s;
}

Result<NdArray> diagonal(const NdArray& a) {
    if (a.ndim() != 2) return value_error("diagonal requires a 2D array");
    const int64_t k = std::min(a.shape()[0], a.shape()[1]);
    const int64_t shape[1] = {k};
    BR_ASSIGN(Array out, Array::empty(shape));
    double* p = out.base();
    for (int64_t i = 0; i < k; ++i) p[i] = at2(a.data, i, i);
    return NdArray(std::move(out));
}

}  // namespace brontel::linalg
