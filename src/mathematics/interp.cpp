// interp(x, xp, fp, left=None, right=None): piecewise-linear interpolation of every element of x
// in the sample points (xp, fp). A rule on the unary map engine, of the expensive class.
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "statistics/axis_plan.h"

namespace brontel::math {
namespace {

// The sample vectors are read as they are: the order of xp is never checked, and fp is at least
// as long as xp (its extra values serve only the default `right`). `Plain`: every sample point
// and value is finite, below 2^1022 in magnitude (no difference overflows) and no value is -0.0;
// the pair's formula then gives NumPy's value everywhere, a point's own value included.
template <bool Plain>
struct Interp {
    std::span<const double> xp, fp;
    double left, right;
    // xp is non-decreasing and holds no NaN (and at least two points): the pair the search finds
    // is then the one pair with xp[i-1] <= x < xp[i], so a pair found otherwise is the same pair.
    bool ascending = false;

    // The number of leading points not above x, by the one binary search that fixes the pair for
    // any xp, sorted or not. A comparison with NaN is false, so a NaN point acts as a point above x.
    size_t search(double x) const {
        size_t lo = 0, size = xp.size();
        while (size > 1) {
            const size_t half = size / 2, mid = lo + half;
            lo = x >= xp[mid] ? mid : lo;
            size -= half;
        }
        return x >= xp[lo] ? lo + 1 : lo;
    }

    // The value on pair i; i = 0 (x is NaN, or xp[0] is NaN and x lies below every other point)
    // has no pair and gives NaN. As NumPy's: x on the point takes its value (an infinite one or
    // -0.0 too), and a NaN from one end is tried from the other end, then as the pair's common
    // value (x between two infinite values of one sign). Only a NaN or 0 result can differ
    // from those, and only where the samples are not plain.
    double on_pair(size_t i, double x) const {
        if (i == 0) return std::numeric_limits<double>::quiet_NaN();
        const double x0 = xp[i - 1], x1 = xp[i], y0 = fp[i - 1], y1 = fp[i];
        const double d = y1 - y0;
        double t = (x - x0) * d;
        t = t / (x1 - x0);
        const double r = y0 + t;
        if constexpr (!Plain) {
            if (r != r || r == 0.0) return exact_ends(x, x0, x1, y0, y1, r);
        }
        return r;
    }
    static double exact_ends(double x, double x0, double x1, double y0, double y1, double r) {
        if (x == x0) return y0;
        if (r == 0.0) return r;
        const double d = y1 - y0;
        double t = (x - x1) * d;
        t = t / (x1 - x0);
        const double s = y1 + t;
        return s != s && y0 == y1 ? y0 : s;
    }

    double apply(double x) const {
        if (xp[0] >= x) return left;
        if (x >= xp[xp.size() - 1]) return right;
        return on_pair(search(x), x);
    }

    // Along a run, an ascending xp lets each element try the pair of the one before and the next
    // pair first, so sorted x costs two comparisons per element.
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        if (!ascending) {
            for (int64_t k = 0; k < n; ++k) out[k * so] = apply(in[k * si]);
            return;
        }
        const size_t last = xp.size() - 1;
        size_t h = 1;  // always a pair: 1 <= h <= last
        for (int64_t k = 0; k < n; ++k) {
            const double x = in[k * si];
            double r;
            if (xp[0] >= x) {
                r = left;
            } else if (x >= xp[last]) {
                r = right;
            } else {
                size_t i;
                if (xp[h - 1] <= x && x < xp[h]) i = h;
                else if (h < last && xp[h] <= x && x < xp[h + 1]) i = h + 1;
                else i = search(x);
                if (i != 0) h = i;
                r = on_pair(i, x);
            }
            out[k * so] = r;
        }
    }
};

// Finite, below 2^1022 in magnitude and, for values, not -0.0 (see Interp).
bool plain_samples(const double* p, size_t n, bool values) {
    bool ok = true;
    for (size_t k = 0; k < n; ++k) ok &= std::fabs(p[k]) < 0x1p1022 && !(values && p[k] == 0.0 && std::signbit(p[k]));
    return ok;
}

bool non_decreasing(const double* p, size_t n) {
    bool ok = true;
    for (size_t k = 1; k < n; ++k) ok &= p[k - 1] <= p[k];
    return ok;
}

}  // namespace

Result<NdArray> interp(const NdArray& x, const NdArray& xp, const NdArray& fp, std::optional<double> left,
                       std::optional<double> right) {
    BR_ASSIGN(stats::RowMajorValues xs, stats::row_major_values(xp.data));
    BR_ASSIGN(stats::RowMajorValues fs, stats::row_major_values(fp.data));
    const size_t n = (size_t)xp.size(), m = (size_t)fp.size();
    if (n == 0 || m == 0) return value_error("array of sample points is empty");
    if (m < n) return value_error("fp and xp are not of the same length");
    // The order test reads xp once; it pays when x is not much shorter than xp.
    const int64_t count = x.size();
    const bool ascending = n >= 2 && count >= 2 && uint64_t(count) >= n / 16 && non_decreasing(xs.ptr, n);
    auto run = [&](auto rule) -> Result<NdArray> {
        rule.ascending = ascending;
        BR_ASSIGN(Array out, unary_map(x.data, pool::Cost::expensive, rule));
        return NdArray(std::move(out));
    };
    const double lo = left.value_or(fs.ptr[0]), hi = right.value_or(fs.ptr[m - 1]);
    if (plain_samples(xs.ptr, n, false) && plain_samples(fs.ptr, n, true))
        return run(Interp<true>{{xs.ptr, n}, {fs.ptr, m}, lo, hi});
    return run(Interp<false>{{xs.ptr, n}, {fs.ptr, m}, lo, hi});
}

}  // namespace brontel::math
