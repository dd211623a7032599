// In-place targets and the arrays read beside them. The target arrives exclusively borrowed (the
// binding takes it before the shared borrows of the other arguments, so the same object passed
// again fails there); every check runs before the first write; only `data` is written, as one
// flat row-major run of elements.
#pragma once

#include <span>

#include "core/record/array.h"
#include "core/record/axis.h"
#include "core/numerics/saturate.h"
#include "core/errors/error.h"

namespace brontel::manip {

// The checks "<function> requires contiguous <argument>": row-major storage (an array with a
// length-0 axis passes).
inline Status require_contiguous(const Array& a, const char* text) {
    if (!a.is_row_major()) return value_error(text);
    return {};
}

// The elements of a row-major array by flat position.
inline std::span<double> flat_elements(Array& a) { return {a.base(), (size_t)a.size()}; }
inline std::span<const double> flat_elements(const Array& a) { return {a.base(), (size_t)a.size()}; }

// The unsigned index view of an element (saturating_to_uint64), an index below `limit` taken
// first: the view's own tests (NaN, below 1) would be branches taken at random by indices 0 and 1.
// A value below double(limit) truncates below `limit` also when the conversion rounded up.
inline uint64_t element_index(double v, double limit) {
    if (v >= 0.0 && v < limit) return (uint64_t)v;
    return saturating_to_uint64(v);
}

// A position along an axis of `len` elements (take_along_axis, put_along_axis): the element's
// integer part (NaN 0), counted from the end once when negative, the valid case taken first as in
// element_index. A value outside [-len, len) gives a position at or above `len`: the caller's
// index error, never another element.
inline uint64_t lane_index(double v, int64_t len, double limit) {
    if (v >= 0.0 && v < limit) return (uint64_t)v;
    return position_from_end(saturating_to_int64(v), (uint64_t)len);
}

}  // namespace brontel::manip
