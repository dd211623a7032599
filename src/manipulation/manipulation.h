// Bodies of the shape functions: reshaping, flattening and squeezing; axis permutations; new axes
// and broadcast_to; joins; tile. Every one holds the interpreter lock and runs on the calling
// thread; each result owns new storage.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "core/binding/binding.h"
#include "core/binding/shape_reader.h"
#include "manipulation/arguments.h"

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
Result<NdArray> swapaxes(const NdArray& a, StartAxis<0> axis1, StartAxis<0> axis2);

// New axes and broadcasting to a shape.
Result<NdArray> expand_dims(const NdArray& a, int64_t axis);
Result<NdArray> atleast_1d(const NdArray& a);
Result<NdArray> atleast_2d(const NdArray& a);
Result<NdArray> atleast_3d(const NdArray& a);
Result<NdArray> broadcast_to(const NdArray& a, PyObject* shape);

// Joins of a list of arrays.
Result<NdArray> concatenate(PyObject* arrays, StartAxis<0> axis);
Result<NdArray> stack(PyObject* arrays, StartAxis<1> axis);
Result<NdArray> vstack(PyObject* arrays);
Result<NdArray> hstack(PyObject* arrays);
Result<NdArray> column_stack(PyObject* arrays);

// Repetition of the whole array along its leading axes.
Result<NdArray> tile(const NdArray& a, SizeList reps);

// Flipping, rolling and rotating; results row-major, both parts.
Result<NdArray> flip_array(const NdArray& a, std::optional<int64_t> axis);
Result<NdArray> roll(const NdArray& a, int64_t shift, std::optional<int64_t> axis);
Result<NdArray> rot90(const NdArray& a, int64_t k, StartAxis<0> axis1, StartAxis<0> axis2);

// Splitting (real part): a list of pieces.
Result<PyObject*> split_rs(const NdArray& a, PyObject* indices_or_sections, int64_t axis);

// Insertion and deletion. insert_values_at works on one real array (axis nullopt: the flat form).
Result<Array> insert_values_at(const Array& src, std::span<const int64_t> indices, std::span<const double> values,
                               std::optional<int64_t> axis);
Result<NdArray> insert_rs(const NdArray& a, std::vector<int64_t> indices, std::vector<double> values,
                          std::optional<int64_t> axis);
Result<NdArray> delete_rs(const NdArray& a, std::vector<int64_t> indices, std::optional<int64_t> axis);

// Resizing and repeating (real parts; the in-place resize also resizes an imaginary part).
Result<NdArray> resize_rs(const NdArray& a, SizeList new_shape);
Result<None_t> resize_in_place(PyObject* self, PyObject* new_shape);
Result<NdArray> repeat_array(const NdArray& a, uint64_t repeats, std::optional<int64_t> axis);

// Diagonals and traces (real parts).
Result<NdArray> diag(const NdArray& v, int64_t k);
Result<NdArray> diagonal_ext(const NdArray& a, int64_t offset, int64_t axis1, int64_t axis2);
Result<Array> diagonal_of_axes(const Array& x, int64_t offset, uint64_t axis1, uint64_t axis2);
Result<NdArray> diagonal_method(const NdArray& a, int64_t offset, StartAxis<0> axis1, StartAxis<0> axis2);
Result<double> trace_method(const NdArray& a, int64_t offset, StartAxis<0> axis1, StartAxis<0> axis2);

// Triangle indices: (rows, columns) as floats.
Result<std::pair<NdArray, NdArray>> tril_indices(TriangleSide n, int64_t k, std::optional<TriangleSide> m);
Result<std::pair<NdArray, NdArray>> triu_indices(TriangleSide n, int64_t k, std::optional<TriangleSide> m);

// Multi-index conversion.
Result<NdArray> ravel_multi_index(std::vector<NdArray> multi_index, SizeList dims,
                                  std::string_view mode, std::string_view order);
Result<std::vector<NdArray>> unravel_index(const NdArray& indices, SizeList shape, std::string_view order);

// Gathers (real results).
Result<NdArray> take_along_axis(const NdArray& arr, const NdArray& indices, std::optional<int64_t> axis);
Result<NdArray> choose(const NdArray& a, ListArg choices);
Result<NdArray> compress(const NdArray& condition, const NdArray& a, std::optional<int64_t> axis);

// In-place writes into the target's real part.
Status copyto(NdArray& dst, const NdArray& src);
Status place(NdArray& arr, const NdArray& mask, const NdArray& vals);
Status putmask(NdArray& arr, const NdArray& mask, const NdArray& vals);
Status fill_diagonal(NdArray& arr, const NdArray& vals, bool wrap);
Status put_along_axis(NdArray& arr, const NdArray& indices, const NdArray& values, int64_t axis);

}  // namespace brontel::manip
