// The flat views of arrays that the set functions work on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/record/array.h"
#include "core/record/storage_vector.h"
#include "core/errors/error.h"

namespace brontel::setops {

// The elements in logical row-major order (one value for a 0-d array).
inline StorageVector<double> flat_values(const Array& a) {
    StorageVector<double> v((size_t)a.size());
    if (!v.empty()) a.copy_to_row_major(v.data());
    return v;
}

// A new 1-D array holding v.
inline Result<NdArray> array_1d(std::span<const double> v) {
    const int64_t shape[1] = {(int64_t)v.size()};
    BR_ASSIGN(Array out, Array::from_values(shape, v));
    return NdArray(std::move(out));
}

}  // namespace brontel::setops
