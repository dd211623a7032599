// polyfit_rs: least squares on the Vandermonde matrix by Householder QR with column pivoting, after
// each column is scaled to unit length (as NumPy's polyfit scales before its lstsq). Normal
// equations would square the condition number: on x = 2000..2010 a quadratic came back with a
// constant term off by hundreds. Columns whose remaining length falls below
// max(rows, columns) * eps of the first pivot are not used and their coefficients are 0.0, so a
// rank-deficient fit (all x equal, fewer points than coefficients) gives a basic solution.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/record/system_memory.h"
#include "poly/coefficients.h"
#include "poly/poly.h"
#include "core/stop/stop.h"

namespace brontel::poly {

Result<NdArray> polyfit_rs(const NdArray& xn, const NdArray& yn, uint64_t deg) {
    // One series only: the columns of a 2-D y read flat would interleave into a series nobody
    // gave, and the result holds one set of coefficients. A single column is that series.
    if (yn.ndim() > 2) return type_error("expected 1D or 2D array for y");
    if (yn.ndim() == 2 && yn.shape()[1] != 1) return type_error("expected 1D y or a single column");
    // Many samples of a high degree take seconds to minutes: a signal stops the call while the
    // samples are read and between pieces of 2^18 rows of its passes over the columns.
    pool::StopScope scope;
    const Coeffs x = coefficients(xn), y = coefficients(yn);
    BR_TRY(scope.status());
    const uint64_t m = x.size();
    // The Vandermonde matrix (m x D, column by column), plus a few vectors of D or m values.
    uint64_t D, cells, extra;
    if (__builtin_add_overflow(deg, 1, &D) || __builtin_mul_overflow(D, m + 4, &cells) ||
        __builtin_add_overflow(cells, m, &extra) || extra > SIZE_MAX / sizeof(double) ||
        extra * sizeof(double) > memory_and_swap()) {  // refused before its pages are touched
        if (deg >= UINT64_MAX - 1 || m >= UINT64_MAX - 4)
            return allocation_error_to("fit a polynomial of degree " + std::to_string(deg));
        const unsigned __int128 n = (unsigned __int128)(deg + 1) * (m + 4) + m;
        if (n > UINT64_MAX) return allocation_error_to("fit a polynomial of degree " + std::to_string(deg));
        return scratch_allocation_error((uint64_t)n);
    }
    Coeffs coef(D, 0.0);
    if (m == 0) return vector_result(coef);
    // `rows(from, body)` runs body(i0, i1) over rows from..m-1 in pieces of 2^18, in order (so
    // every sum keeps its order), asking the stop flag before each; false when stopped.
    auto rows = [&](uint64_t from, auto&& body) {
        constexpr uint64_t kPiece = uint64_t{1} << 18;
        for (uint64_t i0 = from; i0 < m; i0 += kPiece) {
            if (pool::stop_requested()) return false;
            body(i0, std::min(m, i0 + kPiece));
        }
        return true;
    };
    // The matrix is written column by column below, between the questions of the stop flag: it is
    // not zeroed first (gigabytes for many samples of a high degree, seconds of writing).
    Storage v_block = Storage::allocate(D * m);
    if (!v_block.ptr()) return scratch_allocation_error(D * m);
    double* const V = v_block.ptr();
    Coeffs scale(D), b(m, 0.0);
    std::vector<uint64_t> perm(D);
    for (uint64_t j = 0; j < D; ++j) {
        double* col = &V[j * m];
        double len2 = 0.0;
        const bool whole = rows(0, [&](uint64_t i0, uint64_t i1) {
            for (uint64_t i = i0; i < i1; ++i) {
                col[i] = ipow(x[i], deg - j);
                len2 += col[i] * col[i];
            }
        });
        if (!whole) return ErrorValue::stopped();
        scale[j] = std::sqrt(len2);
        if (scale[j] != 0.0 && !rows(0, [&](uint64_t i0, uint64_t i1) {
                for (uint64_t i = i0; i < i1; ++i) col[i] /= scale[j];
            }))
            return ErrorValue::stopped();
        perm[j] = j;
    }
    // Samples past the end of y count as y = 0; values of y past the end of x are not used.
    std::copy_n(y.begin(), std::min<uint64_t>(m, y.size()), b.begin());

    const Coeffs b0 = b;
    const uint64_t steps = std::min(m, D);
    Coeffs head(steps), norm2(steps);  // v_k[k] and vᵀv of each reflection
    uint64_t rank = 0;
    double tol = 0.0;
    for (uint64_t k = 0; k < steps; ++k) {
        // Pivot: the column with the longest part in rows k..m-1 (the first of equal ones).
        uint64_t p = k;
        double best = -1.0;
        for (uint64_t j = k; j < D; ++j) {
            const double* col = &V[j * m];
            double len2 = 0.0;
            if (!rows(k, [&](uint64_t i0, uint64_t i1) {
                    for (uint64_t i = i0; i < i1; ++i) len2 += col[i] * col[i];
                }))
                return ErrorValue::stopped();
            if (len2 > best || (j == k && std::isnan(len2))) best = len2, p = j;
        }
        const double len = std::sqrt(best);
        if (k == 0) tol = (double)std::max(m, D) * DBL_EPSILON * len;
        if (len <= tol) break;  // the rest is rounding noise; NaN goes on and spreads
        if (p != k) {
            std::swap_ranges(V + k * m, V + (k + 1) * m, V + p * m);
            std::swap(perm[k], perm[p]);
        }
        // Reflection H = I - v vᵀ / (vᵀv · 1/2) taking column k to (alpha, 0, ..., 0).
        double* ck = &V[k * m];
        const double alpha = ck[k] > 0.0 ? -len : len;
        ck[k] -= alpha;  // v = column - alpha e_k, kept in place of the column
        const double vtv = -2.0 * alpha * ck[k];  // vᵀv = 2 len (len + |x_k|)
        auto reflect = [&](double* z) {
            double d = 0.0;
            if (!rows(k, [&](uint64_t i0, uint64_t i1) {
                    for (uint64_t i = i0; i < i1; ++i) d += ck[i] * z[i];
                }))
                return false;
            const double f = 2.0 * d / vtv;
            return rows(k, [&](uint64_t i0, uint64_t i1) {
                for (uint64_t i = i0; i < i1; ++i) z[i] -= f * ck[i];
            });
        };
        if (vtv != 0.0) {
            for (uint64_t j = k + 1; j < D; ++j)
                if (!reflect(&V[j * m])) return ErrorValue::stopped();
            if (!reflect(b.data())) return ErrorValue::stopped();
        }
        head[k] = ck[k], norm2[k] = vtv;
        ck[k] = alpha;  // R[k][k]; R[k][j] for j > k stays in row k of column j
        rank = k + 1;
    }
    // z = R⁻¹ (Qᵀ r)[0..rank) for the right-hand side r already reflected.
    auto solve = [&](const Coeffs& qr, Coeffs& z) {
        for (uint64_t k = rank; k-- > 0;) {
            double s = qr[k];
            for (uint64_t j = k + 1; j < rank; ++j) s -= V[j * m + k] * z[j];
            z[k] = s / V[k * m + k];
        }
    };
    Coeffs z(rank), dz(rank);
    solve(b, z);
    // One step of refinement: the residual of the scaled system, reflected and solved again.
    Coeffs r = b0;
    for (uint64_t k = 0; k < rank; ++k) {
        const uint64_t j = perm[k];
        if (!rows(0, [&](uint64_t i0, uint64_t i1) {
                for (uint64_t i = i0; i < i1; ++i) r[i] -= (ipow(x[i], deg - j) / scale[j]) * z[k];
            }))
            return ErrorValue::stopped();
    }
    for (uint64_t k = 0; k < rank; ++k) {
        if (norm2[k] == 0.0) continue;
        const double* ck = &V[k * m];
        double d = head[k] * r[k];
        if (!rows(k + 1, [&](uint64_t i0, uint64_t i1) {
                for (uint64_t i = i0; i < i1; ++i) d += ck[i] * r[i];
            }))
            return ErrorValue::stopped();
        const double f = 2.0 * d / norm2[k];
        r[k] -= f * head[k];
        if (!rows(k + 1, [&](uint64_t i0, uint64_t i1) {
                for (uint64_t i = i0; i < i1; ++i) r[i] -= f * ck[i];
            }))
            return ErrorValue::stopped();
    }
    solve(r, dz);
    for (uint64_t k = 0; k < rank; ++k) z[k] += dz[k];
    for (uint64_t k = 0; k < rank; ++k) coef[perm[k]] = z[k] / scale[perm[k]];
    return vector_result(coef);
}

}  // namespace brontel::poly
