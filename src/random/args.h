// Shape arguments of the random functions and the element-count checks before a draw.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/record/array.h"
#include "core/binding/binding.h"

namespace brontel::random {

using RawShape = std::vector<uint64_t>;  // axis lengths as given, each 0 .. 2^64 - 1

// None: no axes; an integer n: (n,); a tuple or list of integers: one axis per item (the item's
// conversion error unchanged); anything else: ValueError "size must be an integer or tuple".
Result<RawShape> parse_size_argument(PyObject* size);
// Every positional argument is one axis length, a non-negative integer (an int or an object with
// `__index__`): the first that is not raises its conversion error unchanged (TypeError "'str'
// object cannot be interpreted as an integer", OverflowError "can't convert negative int to
// unsigned", ...), before anything is drawn.
Result<RawShape> shape_from_args(VarArgs args);

// The shape as the array record holds it: ValueError (as NumPy) "Unable to allocate an array of shape
// (...): ..." when the product of the non-zero lengths does not fit.
Result<Shape> checked_shape(const RawShape& raw);
// Storage for the shape, uninitialised: the ValueError above, or MemoryError saying what could
// not be allocated. Every sampler makes its result before it draws, so that a size that cannot be
// drawn leaves the stream where it was.
Result<Array> allocate_result(const RawShape& raw);

}  // namespace brontel::random
