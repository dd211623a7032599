// Sorting, partitioning, multi-key and complex sorting, binary search: bodies of the module
// functions (and of the ndarray methods sort and argsort). Every body reads the real parts of its
// arrays only, sort_complex excepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/binding/binding.h"

namespace brontel::sorting {

// Lanes along `axis` (default -1) in ascending order, NaN last, ties in input order; argsort
// gives the lane positions (as floats) that sort each lane. Lock released: no Python object.
Result<NdArray> sort(const NdArray& a, std::optional<int64_t> axis);
Result<NdArray> argsort(const NdArray& a, std::optional<int64_t> axis);

// Each lane rearranged around its kth positions (sorted, repeats dropped; negative from the end).
// A 0-d array is copied as it is. Calling thread.
Result<NdArray> partition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis);
Result<NdArray> argpartition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis);

// The positions 0 .. n-1 (n the first key's size) ordered by the keys, the last key first;
// ValueError when a key is not 1-D or shorter than the first (checked from two positions on).
Result<NdArray> lexsort(std::vector<NdArray> keys);
// Lanes sorted by real part, then imaginary part: a complex result, also for a real input.
Result<NdArray> sort_complex(const NdArray& a, std::optional<int64_t> axis);

// Insertion index of v in the flattened a, by halving steps over the array where it lies.
Result<uint64_t> searchsorted(const NdArray& a, double v, std::string_view side);
// Insertion indices of a number, or of every element of an ndarray v, in each lane along axis
// (default the last).
Result<NdArray> searchsorted_axis(const NdArray& a, PyObject* v, std::string_view side, std::optional<int64_t> axis);

}  // namespace brontel::sorting
