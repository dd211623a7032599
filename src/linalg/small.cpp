#include "linalg/small.h"

#include <algorithm>
#include <atomic>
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

Status inv_matrix(const Mat3& a, int n, Mat3& out) {
    if (!inverse_of(a, n, out)) return value_error("Singular matrix");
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
