// View arithmetic: new ways of seeing the same elements. Each function returns a View over the
// storage of its argument; nothing moves. A shape function is one of these (or a chain of them)
// followed by one copy: Array::copy_of_view when the result keeps the block's storage order,
// Array::copy_row_major when it is row-major, move_elements into a result laid out otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "binary/driver.h"
#include "core/record/array.h"

namespace brontel::manip {

// Result axis k is axis order[k] of `v` (order lists every axis once).
inline View permute(const View& v, std::span<const size_t> order) {
    View r;
    r.base = v.base;
    r.shape = Shape(order.size(), 0);
    r.strides = Strides(order.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        r.shape[k] = v.shape[order[k]];
        r.strides[k] = v.strides[order[k]];
    }
    return r;
}

// Axes reversed (the transpose).
inline View reverse_axes(const View& v) {
    View r;
    r.base = v.base;
    const size_t nd = v.shape.size();
    r.shape = Shape(nd, 0);
    r.strides = Strides(nd, 0);
    for (size_t k = 0; k < nd; ++k) {
        r.shape[k] = v.shape[nd - 1 - k];
        r.strides[k] = v.strides[nd - 1 - k];
    }
    return r;
}

// Axes a and b exchanged.
inline View swap_axes(View v, size_t a, size_t b) {
    std::swap(v.shape[a], v.shape[b]);
    std::swap(v.strides[a], v.strides[b]);
    return v;
}

// The elements along `axis` in reverse order, in place: reversing every axis of a view stays
// linear in its rank. The view holds elements (an empty one may have an axis too long to step
// along: its caller builds the empty result without a view).
inline void reverse_axis_in_place(View& v, size_t axis) {
    if (v.shape[axis] > 0) {
        v.base += v.strides[axis] * (v.shape[axis] - 1);
        v.strides[axis] = -v.strides[axis];
    }
}
inline View reverse_axis(View v, size_t axis) {
    reverse_axis_in_place(v, axis);
    return v;
}

// `count` elements along `axis`, from index `start` on, every `step`-th one. The caller keeps
// start + (count - 1) * step inside the axis (any sign of step) and the view non-empty; count
// may be 0.
inline View sub_range(View v, size_t axis, int64_t start, int64_t count, int64_t step) {
    if (count > 0) v.base += v.strides[axis] * start;
    v.shape[axis] = count;
    v.strides[axis] *= count > 1 ? step : 1;
    return v;
}

// `v` seen with the lengths `shape`: axes added on the left and length-1 axes repeated, both with
// stride 0. nullopt when an axis of `v` is neither equal to its counterpart nor 1, or `shape` has
// fewer axes.
inline std::optional<View> stretch(const View& v, std::span<const int64_t> shape) {
    if (shape.size() < v.shape.size()) return std::nullopt;
    View r;
    r.base = v.base;
    if (!binary::stretch_strides(v.shape, v.strides, shape, r.strides)) return std::nullopt;
    r.shape = Shape(shape);
    return r;
}

// A length-1 axis inserted before axis `pos` (pos == ndim appends it). Its stride is the one a
// row-major layout would give it, so a row-major view stays row-major in every stride.
inline View insert_axis(View v, size_t pos) {
    int64_t stride = 1;
    if (pos < v.shape.size() && __builtin_mul_overflow(v.strides[pos], std::max<int64_t>(v.shape[pos], 1), &stride))
        stride = 0;  // only an empty view spans that far; a length-1 axis is never stepped along
    v.shape.insert(pos, 1);
    v.strides.insert(pos, stride);
    return v;
}

// `count` copies of `v` along a new axis before axis `pos` (stride 0).
inline View repeat(View v, size_t pos, int64_t count) {
    v.shape.insert(pos, count);
    v.strides.insert(pos, 0);
    return v;
}

// Axis `axis` of length outer * inner seen as two axes (outer, inner): index i * inner + k of the
// old axis is index (i, k).
inline View split_axis(View v, size_t axis, int64_t outer, int64_t inner) {
    const int64_t s = v.strides[axis];
    v.shape[axis] = inner;
    v.shape.insert(axis, outer);
    v.strides.insert(axis, s * inner);
    return v;
}

}  // namespace brontel::manip
