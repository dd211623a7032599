// Reductions and statistics: bodies of the module functions and of the ndarray methods of the
// same names. Every body reads the real parts of its array only (cumsum and cumprod excepted,
// which treat a complex array as complex) and returns a new real array.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/binding/binding.h"

namespace brontel::stats {

// sum, mean, prod (module functions with the lock released, methods with it held).
Result<NdArray> array_sum(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> array_mean(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> array_prod(const NdArray& x, std::optional<int64_t> axis, bool keepdims);

// var and std: denominator n - ddof, NaN when n <= ddof.
Result<NdArray> array_var(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims);
Result<NdArray> array_std(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims);

// max and min skip NaN; -inf / +inf for an empty or all-NaN array or lane.
Result<NdArray> array_max(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> array_min(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
// Peak-to-peak range: maximum minus minimum, by the rules of max and min.
Result<Array> ptp_core(const Array& data, std::optional<int64_t> axis);
Result<NdArray> ptp(const NdArray& x, std::optional<int64_t> axis);

// Flat index in logical row-major order; ValueError "Empty array".
Result<uint64_t> array_argmax(const NdArray& x);
Result<uint64_t> array_argmin(const NdArray& x);
// Indices along a non-negative axis as floats (the first of equal extremes, NaN never taken);
// without an axis the flat index of argmax / argmin as a 0-d array.
Result<NdArray> argmax_axis(const NdArray& a, std::optional<int32_t> axis);
Result<NdArray> argmin_axis(const NdArray& a, std::optional<int32_t> axis);

// Covariance of the variables of `data` (rows when rowvar), normalised by n - 1.
Result<Array> covariance_core(const Array& data, bool rowvar);
Result<NdArray> cov(const NdArray& a, bool rowvar);
Result<NdArray> corrcoef_rs(const NdArray& a);

// The NaN-ignoring family.
Result<NdArray> nansum(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> nanprod(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> nanmax(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> nanmin(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<NdArray> nanmean(const NdArray& x, std::optional<int64_t> axis, bool keepdims);
Result<Array> nanvar_core(const Array& data, std::optional<int64_t> axis, uint64_t ddof, bool keepdims);
Result<NdArray> nanvar(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims);
Result<NdArray> nanstd(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims);
Result<NdArray> nanargmax_axis(const NdArray& a, std::optional<int64_t> axis);
Result<NdArray> nanargmin_axis(const NdArray& a, std::optional<int64_t> axis);

// Running sums and products: the methods release the interpreter lock around their scans
// (complex cumprod keeps it); nancumsum holds it.
Result<NdArray> cumsum(const NdArray& x, std::optional<int64_t> axis);
Result<NdArray> cumprod(const NdArray& x, std::optional<int64_t> axis);
Result<NdArray> nancumsum(const NdArray& x, std::optional<int64_t> axis);

// Order statistics: the value at a rank of the sorted copy of the whole array (a 0-d result) or
// of each row or column of a 2-D array.
Result<NdArray> median(const NdArray& x, std::optional<int64_t> axis);
Result<NdArray> percentile(const NdArray& x, double q, std::optional<int64_t> axis, bool keepdims);

// Weighted average, sums from -0.0 one term at a time; `returned` adds the sum of the weights
// (or the count) beside each average, in the same array.
Result<NdArray> average(const NdArray& a, std::optional<int64_t> axis, const NdArray* weights, bool returned);

// Running products that step over NaN, replacement of NaN and infinities, zero trimming.
Result<NdArray> nancumprod(const NdArray& x, std::optional<int64_t> axis);
Result<NdArray> nan_to_num(const NdArray& x, double nan, std::optional<double> posinf, std::optional<double> neginf);
Result<NdArray> trim_zeros(const NdArray& filt, std::string_view trim);

// Histograms and bin counts.
Result<std::pair<NdArray, NdArray>> histogram(const NdArray& a, uint64_t bins, PyObject* range);
Result<PyObject*> histogram2d_rs(const NdArray& x, const NdArray& y, uint64_t bins);
Result<NdArray> bincount(const NdArray& x, uint64_t minlength);
Result<NdArray> bincount_weighted(const NdArray& x, const NdArray& weights, uint64_t minlength);
Result<NdArray> digitize(const NdArray& x, const NdArray& bins);

// Differences and integration.
Result<NdArray> gradient(const NdArray& f);
Result<NdArray> diff(const NdArray& a, int64_t n, std::optional<int64_t> axis);
Result<NdArray> ediff1d(const NdArray& ary, std::optional<std::vector<double>> to_end,
                        std::optional<std::vector<double>> to_begin);
// trapz's `dx`: the spacing, a number (NumPy's `x`, the sample points, is not taken).
struct Spacing {
    double dx = 1.0;
};
Result<NdArray> trapz(const NdArray& y, Spacing dx);

}  // namespace brontel::stats

namespace brontel {

// An array for `dx` is most likely NumPy's sample points `x`: the error says what to write.
template <>
struct Arg<stats::Spacing> {
    stats::Spacing v;
    Status set(PyObject* o, const ParamSpec&) {
        if (is_ndarray(o))
            return type_error("trapz takes the spacing dx, a number, not sample points x: for points x write "
                              "bt.sum(bt.diff(x) * bt.convolve(y, bt.array([0.5, 0.5]), \"valid\"))");
        BR_ASSIGN(v.dx, to_double(o));
        return {};
    }
    stats::Spacing get() { return v; }
};

}  // namespace brontel

