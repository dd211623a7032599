// polyroots_rs: closed forms for degrees 1 and 2; from degree 3 on, the eigenvalues of the
// companion matrix.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "core/numerics/power_of_two.h"
#include "core/record/system_memory.h"
#include "linalg/hessenberg_qr.h"
#include "core/stop/stop.h"

#include "poly/coefficients.h"
#include "poly/poly.h"

namespace brontel::poly {
namespace {

// From degree 3 on, the roots are the eigenvalues of the companion matrix, which is upper
// Hessenberg already: balanced, then Francis double-shift QR steps (linalg/hessenberg_qr). Each
// root is then a root of a polynomial within a small multiple of n·eps of the given one (in the
// balanced companion's norm), as LAPACK's are for NumPy; the unshifted iteration this replaces
// left pairs of equal magnitude (x^3 - x, x^3 - 1) and complex pairs unseparated.

// The companion matrix of a monic polynomial of degree n without a zero root, in the form NumPy
// and LAPACK-based codes use (the negated coefficients along the first row, ones below the
// diagonal), kept by its two non-zero parts while it is balanced: top[j] = M[0][j] (n entries) and
// sub[j] = M[j+1][j] (n - 1 entries, 1.0 at first). The QR iteration deflates at the bottom, where
// this form keeps the small roots among entries of their own size, so they are found to their own
// precision; with the coefficients down the last column they were found only to that of the
// largest.
struct Companion {
    Coeffs top, sub;
    size_t n() const { return top.size(); }
};

// sqrt of the sum of squares of v[0..len), scaled by a power of two so that no square overflows
// or vanishes.
double scaled_norm(const double* v, size_t len) {
    double top = 0.0;
    for (size_t i = 0; i < len; ++i) top = std::fmax(top, std::fabs(v[i]));
    if (top == 0.0) return 0.0;
    const int e = binary_exponent(top);
    double ss = 0.0;
    for (size_t i = 0; i < len; ++i) {
        const double x = std::ldexp(v[i], -e);
        ss += x * x;
    }
    return std::ldexp(std::sqrt(ss), e);
}

// Balancing: a diagonal similarity by powers of two (so exact) that brings the norm of each row
// and of its column together, as LAPACK's balancing does (the 2-norm form, with its bounds that
// keep every factor and entry in range). Eigenvalues of an unbalanced companion matrix (roots of
// very different sizes, coefficients far apart) are computed to its norm, which balancing shrinks
// by orders of magnitude. Each pass costs O(n), the matrix being sparse. False when stopped.
bool balance(Companion& m) {
    const size_t n = m.n();
    const double sfmin1 = DBL_MIN / DBL_EPSILON, sfmax1 = 1.0 / sfmin1;
    const double sfmin2 = sfmin1 * 2.0, sfmax2 = 1.0 / sfmin2;
    std::vector<double> scale(n, 1.0);
    for (int pass = 0; pass < 4096; ++pass) {
        if ((pass & 15) == 15 && pool::stop_requested()) return false;
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            // Column i: top[i] and sub[i]; row i: all of top (i = 0) or sub[i-1].
            const double col[2] = {m.top[i], i + 1 < n ? m.sub[i] : 0.0};
            double c = scaled_norm(col, 2), ca = std::fmax(std::fabs(col[0]), std::fabs(col[1]));
            double r, ra;
            if (i == 0) {
                r = scaled_norm(m.top.data(), n);
                ra = 0.0;
                for (double v : m.top) ra = std::fmax(ra, std::fabs(v));
            } else {
                r = ra = std::fabs(m.sub[i - 1]);
            }
            if (c == 0.0 || r == 0.0) continue;
            double g = r / 2.0, f = 1.0;
            const double s = c + r;
            while (c < g && std::fmax(f, std::fmax(c, ca)) < sfmax2 && std::fmin(r, std::fmin(g, ra)) > sfmin2) {
                f *= 2.0, c *= 2.0, ca *= 2.0, r /= 2.0, g /= 2.0, ra /= 2.0;
            }
            g = c / 2.0;
            while (g >= r && std::fmax(r, ra) < sfmax2 && std::fmin(std::fmin(f, c), std::fmin(g, ca)) > sfmin2) {
                f /= 2.0, c /= 2.0, g /= 2.0, ca /= 2.0, r *= 2.0, ra *= 2.0;
            }
            if (c + r >= 0.95 * s) continue;
            if (f < 1.0 && scale[i] < 1.0 && f * scale[i] <= sfmin1) continue;
            if (f > 1.0 && scale[i] > 1.0 && scale[i] >= sfmax1 / f) continue;
            scale[i] *= f;
            changed = true;
            // Row i divided by f, column i multiplied by it.
            const double inv = 1.0 / f;
            if (i == 0)
                for (double& v : m.top) v *= inv;
            else
                m.sub[i - 1] *= inv;
            m.top[i] *= f;
            if (i + 1 < n) m.sub[i] *= f;
        }
        if (!changed) break;
    }
    return true;
}

// The eigenvalues of m (balanced here) into wr, wi: false when stopped.
Result<bool> companion_eigenvalues(Companion& m, double* wr, double* wi) {
    const size_t n = m.n();
    if (!balance(m)) return false;
    // Into a range where no sum of squares of the iteration overflows or vanishes: a power of two,
    // undone on the eigenvalues.
    double top = 0.0;
    for (double v : m.sub) top = std::fmax(top, std::fabs(v));
    for (double v : m.top) top = std::fmax(top, std::fabs(v));
    int e = binary_exponent(top);
    e = e > 460 ? e - 460 : e < -460 ? e + 460 : 0;
    // The dense matrix the steps fill: more than the machine holds is refused here, not killed
    // once its pages are touched.
    const unsigned __int128 cells = (unsigned __int128)n * n;
    if (cells > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    if ((uint64_t)cells * sizeof(double) > memory_and_swap()) throw ScratchAllocationFailure((uint64_t)cells, sizeof(double));
    Coeffs h(n * n, 0.0);
    for (size_t j = 0; j + 1 < n; ++j) h[(j + 1) * n + j] = std::ldexp(m.sub[j], -e);
    for (size_t j = 0; j < n; ++j) h[j] = std::ldexp(m.top[j], -e);
    switch (linalg::hessenberg_eigenvalues(h.data(), n, wr, wi)) {
        case linalg::HessenbergOutcome::stopped: return false;
        case linalg::HessenbergOutcome::not_converged: return value_error("polynomial roots did not converge");
        case linalg::HessenbergOutcome::converged: break;
    }
    for (size_t k = 0; k < n; ++k) wr[k] = std::ldexp(wr[k], e), wi[k] = std::ldexp(wi[k], e);
    return true;
}

// Degree 3 and up. Zero constant terms are roots at 0 exactly, split off first (as NumPy does).
// A zero, infinite or NaN leading coefficient (or any other non-finite one) leaves no finite
// companion matrix: every root is NaN.
Result<NdArray> companion_roots(Coeffs c) {
    const size_t n = c.size() - 1;
    // Tiny (subnormal) coefficients are scaled up by a power of two, exactly, so that their
    // ratios keep their digits.
    double top = 0.0;
    for (double v : c) top = std::fmax(top, std::fabs(v));
    if (top > 0.0 && top < 1.0 && std::isfinite(top)) {
        const int e = binary_exponent(top);
        for (double& v : c) v = std::ldexp(v, -e);
    }
    Coeffs wr(n, 0.0), wi(n, 0.0);
    size_t zeros = 0;
    while (zeros < n && c[n - zeros] == 0.0) ++zeros;
    const size_t d = n - zeros;  // the degree left without the roots at 0
    Companion m;
    m.sub.assign(d ? d - 1 : 0, 1.0);
    m.top.resize(d);
    bool finite = std::isfinite(c[0]) && c[0] != 0.0;
    for (size_t j = 0; j < d; ++j) {
        m.top[j] = (-c[j + 1]) / c[0];
        finite = finite && std::isfinite(m.top[j]);
    }
    if (!finite) {
        return vector_result(Coeffs(n, std::numeric_limits<double>::quiet_NaN()));
    }
    if (d > 0) {
        pool::StopScope scope;  // a long iteration ends on a signal
        BR_ASSIGN(bool done, companion_eigenvalues(m, wr.data(), wi.data()));
        if (!done) return ErrorValue::stopped();
    }
    // Largest magnitude first; equal magnitudes by real part, then imaginary part, descending,
    // so a conjugate pair comes with its positive imaginary part first. Roots at 0 come last.
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    Coeffs mag(n);
    for (size_t k = 0; k < n; ++k) mag[k] = wi[k] == 0.0 ? std::fabs(wr[k]) : std::hypot(wr[k], wi[k]);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (mag[a] != mag[b]) return mag[a] > mag[b];
        if (wr[a] != wr[b]) return wr[a] > wr[b];
        return wi[a] > wi[b];
    });
    const bool complex = std::any_of(wi.begin(), wi.end(), [](double v) { return v != 0.0; });
    Coeffs re(n), im(n);
    for (size_t k = 0; k < n; ++k) re[k] = wr[order[k]], im[k] = wi[order[k]];
    BR_ASSIGN(Array ra, vector_array(re));
    if (!complex) return NdArray(std::move(ra));
    BR_ASSIGN(Array ia, vector_array(im));
    return NdArray(std::move(ra), std::move(ia));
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
        default: return companion_roots(c);
    }
}

}  // namespace brontel::poly
