/*
 * Turns an optional axis into a reduction plan and gives an array's elements in row-major order
 * for the lanes to read. plan_reduction computes the lane geometry and result shape,
 * axis_reduction_plan adds the error text, and row_major_values either borrows the storage or
 * makes one copy.
 */
#include "statistics/axis_plan.h"

namespace brontel::stats {

Shape reduced_shape(std::span<const int64_t> shape, size_t a, bool keepdims) {
    Shape out;
    for (size_t k = 0; k < shape.size(); ++k) {
        // For example, shape (2, 3, 4) with a = 1 gives (2, 4), or (2, 1, 4) with keepdims.
        if (k != a) out.push_back(shape[k]);
        else if (keepdims) out.push_back(1);
    }
    return out;
}

Shape whole_shape(size_t ndim, bool keepdims) { return keepdims ? Shape(ndim, 1) : Shape(); }

std::optional<AxisReductionPlan> plan_reduction(std::span<const int64_t> shape, int64_t size,
                                                std::optional<int64_t> axis, bool keepdims) {
    AxisReductionPlan p;
    if (!axis) {
        // outer and inner keep their default of 1, so all `size` elements form one lane.
        p.axis_len = size;
        p.out_shape = whole_shape(shape.size(), keepdims);
        return p;
    }
    std::optional<size_t> a = normalize_axis(*axis, shape.size());
    if (!a) return std::nullopt;
    LaneGeometry g = lane_geometry(shape, *a);
    p.outer = g.outer;
    p.axis_len = g.len;
    p.inner = g.inner;
    p.out_shape = reduced_shape(shape, *a, keepdims);
    p.axis = a;
    return p;
}

Result<AxisReductionPlan> axis_reduction_plan(const Array& a, std::optional<int64_t> axis, bool keepdims) {
    auto p = plan_reduction(a.shape(), a.size(), axis, keepdims);
    if (!p) return value_error("axis out of bounds");
    return std::move(*p);
}

Result<RowMajorValues> row_major_values(const Array& a) {
    RowMajorValues v;
    if (a.is_row_major()) {
        v.ptr = a.base();
        return v;
    }
    // v.ptr points into v.copy, so it stays valid only while the returned value lives.
    v.copy = Storage::allocate((size_t)a.size());
    if (!v.copy.ptr()) return scratch_allocation_error((uint64_t)a.size());
    a.copy_to_row_major(v.copy.ptr());
    v.ptr = v.copy.ptr();
    return v;
}

}  // namespace brontel::stats
