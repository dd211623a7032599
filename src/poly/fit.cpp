// polyfit_rs: the normal equations of the Vandermonde matrix solved by Gauss-Jordan elimination with
// partial pivoting; pivots and diagonal entries below 1e-15 in magnitude are skipped. The
// Vandermonde matrix is never held: each sample's powers are formed in the loop over samples, so
// every sum keeps its order and memory stays O(D^2).
#include <cmath>

#include "core/system_memory.h"
#include "poly/coefficients.h"
#include "poly/poly.h"

namespace brontel::poly {

Result<NdArray> polyfit_rs(const NdArray& xn, const NdArray& yn, uint64_t deg) {
    const Coeffs x = coefficients(xn), y = coefficients(yn);
    uint64_t D, cols, cells;
    if (__builtin_add_overflow(deg, 1, &D) || __builtin_add_overflow(D, 1, &cols) ||
        __builtin_mul_overflow(D, cols, &cells) || cells > SIZE_MAX / sizeof(double) ||
        cells * sizeof(double) > memory_and_swap()) {  // refused before its pages are touched
        if (deg >= UINT64_MAX - 1) return allocation_error_to("fit a polynomial of degree " + std::to_string(deg));
        const uint64_t system[2] = {deg + 1, deg + 2};
        return allocation_error(system);
    }
    // E = [G | h], D rows of D + 1 values.
    Coeffs E(cells, 0.0), pw(D);
    const size_t my = std::min(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        for (uint64_t j = 0; j < D; ++j) pw[j] = ipow(x[i], deg - j);
        for (uint64_t k = 0; k < D; ++k) {
            double* row = &E[k * cols];
            const double vk = pw[k];
            for (uint64_t l = 0; l < D; ++l) row[l] = row[l] + vk * pw[l];
            if (i < my) row[D] = row[D] + vk * y[i];
        }
    }
    for (uint64_t c = 0; c < D; ++c) {
        uint64_t best = c;
        for (uint64_t r = c + 1; r < D; ++r)
            if (std::fabs(E[r * cols + c]) > std::fabs(E[best * cols + c])) best = r;
        if (best != c)
            std::swap_ranges(E.begin() + (ptrdiff_t)(c * cols), E.begin() + (ptrdiff_t)((c + 1) * cols),
                             E.begin() + (ptrdiff_t)(best * cols));
        const double p = E[c * cols + c];
        if (std::fabs(p) < 1e-15) continue;
        const double* prow = &E[c * cols];
        for (uint64_t i = 0; i < D; ++i) {
            if (i == c || E[i * cols + c] == 0.0) continue;
            double* row = &E[i * cols];
            const double f = row[c] / p;
            for (uint64_t X = c; X <= D; ++X) row[X] = row[X] - prow[X] * f;
        }
    }
    Coeffs d(D);
    for (uint64_t r = D; r-- > 0;) {
        const double* row = &E[r * cols];
        double s = row[D];
        for (uint64_t Y = r + 1; Y < D; ++Y) s = s - row[Y] * d[Y];
        d[r] = std::fabs(row[r]) > 1e-15 ? s / row[r] : 0.0;
    }
    return vector_result(d);
}

}  // namespace brontel::poly
