// Filled arrays (zeros, ones, empty, full and their _like forms) and the one converter of shape
// arguments.
#pragma once

#include <Python.h>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel {

// A tuple (or subclass) of sizes, a single size, or a list (or subclass) of sizes. Errors of the
// items' conversion pass unchanged; anything else: TypeError "Shape must be a tuple or integer".
// An axis length no array can have (2**63 or more) is refused with MemoryError.
Result<Shape> extract_shape(PyObject* shape);
// The same reading with every length kept as given (0 .. 2**64 - 1), for callers with their own
// rule for lengths no array can have.
using Sizes = SmallVec<uint64_t, 4>;
Result<Sizes> extract_sizes(PyObject* shape);

// A zero array that is about to receive a few scattered elements (a diagonal). Its zeros are
// written rather than taken as fresh pages when the allocator may serve the block from its cache
// of freed blocks: that block is still mapped and largely in cache, and writing it costs a fraction
// of handing its pages back to the system, which clears every 2 MiB page again when the scattered
// writes touch it. A block too large for that cache is always fresh and already reads as zero.
Result<Array> zeros_for_scatter(std::span<const int64_t> shape);

namespace creation {

Result<NdArray> zeros(PyObject* shape);
Result<NdArray> ones(PyObject* shape);
Result<NdArray> empty(PyObject* shape);
Result<NdArray> full(PyObject* shape, double fill_value);
Result<NdArray> zeros_like(const NdArray& a);
Result<NdArray> ones_like(const NdArray& a);
Result<NdArray> empty_like(const NdArray& a);
Result<NdArray> full_like(const NdArray& a, double fill_value);

}  // namespace creation
}  // namespace brontel
