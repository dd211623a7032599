// In-place targets and the arrays read beside them. The target arrives exclusively borrowed (the
// binding takes it before the shared borrows of the other arguments, so the same object passed
// again fails there); every check runs before the first write; only `data` is written, as one
// flat row-major run of elements.
#pragma once

#include <span>

#include "core/array.h"
#include "core/error.h"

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

// Mask and condition truth: unequal to 0.0, so NaN is true and -0.0 false.
inline bool truth(double x) { return x != 0.0; }

}  // namespace brontel::manip
