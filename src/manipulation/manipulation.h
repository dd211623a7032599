// Bodies of the shape functions: reshaping, flattening and squeezing; axis permutations; new axes
// and broadcast_to; joins; tile. Every one holds the interpreter lock and runs on the calling
// thread; each result owns new storage.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/binding.h"

namespace brontel::manip {

// Reshaping, flattening and squeezing (module functions and ndarray methods).
// `shape`: a tuple, an integer or a list of signed lengths, one of them -1 to be inferred.
Result<NdArray> reshape_array(const NdArray& a, PyObject* shape);
// The length for one entry of a requested shape with one unknown (-1) entry, `known` being the
// product of the others; ValueError "<entry> is not a valid dimension size" for 0 or below -1.
Result<int64_t> resolve_reshape_dim(int64_t entry, int64_t size, uint64_t known);
// The length for one entry of a requested shape without unknown entry.
Result<int64_t> check_reshape_dim(int64_t entry);
// The elements in logical row-major order, both parts (flatten, ndarray.flatten, ndarray.ravel).
Result<NdArray> flatten_c_order(const NdArray& a);
// The elements of one part with the first axis varying fastest.
Result<Array> gather_fortran_order(const Array& a);
// order "F" on two or more axes: the column-major gather of the real part; else flatten_c_order.
Result<NdArray> flatten_full(const NdArray& a, std::string_view order);
// The axes of length 2 or more kept, by the row-major reshape.
Result<NdArray> squeeze_array(const NdArray& a);

// Axis permutations (transpose itself is transpose_array of the array core).
Result<NdArray> transpose_axes(const NdArray& a, std::optional<std::vector<int64_t>> axes);
Result<NdArray> moveaxis(const NdArray& a, std::vector<int64_t> source, std::vector<int64_t> destination);
Result<NdArray> swapaxes(const NdArray& a, uint64_t axis1, uint64_t axis2);

// New axes and broadcasting to a shape.
Result<NdArray> expand_dims(const NdArray& a, int64_t axis);
Result<NdArray> atleast_1d(const NdArray& a);
Result<NdArray> atleast_2d(const NdArray& a);
Result<NdArray> atleast_3d(const NdArray& a);
Result<NdArray> broadcast_to(const NdArray& a, PyObject* shape);

// Joins of a list of arrays.
Result<NdArray> concatenate(PyObject* arrays, uint64_t axis);
Result<NdArray> stack(PyObject* arrays, uint64_t axis);
Result<NdArray> vstack(PyObject* arrays);
Result<NdArray> hstack(PyObject* arrays);
Result<NdArray> column_stack(PyObject* arrays);

// Repetition of the whole array along its leading axes.
Result<NdArray> tile(const NdArray& a, std::vector<uint64_t> reps);

}  // namespace brontel::manip
