// var and std: the mean first, then the squared deviations from it, over n - ddof.
#include <cmath>

#include "statistics/folds.h"
#include "statistics/plan.h"
#include "statistics/rules.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// n - ddof as a double, or NaN when n is not greater than ddof (compared unsigned).
double denominator(uint64_t n, uint64_t ddof) { return n > ddof ? (double)(n - ddof) : kQuietNaN; }

// Whole array: the squares are summed by rule S1 in the order of the array of squares the input
// would give: the input's storage order when it is one block, row-major order otherwise.
Result<double> whole_variance(const Array& d, uint64_t ddof) {
    const int64_t n = d.size();
    const double mean = n == 0 ? 0.0 : storage_order_sum(d.base(), d.shape(), d.strides()) / (double)n;
    // A NaN mean is the result: the squares would mix its NaN with the data's own, and which of
    // two NaN an addition passes on is the compiled loop's choice, which differs by vector level.
    if (mean != mean) return mean;
    double s;
    if (d.is_one_block()) {
        s = squares_block(d.block_start(), n, mean);
    } else {
        BR_ASSIGN(RowMajorValues v, row_major_values(d));
        s = squares_block(v.ptr, n, mean);
    }
    return s / denominator((uint64_t)n, ddof);
}

Result<NdArray> variance(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims, bool root) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(double v, whole_variance(d, ddof));
        BR_ASSIGN(Array out, Array::filled(whole_shape(d.ndim(), keepdims), root ? std::sqrt(v) : v));
        return NdArray(std::move(out));
    }
    auto a = normalize_axis(*axis, d.ndim());
    if (!a || d.shape()[*a] == 0) return value_error("Invalid axis");
    const int64_t n = d.shape()[*a];
    BR_ASSIGN(Array out, Array::empty(reduced_shape(d.shape(), *a, keepdims)));
    if (out.size() == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    // One job for the worker pool. Each chunk of lanes first puts its lanes' sums (rule S2) in the
    // output; each lane then reads its own sum back as its mean and writes its variance over it.
    double* o = out.base();
    const AxisSums sums(d, *a, o, true);
    const LaneGeometry g = lane_geometry(d.shape(), *a);
    const Lanes lanes{v.ptr, g.outer, g.len, g.inner};
    const SquaresAbout rule{o, (double)n, denominator((uint64_t)n, ddof), root};
    BR_TRY(pool::parallel_for(out.size(), lane_grain(n, g.inner), [&](int64_t lo, int64_t hi) {
        sums.run(lo, hi);
        detail::lane_range(rule, lanes, o, lo, hi);
    }));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> array_var(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    return variance(x, axis, ddof, keepdims, false);
}

Result<NdArray> array_std(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    return variance(x, axis, ddof, keepdims, true);
}

}  // namespace brontel::stats
