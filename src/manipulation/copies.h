// The copies every shape function ends in: the row-major reshape, the flat copy and the
// permuted copy. Each is a view of the input followed by one copy; none rearranges storage
// that the function's rule says to refuse.
#pragma once

#include <cstdint>
#include <span>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel::manip {

// The row-major reshape: a copy of `a` with the lengths `shape` over the same row-major order of
// elements, with row-major strides (length-1 axes included). ShapeError IncompatibleShape when the
// lengths' product overflows or differs from a's size, then IncompatibleLayout when `a` is not
// row-major: such an input is refused, never rearranged.
Result<Array> reshape_row_major(const Array& a, std::span<const int64_t> shape);
// Both parts of a record; the imaginary part only when `carry_imag` (else the result is real).
Result<NdArray> reshape_record(const NdArray& a, std::span<const int64_t> shape, bool carry_imag);

// The elements of `v` in logical order, as a 1-D array (a 0-d view gives one element).
Result<Array> flat_copy(const View& v);
Result<Array> flat_copy(const Array& a);

// `a` with result axis k taken from axis order[k]: the storage block copied as it is with the
// strides permuted when `a` fills one block, else a row-major copy in the new logical order.
Result<Array> permuted_copy(const Array& a, std::span<const size_t> order);
// Both parts, by the same order.
Result<NdArray> permuted_record(const NdArray& a, std::span<const size_t> order);

}  // namespace brontel::manip
