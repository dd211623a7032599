#include "linalg/hessenberg_qr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/numerics/vector_level.h"
#include "core/stop/stop.h"

namespace brontel::linalg {
namespace {

constexpr double kUlp = DBL_EPSILON;
// Exceptional shifts, every kExceptional steps without a deflation: a shift pattern that turned
// in a cycle (as for a permutation matrix, whose plain shifts change nothing) is broken by one
// taken from the size of the subdiagonal entries instead.
constexpr int kExceptional = 10;
constexpr double kShiftFactor = 0.75, kShiftOffDiagonal = -0.4375;

// sqrt(x² + y²): the plain sum where neither square can overflow or vanish, hypot elsewhere.
[[gnu::always_inline]] inline double length(double x, double y) {
    const double top = std::fmax(std::fabs(x), std::fabs(y));
    if (top > 0x1p-450 && top < 0x1p450) return std::sqrt(x * x + y * y);
    return std::hypot(x, y);
}

// The reflector I - tau·u·uᵀ, u = (1, v[1], ..., v[nr-1]), that takes (v[0], ..., v[nr-1]) to
// (beta, 0, ...): v[0] becomes beta, the others u's entries; tau = 0 where there is nothing to
// remove.
[[gnu::always_inline]] inline double reflector(int nr, double* v) {
    double xn = nr == 2 ? std::fabs(v[1]) : length(v[1], v[2]);
    if (xn == 0.0) return 0.0;
    double beta = -std::copysign(length(v[0], xn), v[0]);
    int up = 0;
    while (std::fabs(beta) < DBL_MIN / DBL_EPSILON && up < 1200) {  // 1/(v0 - beta) would overflow
        for (int i = 0; i < nr; ++i) v[i] = std::ldexp(v[i], 600);
        up += 600;
        xn = nr == 2 ? std::fabs(v[1]) : length(v[1], v[2]);
        beta = -std::copysign(length(v[0], xn), v[0]);
    }
    const double tau = (beta - v[0]) / beta;
    const double f = 1.0 / (v[0] - beta);
    for (int i = 1; i < nr; ++i) v[i] *= f;
    v[0] = std::ldexp(beta, -up);
    return tau;
}

// The eigenvalues of the 2x2 block [[a, b], [c, d]], made standard by one rotation: two real ones
// (rt1i = rt2i = 0) or a complex pair (rt1i > 0, rt2i = -rt1i). The decision between the two is
// postponed while the discriminant is of the order of rounding, where the rotation that equalises
// the diagonal decides it.
void standard_pair(double a, double b, double c, double d, double& rt1r, double& rt1i, double& rt2r, double& rt2i) {
    static const double safmn2 = std::ldexp(1.0, (int)(std::log2(DBL_MIN / DBL_EPSILON) / 2));
    static const double safmx2 = 1.0 / safmn2;
    if (c == 0.0) {
    } else if (b == 0.0) {  // swap rows and columns
        std::swap(a, d);
        b = -c;
        c = 0.0;
    } else if (a - d == 0.0 && std::signbit(b) != std::signbit(c)) {
    } else {
        double temp = a - d;
        double p = 0.5 * temp;
        const double bcmax = std::fmax(std::fabs(b), std::fabs(c));
        const double bcmis = std::fmin(std::fabs(b), std::fabs(c)) * std::copysign(1.0, b) * std::copysign(1.0, c);
        double scale = std::fmax(std::fabs(p), bcmax);
        double z = (p / scale) * p + (bcmax / scale) * bcmis;
        if (z >= 4.0 * kUlp) {  // real eigenvalues
            z = p + std::copysign(std::sqrt(scale) * std::sqrt(z), p);
            a = d + z;
            d = d - (bcmax / z) * bcmis;
            b = b - c;
            c = 0.0;
        } else {  // a complex pair or two almost equal real ones: make the diagonal equal
            double sigma = b + c;
            for (int count = 0; count <= 20; ++count) {
                scale = std::fmax(std::fabs(temp), std::fabs(sigma));
                if (scale >= safmx2) {
                    sigma *= safmn2, temp *= safmn2;
                    continue;
                }
                if (scale <= safmn2) {
                    sigma *= safmx2, temp *= safmx2;
                    continue;
                }
                break;
            }
            p = 0.5 * temp;
            double tau = length(sigma, temp);
            const double cs = std::sqrt(0.5 * (1.0 + std::fabs(sigma) / tau));
            const double sn = -(p / (tau * cs)) * std::copysign(1.0, sigma);
            const double aa = a * cs + b * sn, bb = -a * sn + b * cs;
            const double cc = c * cs + d * sn, dd = -c * sn + d * cs;
            a = aa * cs + cc * sn;
            b = bb * cs + dd * sn;
            c = -aa * sn + cc * cs;
            d = -bb * sn + dd * cs;
            temp = 0.5 * (a + d);
            a = temp;
            d = temp;
            if (c != 0.0) {
                if (b != 0.0) {
                    if (std::signbit(b) == std::signbit(c)) {  // real after all: make it triangular
                        const double sab = std::sqrt(std::fabs(b)), sac = std::sqrt(std::fabs(c));
                        p = std::copysign(sab * sac, c);
                        a = temp + p;
                        d = temp - p;
                        b = b - c;
                        c = 0.0;
                    }
                } else {
                    b = -c;
                    c = 0.0;
                }
            }
        }
    }
    rt1r = a;
    rt2r = d;
    if (c == 0.0) {
        rt1i = rt2i = 0.0;
    } else {
        rt1i = std::sqrt(std::fabs(b)) * std::sqrt(std::fabs(c));
        rt2i = -rt1i;
    }
}

// Reflectors whose column updates wait for the rows above the bulge, applied kDelay at a time.
constexpr size_t kDelay = 32;

// The column updates of reflectors kb .. kb + count - 1 for rows l .. kb - 1, through the
// reflectors in order, a tile of rows at a time: the tile's few contiguous columns stay in the
// first cache, and its rows are independent chains of operations (nrs[g] = 0: nothing to do).
constexpr size_t kTileRows = 8;
[[gnu::always_inline]] inline void delayed_columns(double* h, size_t n, size_t l, size_t kb, size_t count,
                                                   const double* t1s, const double* u2s, const double* u3s,
                                                   const int* nrs) {
    for (size_t j0 = l; j0 < kb; j0 += kTileRows) {
        const size_t j1 = std::min(kb, j0 + kTileRows);
        for (size_t g = 0; g < count; ++g) {
            const double t1 = t1s[g], u2 = u2s[g], u3 = u3s[g];
            const double t2 = t1 * u2, t3 = t1 * u3;
            if (nrs[g] == 3) {
                for (size_t j = j0; j < j1; ++j) {
                    double* e = &h[j * n + kb + g];
                    const double sum = e[0] + u2 * e[1] + u3 * e[2];
                    e[0] = e[0] - sum * t1;
                    e[1] = e[1] - sum * t2;
                    e[2] = e[2] - sum * t3;
                }
            } else if (nrs[g] == 2) {
                for (size_t j = j0; j < j1; ++j) {
                    double* e = &h[j * n + kb + g];
                    const double sum = e[0] + u2 * e[1];
                    e[0] = e[0] - sum * t1;
                    e[1] = e[1] - sum * t2;
                }
            }
        }
    }
}

// One double-shift step on the active block l..i, started at row m with the first column v of the
// shift polynomial: a chain of reflectors of three rows that chases the bulge down to row i. Only
// the block is updated (no Schur form is kept), so a step costs some 10 (i - l)² operations. The
// row updates run along rows (in vector lanes). The column updates of the rows near the bulge are
// made at once, as the next reflector reads them; those of the rows above the first reflector of a
// group of kDelay are made once the group is done, row by row over its few contiguous columns,
// rather than down a column of the matrix for each reflector. Each entry still meets the same
// reflectors in the same order, so the values are those of the plain order.
[[gnu::always_inline]] inline void francis_step_body(double* h, size_t n, size_t l, size_t m, size_t i,
                                                     double v0, double v1, double v2) {
    double v[3] = {v0, v1, v2};
    double t1s[kDelay], u2s[kDelay], u3s[kDelay];
    int nrs[kDelay];
    size_t kb = m, count = 0;  // the group: reflectors kb .. kb + count - 1
    for (size_t k = m; k < i; ++k) {
        if (count == kDelay) {
            delayed_columns(h, n, l, kb, count, t1s, u2s, u3s, nrs);
            kb = k, count = 0;
        }
        const int nr = (int)std::min<size_t>(3, i - k + 1);
        if (k > m)
            for (int t = 0; t < nr; ++t) v[t] = h[(k + t) * n + k - 1];
        const double t1 = reflector(nr, v);
        if (k > m) {
            h[k * n + k - 1] = v[0];
            h[(k + 1) * n + k - 1] = 0.0;
            if (k + 2 <= i) h[(k + 2) * n + k - 1] = 0.0;
        } else if (m > l) {
            // Not the negated entry: that would be wrong where v[1] and v[2] underflowed.
            h[k * n + k - 1] = h[k * n + k - 1] * (1.0 - t1);
        }
        t1s[count] = t1, u2s[count] = v[1], u3s[count] = nr == 3 ? v[2] : 0.0;
        nrs[count] = t1 == 0.0 ? 0 : nr;
        ++count;
        if (t1 == 0.0) continue;
        const double u2 = v[1], t2 = t1 * u2;
        const size_t first = std::max(l, kb);
        if (nr == 3) {
            const double u3 = v[2], t3 = t1 * u3;
            double* __restrict r0 = &h[k * n];
            double* __restrict r1 = &h[(k + 1) * n];
            double* __restrict r2 = &h[(k + 2) * n];
            for (size_t j = k; j <= i; ++j) {
                const double sum = r0[j] + u2 * r1[j] + u3 * r2[j];
                r0[j] = r0[j] - sum * t1;
                r1[j] = r1[j] - sum * t2;
                r2[j] = r2[j] - sum * t3;
            }
            const size_t last = std::min(k + 3, i);
            for (size_t j = first; j <= last; ++j) {
                double* row = &h[j * n + k];
                const double sum = row[0] + u2 * row[1] + u3 * row[2];
                row[0] = row[0] - sum * t1;
                row[1] = row[1] - sum * t2;
                row[2] = row[2] - sum * t3;
            }
        } else {
            double* __restrict r0 = &h[k * n];
            double* __restrict r1 = &h[(k + 1) * n];
            for (size_t j = k; j <= i; ++j) {
                const double sum = r0[j] + u2 * r1[j];
                r0[j] = r0[j] - sum * t1;
                r1[j] = r1[j] - sum * t2;
            }
            for (size_t j = first; j <= i; ++j) {
                double* row = &h[j * n + k];
                const double sum = row[0] + u2 * row[1];
                row[0] = row[0] - sum * t1;
                row[1] = row[1] - sum * t2;
            }
        }
    }
    delayed_columns(h, n, l, kb, count, t1s, u2s, u3s, nrs);
}

}  // namespace

HessenbergOutcome hessenberg_eigenvalues(double* h, size_t n, double* wr, double* wi) {
    if (n == 0) return HessenbergOutcome::converged;
    auto H = [&](size_t r, size_t c) -> double& { return h[r * n + c]; };
    const double smlnum = DBL_MIN * ((double)n / kUlp);
    const size_t itmax = 30 * std::max<size_t>(10, n);
    const auto step = pick_body<&francis_step_body>();
    size_t kdefl = 0;
    // i is the last row of the active block; rows below it hold eigenvalues found.
    for (ptrdiff_t ii = (ptrdiff_t)n - 1; ii >= 0;) {
        const size_t i = (size_t)ii;
        size_t l = 0;
        bool converged = false;
        for (size_t its = 0; its <= itmax; ++its) {
            // A subdiagonal entry small enough to be zero splits the block; the test is relative
            // to its neighbours, so a graded matrix keeps its small eigenvalues.
            size_t k = i;
            for (; k > l; --k) {
                const double sub = std::fabs(H(k, k - 1));
                if (sub <= smlnum) break;
                double tst = std::fabs(H(k - 1, k - 1)) + std::fabs(H(k, k));
                if (tst == 0.0) {
                    if (k >= 2) tst += std::fabs(H(k - 1, k - 2));
                    if (k + 1 < n) tst += std::fabs(H(k + 1, k));
                }
                if (sub <= kUlp * tst) {
                    const double ab = std::fmax(sub, std::fabs(H(k - 1, k)));
                    const double ba = std::fmin(sub, std::fabs(H(k - 1, k)));
                    const double aa = std::fmax(std::fabs(H(k, k)), std::fabs(H(k - 1, k - 1) - H(k, k)));
                    const double bb = std::fmin(std::fabs(H(k, k)), std::fabs(H(k - 1, k - 1) - H(k, k)));
                    const double s = aa + ab;
                    if (ba * (ab / s) <= std::fmax(smlnum, kUlp * (bb * (aa / s)))) break;
                }
            }
            l = k;
            if (l > 0) H(l, l - 1) = 0.0;
            if (l + 1 >= i) {  // one or two eigenvalues split off
                converged = true;
                break;
            }
            if (pool::stop_requested()) return HessenbergOutcome::stopped;
            ++kdefl;
            double h11, h12, h21, h22;
            if (kdefl % (2 * kExceptional) == 0) {
                const double s = std::fabs(H(i, i - 1)) + std::fabs(H(i - 1, i - 2));
                h11 = kShiftFactor * s + H(i, i);
                h12 = kShiftOffDiagonal * s;
                h21 = s;
                h22 = h11;
            } else if (kdefl % kExceptional == 0) {
                const double s = std::fabs(H(l + 1, l)) + std::fabs(H(l + 2, l + 1));
                h11 = kShiftFactor * s + H(l, l);
                h12 = kShiftOffDiagonal * s;
                h21 = s;
                h22 = h11;
            } else {
                h11 = H(i - 1, i - 1), h21 = H(i, i - 1), h12 = H(i - 1, i), h22 = H(i, i);
            }
            // The shifts: the eigenvalues of the trailing 2x2 block, or where they are real the
            // one nearer H(i, i) twice.
            double rt1r, rt1i, rt2r, rt2i;
            francis_shifts(h11, h12, h21, h22, rt1r, rt1i, rt2r, rt2i);
            // Start where two consecutive subdiagonal entries are small enough for the bulge to
            // begin there without disturbing the entry above.
            size_t m = i - 2;
            double v[3];
            for (;; --m) {
                double h21s = H(m + 1, m);
                double sm = std::fabs(H(m, m) - rt2r) + std::fabs(rt2i) + std::fabs(h21s);
                h21s = H(m + 1, m) / sm;
                v[0] = h21s * H(m, m + 1) + (H(m, m) - rt1r) * ((H(m, m) - rt2r) / sm) - rt1i * (rt2i / sm);
                v[1] = h21s * (H(m, m) + H(m + 1, m + 1) - rt1r - rt2r);
                v[2] = h21s * H(m + 2, m + 1);
                sm = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
                v[0] /= sm, v[1] /= sm, v[2] /= sm;
                if (m == l) break;
                const double h00 = std::fabs(H(m, m - 1)) * (std::fabs(v[1]) + std::fabs(v[2]));
                const double h01 = std::fabs(v[0]) * (std::fabs(H(m - 1, m - 1)) + std::fabs(H(m, m)) +
                                                      std::fabs(H(m + 1, m + 1)));
                if (h00 <= kUlp * h01) break;
            }
            step(h, n, l, m, i, v[0], v[1], v[2]);
        }
        if (!converged) return HessenbergOutcome::not_converged;
        if (l == i) {
            wr[i] = H(i, i), wi[i] = 0.0;
        } else {
            standard_pair(H(i - 1, i - 1), H(i - 1, i), H(i, i - 1), H(i, i), wr[i - 1], wi[i - 1], wr[i], wi[i]);
        }
        kdefl = 0;
        ii = (ptrdiff_t)l - 1;
    }
    return HessenbergOutcome::converged;
}

}  // namespace brontel::linalg
