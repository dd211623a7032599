// The NaN-ignoring reductions: each one plan, one lane rule, one result built from the slots.
#include <cmath>

#include "statistics/lane_runner.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// Plan ("axis out of bounds"), values in row-major order, the rule over every lane. Only nansum
// may run on the pool; the interpreter lock stays held throughout.
template <class R>
Result<Array> nan_reduce(const Array& d, std::optional<int64_t> axis, bool keepdims, const R& rule,
                         Where where = Where::Caller) {
    BR_ASSIGN(AxisReductionPlan p, axis_reduction_plan(d, axis, keepdims));
    BR_ASSIGN(Array out, Array::empty(p.out_shape));
    if (out.size() == 0) return out;
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const Lanes g{v.ptr, p.outer, p.axis_len, p.inner};
    BR_TRY(run_lanes(rule, g, out.base(), where));
    return out;
}

Result<NdArray> wrap(Result<Array> r) {
    if (!r) return r.take_error();
    return NdArray(std::move(r).value());
}

// An empty lane has no position to give: refused (as NumPy does) whatever the other lengths.
template <bool Max>
Result<NdArray> nan_arg_extreme(const NdArray& a, std::optional<int64_t> axis) {
    BR_ASSIGN(AxisReductionPlan p, axis_reduction_plan(a.data, axis, false));
    if (p.axis_len == 0)
        return value_error(Max ? "attempt to get argmax of an empty sequence" : "attempt to get argmin of an empty sequence");
    return wrap(nan_reduce(a.data, axis, false, NanArgExtreme<Max>{}));
}

}  // namespace

Result<NdArray> nansum(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return wrap(nan_reduce(x.data, axis, keepdims, NanSum{}, Where::PoolFromQuarterCheap));
}

Result<NdArray> nanprod(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return wrap(nan_reduce(x.data, axis, keepdims, NanProd{}));
}

Result<NdArray> nanmax(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return wrap(nan_reduce(x.data, axis, keepdims, NanExtreme<true>{}));
}

Result<NdArray> nanmin(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return wrap(nan_reduce(x.data, axis, keepdims, NanExtreme<false>{}));
}

Result<NdArray> nanmean(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    return wrap(nan_reduce(x.data, axis, keepdims, NanMean{}));
}

Result<Array> nanvar_core(const Array& data, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    return nan_reduce(data, axis, keepdims, NanVar{ddof});
}

Result<NdArray> nanvar(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    BR_ASSIGN(Array out, nanvar_core(x.data, axis, ddof, keepdims));
    return NdArray(std::move(out));
}

Result<NdArray> nanstd(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    BR_ASSIGN(Array out, nanvar_core(x.data, axis, ddof, keepdims));
    double* o = out.base();
    for (int64_t i = 0; i < out.size(); ++i) o[i] = std::sqrt(o[i]);
    return NdArray(std::move(out));
}

Result<NdArray> nanargmax_axis(const NdArray& a, std::optional<int64_t> axis) { return nan_arg_extreme<true>(a, axis); }

Result<NdArray> nanargmin_axis(const NdArray& a, std::optional<int64_t> axis) { return nan_arg_extreme<false>(a, axis); }

}  // namespace brontel::stats
