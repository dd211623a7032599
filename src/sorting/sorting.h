// Sorting, partitioning, multi-key and complex sorting, binary search: bodies of the module
// functions (and of the ndarray methods sort and argsort). Every body reads the real parts of its
// arrays only, sort_complex excepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/binding.h"

namespace brontel::sorting {

// Lanes along `axis` (default -1) in ascending order, NaN last, ties in input order; argsort
// gives the lane positions (as floats) that sort each lane. Lock released: no Python object.
Result<NdArray> sort(const NdArray& a, std::optional<int64_t> axis);
Result<NdArray> argsort(const NdArray& a, std::optional<int64_t> axis);

}  // namespace brontel::sorting
