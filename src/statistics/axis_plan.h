// The axis reduction plan: how an array is cut into lanes along one axis (or into one lane over
// all of its elements), the shape of the result, and the elements in logical row-major order that
// the lanes are read from. Lane (o, k) is values[o*axis_len*inner + j*inner + k] for increasing
// j, and writes result slot o*inner + k.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/record/array.h"
#include "core/record/axis.h"
#include "core/errors/error.h"

namespace brontel::stats {

struct AxisReductionPlan {
    int64_t outer = 1;
    int64_t axis_len = 1;
    int64_t inner = 1;
    Shape out_shape;
    std::optional<size_t> axis;  // the normalised axis; none when every element is one lane
};

// nullopt when `axis` names no axis of `shape` (every axis of a 0-d shape). Each caller raises
// its own text. An axis of None is one lane over all `size` elements of the array.
std::optional<AxisReductionPlan> plan_reduction(std::span<const int64_t> shape, int64_t size,
                                                std::optional<int64_t> axis, bool keepdims);
// The same with the plan's own error, ValueError "axis out of bounds".
Result<AxisReductionPlan> axis_reduction_plan(const Array& a, std::optional<int64_t> axis, bool keepdims);

// `shape` without entry `a` (keepdims: with entry `a` set to 1).
Shape reduced_shape(std::span<const int64_t> shape, size_t a, bool keepdims);
// ndim ones (keepdims) or no entry: the shape of a whole-array reduction.
Shape whole_shape(size_t ndim, bool keepdims);

// The elements of an array in logical row-major order: the array's own storage when it is
// row-major already, otherwise one copy. MemoryError when the copy cannot be made.
struct RowMajorValues {
    const double* ptr = nullptr;
    Storage copy;
};
Result<RowMajorValues> row_major_values(const Array& a);

}  // namespace brontel::stats
