// polyroots_rs: closed forms for degrees 1 and 2; from degree 3 on, 200 unshifted QR steps on the
// companion matrix (modified Gram-Schmidt, no convergence test), whose diagonal is returned.
#include <cmath>

#include "poly/coefficients.h"
#include "poly/poly.h"

namespace brontel::poly {
namespace {

constexpr int kSteps = 200;

// A is kept by columns (at[j*n + i] = A[i][j]) and Q by columns (qt[j*n + k] = Q[k][j]), R by rows:
// every sum then runs over contiguous memory, in the order the step defines.
Coeffs companion_diagonal(const Coeffs& c) {
    const size_t n = c.size() - 1;
    if (n > SIZE_MAX / sizeof(double) / n) throw std::bad_alloc();
    Coeffs at(n * n, 0.0), qt(n * n), r(n * n), v(n);
    for (size_t i = 0; i + 1 < n; ++i) at[i * n + (i + 1)] = 1.0;  // M[i+1][i]
    for (size_t row = 0; row < n; ++row) at[(n - 1) * n + row] = (-c[n - row]) / c[0];
    for (int step = 0; step < kSteps; ++step) {
        std::fill(qt.begin(), qt.end(), 0.0);
        std::fill(r.begin(), r.end(), 0.0);
        for (size_t p = 0; p < n; ++p) {
            std::copy_n(at.begin() + (ptrdiff_t)(p * n), n, v.begin());
            for (size_t q = 0; q < p; ++q) {
                const double* qc = &qt[q * n];
                double s = 0.0;
                for (size_t k = 0; k < n; ++k) s = s + qc[k] * v[k];
                r[q * n + p] = s;
                for (size_t k = 0; k < n; ++k) v[k] = v[k] - qc[k] * s;
            }
            double ss = 0.0;
            for (size_t k = 0; k < n; ++k) ss = ss + v[k] * v[k];
            const double norm = std::sqrt(ss);
            r[p * n + p] = norm;
            if (norm > 1e-15)
                for (size_t k = 0; k < n; ++k) qt[p * n + k] = v[k] / norm;
        }
        // A = R * Q: A[i][j] = 0.0 plus R[i][k] * Q[k][j] for k in order.
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i) {
                const double* ri = &r[i * n];
                const double* qj = &qt[j * n];
                double s = 0.0;
                for (size_t k = 0; k < n; ++k) s = s + ri[k] * qj[k];
                at[j * n + i] = s;
            }
    }
    Coeffs d(n);
    for (size_t i = 0; i < n; ++i) d[i] = at[i * n + i];
    return d;
}

}  // namespace

Result<NdArray> polyroots_rs(const NdArray& coef) {
    return guarded([&]() -> Result<NdArray> {
        const Coeffs c = coefficients(coef);
        switch (c.size()) {
            case 0:  // no degree to speak of: no roots, as for a constant
            case 1: return vector_result({});
            case 2: return vector_result({(-c[1]) / c[0]});
            case 3: {
                const double a = c[0], b = c[1];
                const double d = (-4.0 * a) * c[2] + b * b;
                if (d >= 0.0) return vector_result({(std::sqrt(d) - b) / (a + a), (-b - std::sqrt(d)) / (a + a)});
                // A complex pair: its real part and the imaginary part of the root with +sqrt.
                return vector_result({(-b) / (a + a), std::sqrt(-d) / (a + a)});
            }
            default: return vector_result(companion_diagonal(c));
        }
    });
}

}  // namespace brontel::poly
