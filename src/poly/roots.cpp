// polyroots_rs: closed forms for degrees 1 and 2; from degree 3 on, 200 unshifted QR steps on the
// companion matrix (modified Gram-Schmidt, no convergence test), whose diagonal is returned.
#include <algorithm>
#include <cmath>

#include "core/numerics/power_of_two.h"
#include "core/record/smallvec.h"
#include "core/record/system_memory.h"
#include "core/numerics/vector_level.h"
#include "core/stop/stop.h"

#include "poly/coefficients.h"
#include "poly/poly.h"

namespace brontel::poly {
namespace {

constexpr int kSteps = 200;

// s[j] = s[j] + f * x[j] and x[j] = x[j] - f * s[j] for j in [from, to): one term of many
// independent sums, in vector lanes.
[[gnu::always_inline]] inline void project_row_body(double* __restrict s, const double* __restrict x, double f,
                                                    size_t from, size_t to) {
    for (size_t j = from; j < to; ++j) s[j] = s[j] + f * x[j];
}
[[gnu::always_inline]] inline void reduce_row_body(double* __restrict x, const double* __restrict s, double f,
                                                   size_t from, size_t to) {
    for (size_t j = from; j < to; ++j) x[j] = x[j] - f * s[j];
}

// Every matrix is kept by rows (m[i*n + j] = M[i][j]). Gram-Schmidt runs right-looking: once
// column p of Q is made, every later column of the working copy W is projected on it at once. Each
// later column still meets the projections in the order q = 0, 1, ... and each dot product and
// update runs over k in order, so every value is the one the column-by-column form gives; but the
// innermost loops now run across columns, independent sums the compiler can put in vector lanes
// (no sum is reordered), and the time of a step drops by the vector width and more.
//
// The steps are one body compiled per vector level, so the row loops inline into it rather than
// being called through a pointer some sixteen million times for degree 200. `finite` holds n flags.
[[gnu::always_inline]] inline void qr_steps_body(double* a, double* w, double* q, double* r, double* acc,
                                                 bool* finite, size_t n, int steps) {
    const size_t nn = n * n;
    for (int step = 0; step < steps; ++step) {
        std::copy(a, a + nn, w);
        std::fill(q, q + nn, 0.0);
        std::fill(r, r + nn, 0.0);
        for (size_t p = 0; p < n; ++p) {
            double ss = 0.0;
            for (size_t k = 0; k < n; ++k) ss = ss + w[k * n + p] * w[k * n + p];
            const double norm = std::sqrt(ss);
            r[p * n + p] = norm;
            if (norm > 1e-15)
                for (size_t k = 0; k < n; ++k) q[k * n + p] = w[k * n + p] / norm;
            if (p + 1 == n) break;
            // R[p][j] = sum over k of Q[k][p] * W[k][j], then W[k][j] -= Q[k][p] * R[p][j], j > p.
            double* s = &r[p * n];
            for (size_t k = 0; k < n; ++k) project_row_body(s, &w[k * n], q[k * n + p], p + 1, n);
            for (size_t k = 0; k < n; ++k) reduce_row_body(&w[k * n], s, q[k * n + p], p + 1, n);
        }
        // A = R * Q: A[i][j] = 0.0 plus R[i][k] * Q[k][j] for k in order. A zero R[i][k] against a
        // finite row of Q adds a zero to a sum that is never -0.0, which changes nothing: skipped.
        for (size_t k = 0; k < n; ++k) {
            bool f = true;
            for (size_t j = 0; j < n; ++j) f = f && std::isfinite(q[k * n + j]);
            finite[k] = f;
        }
        for (size_t i = 0; i < n; ++i) {
            std::fill(acc, acc + n, 0.0);
            for (size_t k = 0; k < n; ++k) {
                const double rik = r[i * n + k];
                if (rik == 0.0 && finite[k]) continue;
                project_row_body(acc, &q[k * n], rik, 0, n);
            }
            std::copy(acc, acc + n, a + i * n);
        }
    }
}

Result<Coeffs> companion_diagonal(const Coeffs& c) {
    const size_t n = c.size() - 1;
    // Four n x n matrices, all written before the first step: more than the machine holds is
    // refused here, not killed once their pages are touched.
    const unsigned __int128 cells = (unsigned __int128)4 * n * n;
    if (cells > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    if ((uint64_t)cells * sizeof(double) > memory_and_swap()) throw ScratchAllocationFailure((uint64_t)cells + n, sizeof(double));
    Coeffs a(n * n, 0.0), w(n * n), q(n * n), r(n * n), acc(n);
    SmallVec<bool, 8> finite(n, true);
    for (size_t i = 0; i + 1 < n; ++i) a[(i + 1) * n + i] = 1.0;           // M[i+1][i]
    for (size_t row = 0; row < n; ++row) a[row * n + n - 1] = (-c[n - row]) / c[0];  // M[row][n-1]
    // A step costs about 4 n^3 operations: a long polynomial takes minutes with the interpreter lock
    // held, so from degree 64 the stop flag (core/stop/stop.h) is asked after every step and an
    // interrupt ends the call.
    const int chunk = n >= 64 ? 1 : kSteps;
    const auto steps = pick_body<&qr_steps_body>();
    pool::StopScope scope;
    for (int done = 0; done < kSteps; done += chunk) {
        steps(a.data(), w.data(), q.data(), r.data(), acc.data(), finite.data(), n, chunk);
        if (chunk < kSteps && pool::stop_requested()) return ErrorValue::stopped();
    }
    Coeffs d(n);
    for (size_t i = 0; i < n; ++i) d[i] = a[i * n + i];
    return d;
}

// The roots of a quadratic do not change when its three coefficients are scaled together: where
// b*b, 4ac or 2a overflows or vanishes and the largest finite one is beyond 2^300 or below
// 2^-300, all three are taken times a power of two that brings it near 1 (x^2 - 1e200 x + 1 gave
// -inf and inf for 1e-200 and 1e200). Any other quadratic is left as it is: coefficients far apart
// whose products are normal numbers would lose the smallest to the scaling (1e300 x^2 + x + 1e-300
// has a complex pair of roots).
bool products_in_range(const double (&q)[3]) {
    const double a = q[0], b = q[1], k = q[2];
    return (b == 0.0 || std::isnormal(b * b)) && (a == 0.0 || k == 0.0 || std::isnormal((-4.0 * a) * k)) &&
           (a == 0.0 || std::isnormal(a + a));
}
void scale_quadratic(double (&q)[3]) {
    if (products_in_range(q)) return;
    double top = 0.0;
    for (double v : q) top = std::fmax(top, std::fabs(v));
    if (const int e = far_exponent(top); e != 0)
        for (double& v : q) v = std::ldexp(v, -e);
}

}  // namespace

Result<NdArray> polyroots_rs(const NdArray& coef) {
    const Coeffs c = coefficients(coef);
    switch (c.size()) {
        case 0:  // no degree to speak of: no roots, as for a constant
        case 1: return vector_result({});
        case 2: return vector_result({(-c[1]) / c[0]});
        case 3: {
            double q[3] = {c[0], c[1], c[2]};
            scale_quadratic(q);
            const double a = q[0], b = q[1], k = q[2];
            const double d = (-4.0 * a) * k + b * b;
            if (d >= 0.0) {
                // The root whose formula subtracts two numbers of one sign (sqrt(d) - b for b > 0,
                // -b - sqrt(d) for b < 0) loses digits when 4ac is small beside b*b: that one is
                // 2c over the other sum instead (x^2 + 1e8 x + 1 gave -7.45e-9 for -1e-8).
                const double s = std::sqrt(d);
                if (b > 0.0) return vector_result({(-2.0 * k) / (b + s), (-b - s) / (a + a)});
                if (b < 0.0) return vector_result({(s - b) / (a + a), (k + k) / (s - b)});
                return vector_result({(s - b) / (a + a), (-b - s) / (a + a)});
            }
            // A complex pair: its real part and the imaginary part of the root with +sqrt.
            return vector_result({(-b) / (a + a), std::sqrt(-d) / (a + a)});
        }
        default: {
            BR_ASSIGN(Coeffs d, companion_diagonal(c));
            return vector_result(d);
        }
    }
}

}  // namespace brontel::poly
