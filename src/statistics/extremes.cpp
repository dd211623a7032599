// max, min and ptp: NaN skipped, -inf / +inf where nothing is left.
#include <functional>

#include "core/numerics/vector_level.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// Both extremes in one pass (V = v4d or v4d_halves, see folds.h).
template <class V>
[[gnu::always_inline]] inline void range_run_body(const double* p, int64_t n, double* hi_out, double* lo_out) {
    double hi_acc = *hi_out, lo_acc = *lo_out;
    V h0 = vec::splat<V>(hi_acc), h1 = h0;
    V l0 = vec::splat<V>(lo_acc), l1 = l0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const V x0 = vec::load<V>(p + i), x1 = vec::load<V>(p + i + 4);
        h0 = MaxFold::apply(h0, x0);
        h1 = MaxFold::apply(h1, x1);
        l0 = MinFold::apply(l0, x0);
        l1 = MinFold::apply(l1, x1);
    }
    h0 = MaxFold::apply(h0, h1);
    l0 = MinFold::apply(l0, l1);
    for (int k = 0; k < 4; ++k) {
        hi_acc = MaxFold::apply(hi_acc, h0[k]);
        lo_acc = MinFold::apply(lo_acc, l0[k]);
    }
    for (; i < n; ++i) {
        hi_acc = MaxFold::apply(hi_acc, p[i]);
        lo_acc = MinFold::apply(lo_acc, p[i]);
    }
    *hi_out = hi_acc;
    *lo_out = lo_acc;
}
void range_run(const double* p, int64_t n, double& hi_acc, double& lo_acc) {
    return at_vector_level<&range_run_body<vec::v4d_halves>, &range_run_body<vec::v4d>>(p, n, &hi_acc, &lo_acc);
}

template <class F>
double whole_extreme(const Array& d) {
    double acc = F::identity;
    if (d.is_one_block()) return extreme_run<F>(d.block_start(), d.size(), acc);
    const auto run = pick_extreme_run<F>();
    for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t n, int64_t s) {
        if (s == 1) {
            acc = run(p, n, acc);
            return;
        }
        for (int64_t i = 0; i < n; ++i) acc = F::apply(acc, p[i * s]);
    });
    return acc;
}

// The extreme of one lane of `len` elements `step` (+1 or -1) apart. Of equal extremes the lane's
// first stays, as the slice fold keeps it: a zero result takes the sign of the lane's first zero.
// `run` is extreme_run<F> at the level in force.
template <class F, class Run>
double lane_extreme(Run run, const double* p, int64_t len, int64_t step) {
    const double r = run(step == 1 ? p : p - (len - 1), len, F::identity);
    if (r != 0.0) return r;
    for (int64_t j = 0;; ++j)
        if (p[j * step] == 0.0) return p[j * step];
}

// Along axis a into `out` (row-major over the reduced shape, not empty). Lanes that lie next to
// each other in memory are reduced lane by lane; any other layout folds the slices in increasing
// index into the output.
template <class F>
Status extremes_along(const Array& d, size_t a, double* out) {
    const int64_t len = d.shape()[a], step = d.strides()[a];
    constexpr int64_t kLaneWise = 16;
    if ((step == 1 || step == -1) && len >= kLaneWise) {
        const auto run = pick_extreme_run<F>();
        return map_lanes(d, a, out, Where::Caller, [&](const double* p) { return lane_extreme<F>(run, p, len, step); });
    }
    return slice_fold<F>(d, a, out, Where::Caller);
}

template <class F>
Result<NdArray> extreme(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(Array out, Array::filled(whole_shape(d.ndim(), keepdims), whole_extreme<F>(d)));
        return NdArray(std::move(out));
    }
    auto a = normalize_axis(*axis, d.ndim());
    if (!a) return value_error("axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(reduced_shape(d.shape(), *a, keepdims)));
    if (out.size() > 0) BR_TRY(extremes_along<F>(d, *a, out.base()));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> array_max(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return extreme<MaxFold>(x, axis, keepdims);
}

Result<NdArray> array_min(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return extreme<MinFold>(x, axis, keepdims);
}

Result<Array> ptp_core(const Array& d, std::optional<int64_t> axis) {
    if (!axis) {
        double hi = -kInf, lo = kInf;
        if (d.is_one_block()) {
            range_run(d.block_start(), d.size(), hi, lo);
        } else {
            for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t n, int64_t s) {
                for (int64_t i = 0; i < n; ++i) {
                    hi = MaxFold::apply(hi, p[i * s]);
                    lo = MinFold::apply(lo, p[i * s]);
                }
            });
        }
        return Array::scalar(hi - lo);
    }
    auto a = normalize_axis(*axis, d.ndim());
    if (!a) return value_error("axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(reduced_shape(d.shape(), *a, false)));
    const int64_t n = out.size();
    if (n == 0) return out;
    Storage mins = Storage::allocate((size_t)n);
    if (!mins.ptr()) return scratch_allocation_error((uint64_t)n);
    BR_TRY(extremes_along<MinFold>(d, *a, mins.ptr()));
    double* o = out.base();
    BR_TRY(extremes_along<MaxFold>(d, *a, o));
    const double* lo = mins.ptr();
    for (int64_t i = 0; i < n; ++i) o[i] = o[i] - lo[i];
    return out;
}

Result<NdArray> ptp(const NdArray& x, std::optional<int64_t> axis) {
    BR_ASSIGN(Array out, ptp_core(x.data, axis));
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
