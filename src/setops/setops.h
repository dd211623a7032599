// Unique values and sub-arrays, set operations and membership: bodies of the module functions.
// Every body reads the real parts of its arrays only and returns real arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "core/binding/binding.h"
#include "core/record/storage_vector.h"

namespace brontel::setops {

// The distinct values of v (taken over): -0.0 made +0.0, ascending in IEEE total order, a value
// dropped when it is == to the last one kept or both are NaN (so at most two NaN remain: the
// sign-set one first, the sign-clear one last).
Result<StorageVector<double>> sorted_unique_values(StorageVector<double> v);

// Distinct values in the unsigned order of their bit patterns (-0.0 apart from +0.0, negative
// values after positive ones).
Result<NdArray> unique(const NdArray& a);
// Groups of values within 1e-15 of a group's first value, NaN last (each NaN and each infinity a
// group of its own): [values, first indices?, inverse?, counts?].
Result<std::vector<NdArray>> unique_full(const NdArray& a, bool return_index, bool return_inverse, bool return_counts);
// [distinct values (sorted_unique_values), first indices, inverse, counts].
Result<std::vector<NdArray>> unique_all_rs(const NdArray& x);
// Distinct slices along an axis, ordered element by element with NaN after every number.
Result<std::vector<NdArray>> unique_axis(const NdArray& a, int64_t axis, bool return_index, bool return_inverse,
                                         bool return_counts, bool sorted);

// Sorted distinct values; values match by their IEEE total order key (NaN only identical NaN).
Result<NdArray> intersect1d(const NdArray& ar1, const NdArray& ar2);
Result<NdArray> union1d(const NdArray& ar1, const NdArray& ar2);
Result<NdArray> setdiff1d(const NdArray& ar1, const NdArray& ar2);
Result<NdArray> setxor1d(const NdArray& ar1, const NdArray& ar2);
// 1.0 where an element's value is among test's values (never for NaN), 0.0 elsewhere; exchanged
// with invert.
Result<NdArray> isin(const NdArray& element, const NdArray& test, bool invert);

}  // namespace brontel::setops
