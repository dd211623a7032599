// median and percentile: values at ranks of the ascending order of the whole array or of the rows
// or columns of a 2-D array.
#include <algorithm>
#include <cmath>

#include "sorting/float_order.h"
#include "statistics/lanes.h"
#include "statistics/plan.h"
#include "statistics/rules.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// The zero of rank r (counted from 0) among the zeros of a lane, in input order.
double zero_of_rank(const double* p, int64_t len, int64_t stride, uint64_t r) {
    for (int64_t j = 0; j < len; ++j) {
        const double x = p[j * stride];
        if (x == 0.0 && r-- == 0) return x;
    }
    return 0.0;
}

// The values that the stable ascending sort of a lane (sort_floats_ascending) puts at positions
// lo and hi, hi being lo or lo + 1. Up to the insertion limit the lane is sorted. Beyond it a
// selection finds them: that sort puts the numbers in order and every NaN after them, and keeps
// equal numbers in input order, which only shows for zeros (+0.0 and -0.0 are equal): the zeros
// start at the position that counts the negative numbers, so the zero at a position is found by
// its rank among the lane's zeros. Where the sort puts a NaN, a NaN of the lane is returned.
void ranked_values(const double* p, int64_t len, int64_t stride, double* work, uint64_t lo, uint64_t hi,
                   double& vlo, double& vhi) {
    if ((size_t)len <= kInsertionLimit) {
        for (int64_t j = 0; j < len; ++j) work[j] = p[j * stride];
        sort_floats_ascending(work, (size_t)len);
        vlo = work[lo];
        vhi = work[hi];
        return;
    }
    uint64_t m = 0, negative = 0;
    double nan = kQuietNaN;
    for (int64_t j = 0; j < len; ++j) {
        const double x = p[j * stride];
        if (x == x) [[likely]] {
            work[m++] = x;
            negative += x < 0.0;
        } else {
            nan = x;
        }
    }
    double* const end = work + m;
    if (lo >= m) {
        vlo = vhi = nan;
        return;
    }
    // Numbers only: plain < is a strict weak order on them.
    std::nth_element(work, work + lo, end);
    vlo = work[lo];
    if (hi == lo) vhi = vlo;
    else if (hi >= m) vhi = nan;
    else vhi = *std::min_element(work + lo + 1, end);
    if (vlo == 0.0) vlo = zero_of_rank(p, len, stride, lo - negative);
    if (vhi == 0.0) vhi = zero_of_rank(p, len, stride, hi - negative);
}

// The median (p < 0) or the percentile p / 100 of each lane (whole-lane rule, one scratch vector
// of the lane length, so the lanes run on the calling thread).
struct OrderStatistic {
    double* work;
    bool median;
    double p;  // q / 100

    double lane(const double* x, int64_t len, int64_t stride, int64_t) const {
        if (len == 1) return x[0];
        const uint64_t n = (uint64_t)len;
        double vlo, vhi;
        if (median) {
            const uint64_t lo = n % 2 ? n / 2 : n / 2 - 1;
            const uint64_t hi = n / 2;
            ranked_values(x, len, stride, work, lo, hi, vlo, vhi);
            return lo == hi ? vlo : (vlo + vhi) * 0.5;
        }
        const double r = (double)(n - 1) * p;
        // 0 <= r <= n - 1; the bound only matters for counts beyond 2^53.
        const uint64_t hi = std::min<uint64_t>((uint64_t)std::ceil(r), n - 1);
        const uint64_t lo = std::min<uint64_t>((uint64_t)std::floor(r), hi);
        ranked_values(x, len, stride, work, lo, hi, vlo, vhi);
        // A whole rank returns the stored value itself: an infinity is not multiplied by zero.
        if (lo == hi) return vlo;
        const double frac = r - (double)lo;
        return (1.0 - frac) * vlo + frac * vhi;
    }
};

// No axis: the whole array, a 0-d result. An axis: the lanes of a 2-D array.
Result<NdArray> order_statistic(const NdArray& x, std::optional<int64_t> axis, bool keepdims, bool median, double p,
                                const char* empty_text) {
    const Array& d = x.data;
    if (axis && d.ndim() != 2) return value_error("axis out of bounds");
    auto plan = plan_reduction(d.shape(), d.size(), axis, axis && keepdims);
    if (!plan) return value_error("axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(plan->out_shape));
    if (out.size() == 0) return NdArray(std::move(out));
    if (plan->axis_len == 0) return value_error(empty_text);
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    Storage work = Storage::allocate((size_t)plan->axis_len);
    if (!work.ptr()) return memory_error();
    const OrderStatistic rule{work.ptr(), median, p};
    BR_TRY(run_lanes(rule, Lanes{v.ptr, plan->outer, plan->axis_len, plan->inner}, out.base(), Where::Caller));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> median(const NdArray& x, std::optional<int64_t> axis) {
    return order_statistic(x, axis, false, true, 0.0, "Cannot compute median of empty array");
}

Result<NdArray> percentile(const NdArray& x, double q, std::optional<int64_t> axis, bool keepdims) {
    if (!(q >= 0.0 && q <= 100.0)) return value_error("Percentile must be between 0 and 100");
    return order_statistic(x, axis, keepdims, false, q / 100.0, "Cannot compute percentile of empty array");
}

}  // namespace brontel::stats
