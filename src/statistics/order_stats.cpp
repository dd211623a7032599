// median and percentile: values at ranks of the ascending order of the whole array or of the rows
// or columns of a 2-D array.
#include <algorithm>
#include <cmath>

#include "sorting/float_order.h"
#include "statistics/lane_runner.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"
#include "core/stop/stop.h"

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

// What one pass over a lane found (see gather_between).
struct Gathered {
    uint64_t numbers = 0;   // elements that are not NaN
    uint64_t negative = 0;  // numbers below 0
    uint64_t below = 0;     // numbers below the bracket
    uint64_t inside = 0;    // numbers in the bracket, gathered
};

// Gathers the numbers x of a lane with a <= x <= b into work, without branches on the data. A
// stop (core/stop/stop.h) may end it between pieces, with part of the lane counted.
Gathered gather_between(const double* p, int64_t len, int64_t stride, double a, double b, double* work) {
    constexpr int64_t kPiece = int64_t{1} << 16;
    Gathered g;
    for (int64_t j0 = 0; j0 < len; j0 += kPiece) {
        if (j0 > 0 && pool::stop_requested()) break;
        const int64_t j1 = len - j0 < kPiece ? len : j0 + kPiece;
        for (int64_t j = j0; j < j1; ++j) {
            const double x = p[j * stride];
            g.numbers += x == x;
            g.negative += x < 0.0;
            g.below += x < a;
            work[g.inside] = x;
            g.inside += (x >= a) & (x <= b);
        }
    }
    return g;
}

// Lanes from this length on first bracket the ranks with a sample of kSample of their elements,
// so that the selection only runs on the numbers inside the bracket.
constexpr int64_t kSample = 4096;
constexpr int64_t kBracketFrom = 16 * kSample;

// A bracket [a, b] that likely holds the numbers of ranks lo .. hi: sample elements at ranks
// about 4 standard deviations beyond theirs. Infinite ends when the sample does not say.
void bracket(const double* p, int64_t len, int64_t stride, double* sample, uint64_t lo, uint64_t hi, double& a,
             double& b) {
    constexpr double kMargin = 128.0;
    const int64_t step = len / kSample;
    int64_t ns = 0;
    for (int64_t i = 0; i < kSample; ++i) {
        const double x = p[i * step * stride];
        if (x == x) sample[ns++] = x;
    }
    if (ns < kSample / 2) return;
    const double scale = (double)kSample / (double)len;
    const double ra = std::floor((double)lo * scale) - kMargin;
    const double rb = std::ceil((double)hi * scale) + kMargin;
    double* const end = sample + ns;
    int64_t first = 0;
    // NaN left out of the sample can leave it shorter than the ranks scaled to kSample: a rank
    // beyond it gives no lower bound (and nth_element must not be asked past the end).
    if (ra >= 0.0 && ra < (double)ns) {
        first = (int64_t)ra;
        std::nth_element(sample, sample + first, end);
        a = sample[first];
    }
    if (rb < (double)ns) {
        const int64_t last = (int64_t)rb;
        std::nth_element(sample + first, sample + last, end);
        b = sample[last];
    }
}

// The first NaN of a lane that holds one.
double first_nan(const double* p, int64_t len, int64_t stride) {
    for (int64_t j = 0; j < len; ++j)
        if (p[j * stride] != p[j * stride]) return p[j * stride];
    return kQuietNaN;
}

// The values that the stable ascending sort of a lane without NaN (sort_floats_ascending) puts
// at positions lo and hi, hi being lo or lo + 1; false, with nothing found, when the lane holds
// NaN. Up to the insertion limit the lane is sorted. Beyond it a selection finds them: that sort
// keeps equal numbers in input order, which only shows for zeros (+0.0 and -0.0 are equal): the
// zeros start at the position that counts the negative numbers, so the zero at a position is
// found by its rank among the lane's zeros. `work` holds len + kSample values. False too when
// the call is to stop.
bool ranked_values(const double* p, int64_t len, int64_t stride, double* work, uint64_t lo, uint64_t hi,
                   double& vlo, double& vhi) {
    if ((size_t)len <= kInsertionLimit) {
        bool nan = false;
        for (int64_t j = 0; j < len; ++j) {
            work[j] = p[j * stride];
            nan |= work[j] != work[j];
        }
        if (nan) return false;
        sort_floats_ascending(work, (size_t)len);
        vlo = work[lo];
        vhi = work[hi];
        return true;
    }
    double a = -kInf, b = kInf;
    if (len >= kBracketFrom) bracket(p, len, stride, work + len, lo, hi, a, b);
    Gathered g = gather_between(p, len, stride, a, b, work);
    if (g.numbers < (uint64_t)len || pool::stop_requested()) return false;
    auto holds = [&](uint64_t r) { return g.below <= r && r < g.below + g.inside; };
    if (!holds(lo) || !holds(hi)) g = gather_between(p, len, stride, -kInf, kInf, work);
    if (pool::stop_requested()) return false;
    // Numbers only: plain < is a strict weak order on them.
    double* const end = work + g.inside;
    double* const at = work + (lo - g.below);
    std::nth_element(work, at, end);
    vlo = *at;
    vhi = hi == lo ? vlo : *std::min_element(at + 1, end);
    if (vlo == 0.0) vlo = zero_of_rank(p, len, stride, lo - g.negative);
    if (vhi == 0.0) vhi = zero_of_rank(p, len, stride, hi - g.negative);
    return true;
}

// The median or the percentile p / 100 of each lane (whole-lane rule, one scratch vector of the
// lane length, so the lanes run on the calling thread). A lane that holds NaN gives its first NaN:
// NaN has no place in an order by <.
struct OrderStatistic {
    double* work;
    bool median;
    double p;  // q / 100

    static double unranked(const double* x, int64_t len, int64_t stride) {
        return pool::stop_requested() ? 0.0 : first_nan(x, len, stride);
    }
    double lane(const double* x, int64_t len, int64_t stride, int64_t) const {
        if (len == 1) return x[0];
        const uint64_t n = (uint64_t)len;
        double vlo, vhi;
        if (median) {
            const uint64_t lo = n % 2 ? n / 2 : n / 2 - 1;
            const uint64_t hi = n / 2;
            if (!ranked_values(x, len, stride, work, lo, hi, vlo, vhi)) return unranked(x, len, stride);
            return lo == hi ? vlo : (vlo + vhi) * 0.5;
        }
        const double r = (double)(n - 1) * p;
        // 0 <= r <= n - 1; the bound only matters for counts beyond 2^53.
        const uint64_t hi = std::min<uint64_t>((uint64_t)std::ceil(r), n - 1);
        const uint64_t lo = std::min<uint64_t>((uint64_t)std::floor(r), hi);
        if (!ranked_values(x, len, stride, work, lo, hi, vlo, vhi)) return unranked(x, len, stride);
        // A whole rank returns the stored value itself: an infinity is not multiplied by zero.
        if (lo == hi) return vlo;
        const double frac = r - (double)lo;
        return (1.0 - frac) * vlo + frac * vhi;
    }
};

// No axis: the whole array, a 0-d result (all ones with keepdims). An axis: the lanes of a 2-D array.
Result<NdArray> order_statistic(const NdArray& x, std::optional<int64_t> axis, bool keepdims, bool median, double p,
                                const char* empty_text) {
    const Array& d = x.data;
    if (axis && d.ndim() != 2) return value_error("axis out of bounds");
    auto plan = plan_reduction(d.shape(), d.size(), axis, keepdims);
    if (!plan) return value_error("axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(plan->out_shape));
    if (out.size() == 0) return NdArray(std::move(out));
    if (plan->axis_len == 0) return value_error(empty_text);
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    Storage work = Storage::allocate((size_t)plan->axis_len + kSample);
    if (!work.ptr()) return scratch_allocation_error((uint64_t)plan->axis_len + kSample);
    const OrderStatistic rule{work.ptr(), median, p};
    pool::StopScope scope;  // a long lane may be stopped between its pieces
    BR_TRY(run_lanes(rule, Lanes{v.ptr, plan->outer, plan->axis_len, plan->inner}, out.base(), Where::Caller));
    BR_TRY(scope.status());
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
