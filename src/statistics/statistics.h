// Reductions and statistics: bodies of the module functions and of the ndarray methods of the
// same names. Every body reads the real parts of its array only (cumsum and cumprod excepted,
// which treat a complex array as complex) and returns a new real array.
#pragma once

#include <cstdint>
#include <optional>

#include "core/binding.h"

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

}  // namespace brontel::stats
