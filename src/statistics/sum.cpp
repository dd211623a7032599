// sum, mean and prod over the whole array or along one axis.
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

Result<NdArray> scalar_result(double v, size_t ndim, bool keepdims) {
    BR_ASSIGN(Array out, Array::filled(whole_shape(ndim, keepdims), v));
    return NdArray(std::move(out));
}

// The product in logical row-major order from 1.0, whatever the storage order.
double logical_product(const Array& d) {
    double p = 1.0;
    for_each_line(d.base(), d.shape(), d.strides(), [&](const double* q, int64_t n, int64_t s) {
        for (int64_t i = 0; i < n; ++i) p = p * q[i * s];
    });
    return p;
}

// Sums along axis a (rule S2) into a new array of the reduced shape; `n` receives the axis
// length. "Invalid axis" for an axis outside the array.
Result<Array> sums_along(const Array& d, int64_t axis, bool keepdims, int64_t& n) {
    auto a = normalize_axis(axis, d.ndim());
    if (!a) return value_error("Invalid axis");
    n = d.shape()[*a];
    BR_ASSIGN(Array out, Array::empty(reduced_shape(d.shape(), *a, keepdims)));
    if (out.size() > 0) BR_TRY(axis_sums(d, *a, out.base(), Where::Caller));
    return out;
}

}  // namespace

Result<NdArray> array_sum(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    const Array& d = x.data;
    if (!axis) return scalar_result(storage_order_sum(d.base(), d.shape(), d.strides()), d.ndim(), keepdims);
    int64_t n = 0;
    BR_ASSIGN(Array out, sums_along(d, *axis, keepdims, n));
    return NdArray(std::move(out));
}

Result<NdArray> array_mean(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    const Array& d = x.data;
    if (!axis) {
        const int64_t n = d.size();
        const double m = n == 0 ? 0.0 : storage_order_sum(d.base(), d.shape(), d.strides()) / (double)n;
        return scalar_result(m, d.ndim(), keepdims);
    }
    int64_t n = 0;
    BR_ASSIGN(Array out, sums_along(d, *axis, keepdims, n));
    const double dn = (double)n;  // an axis of length 0: 0.0 / 0.0, NaN, as NumPy gives
    double* o = out.base();
    for (int64_t i = 0; i < out.size(); ++i) o[i] = o[i] / dn;
    return NdArray(std::move(out));
}

Result<NdArray> array_prod(const NdArray& x, std::optional<int64_t> axis, bool keepdims) {
    const Array& d = x.data;
    if (!axis) return scalar_result(logical_product(d), d.ndim(), keepdims);
    auto plan = plan_reduction(d.shape(), d.size(), axis, keepdims);
    if (!plan) return value_error("Invalid axis");
    BR_ASSIGN(Array out, Array::empty(plan->out_shape));
    if (out.size() == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    // Along an axis the lanes always run on the worker pool.
    BR_TRY(run_lanes(Prod{}, Lanes{v.ptr, plan->outer, plan->axis_len, plan->inner}, out.base(), Where::Pool));
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
