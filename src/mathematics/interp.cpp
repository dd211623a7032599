// interp(x, xp, fp, left=None, right=None): piecewise-linear interpolation of every element of x
// in the sample points (xp, fp). A rule on the unary map engine, of the expensive class.
#include <cstddef>
#include <limits>
#include <span>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "statistics/plan.h"

namespace brontel::math {
namespace {

// The sample vectors are read as they are: the order of xp is never checked, and fp is at least
// as long as xp (its extra values serve only the default `right`).
struct Interp {
    std::span<const double> xp, fp;
    double left, right;

    double apply(double x) const {
        const size_t n = xp.size();
        if (xp[0] >= x) return left;
        if (x >= xp[n - 1]) return right;
        // i = the number of leading points not above x. A comparison with NaN is false, so a NaN
        // point acts as a point above x.
        size_t lo = 0, size = n;
        while (size > 1) {
            const size_t half = size / 2, mid = lo + half;
            lo = x >= xp[mid] ? mid : lo;
            size -= half;
        }
        const size_t i = x >= xp[lo] ? lo + 1 : lo;
        // No bracketing pair: x is NaN, or xp[0] is NaN and x lies below every other point.
        if (i == 0) return std::numeric_limits<double>::quiet_NaN();
        const double x0 = xp[i - 1], x1 = xp[i], y0 = fp[i - 1], y1 = fp[i];
        const double d = y1 - y0;
        double t = (x - x0) * d;
        t = t / (x1 - x0);
        return y0 + t;
    }
};

}  // namespace

Result<NdArray> interp(const NdArray& x, const NdArray& xp, const NdArray& fp, std::optional<double> left,
                       std::optional<double> right) {
    BR_ASSIGN(stats::RowMajorValues xs, stats::row_major_values(xp.data));
    BR_ASSIGN(stats::RowMajorValues fs, stats::row_major_values(fp.data));
    const size_t n = (size_t)xp.size(), m = (size_t)fp.size();
    if (n == 0 || m == 0) return value_error("array of sample points is empty");
    if (m < n) return value_error("fp and xp are not of the same length");
    const Interp rule{{xs.ptr, n}, {fs.ptr, m}, left.value_or(fs.ptr[0]), right.value_or(fs.ptr[m - 1])};
    BR_ASSIGN(Array out, unary_map(x.data, pool::Cost::expensive, rule));
    return NdArray(std::move(out));
}

}  // namespace brontel::math
