// Bodies of the ndarray class: constructor, attributes, basic methods, conversion to Python
// values, iteration and the buffer and array-interface protocols.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "core/binding/binding.h"
#include "core/binding/shape_reader.h"

namespace brontel {

// The array-interface description (version 3) of the real part, its elements encoded by `typestr`
// ("<f8", ">i4", "|b1", ...). ValueError "invalid array interface typestr" or
// "unsupported array interface typestr". Interpreter lock held; the caller borrows the array.
Result<PyObject*> build_array_interface(const NdArray& a, std::string_view typestr);
// Body of the module function array_interface(arr, typestr).
Result<PyObject*> array_interface_typed(const NdArray& arr, std::string_view typestr);

// Rebuilds a pickled array: each part from its element strides (one gap-free block) and its
// elements in storage order, from any object exporting one contiguous run of bytes.
Result<NdArray> unpickle_ndarray(SizeList shape, std::vector<int64_t> strides, PyObject* data,
                                 std::optional<std::vector<int64_t>> imag_strides, PyObject* imag);

namespace nd {

Result<NdArray> construct(PyObject* data);

// attributes (those that read one field defined here, so that their getters inline them)
Result<PyObject*> shape(const NdArray& a);
inline int64_t ndim(const NdArray& a) noexcept { return (int64_t)a.ndim(); }
inline int64_t size(const NdArray& a) noexcept { return a.size(); }
std::string dtype(const NdArray& a);
inline bool is_complex(const NdArray& a) noexcept { return a.is_complex(); }
Result<NdArray> real(const NdArray& a);
Result<NdArray> imag(const NdArray& a);
Result<NdArray> transposed(const NdArray& a);
Result<PyObject*> flags(const NdArray& a);
Result<PyObject*> array_interface(const NdArray& a);

// basic methods and iteration
// TypeError "len() of unsized object", out of line so that len() stays a few instructions.
[[gnu::cold]] ErrorValue unsized_length_error();
inline Result<int64_t> length(const NdArray& a) {
    if (a.ndim() == 0) [[unlikely]] return unsized_length_error();
    return a.shape()[0];
}
Result<NdArray> copy(const NdArray& a);
// Pickling: (brontel._unpickle_ndarray, arguments); from protocol 5 the parts that can be
// exported as they are travel as PickleBuffers.
Result<PyObject*> reduce_ex(PyObject* self, int64_t protocol);
Result<PyObject*> reduce(PyObject* self);
// copy.deepcopy's hook: the same copy (the elements are numbers; `memo` has nothing to add).
Result<NdArray> deep_copy(const NdArray& a, PyObject* memo);
Result<NdArray> conj(const NdArray& a);
Result<PyObject*> iter(const NdArray& a);

// Truth value: a 0-d array's is its element's (either part not zero; NaN is true), so the items
// of a 1-D array's iteration can be compared and ordered (max, sorted); an array with axes keeps
// the length test (non-empty first axis).
int truth(PyObject* self);
// `value in a` (the sequence slot): some element equal to `value`.
int contains(PyObject* self, PyObject* value);

// conversion to Python values
Result<PyObject*> tolist(const NdArray& a);
Result<PyObject*> item(const NdArray& a, VarArgs args);
Result<NdArray> astype(const NdArray& a, std::string_view dtype);
None_t fill(NdArray& a, double value);
Result<PyObject*> refuse_float(PyObject* self);
Result<PyObject*> refuse_int(PyObject* self);
Result<PyObject*> refuse_complex(PyObject* self);

// buffer protocol
int get_buffer(PyObject* self, Py_buffer* view, int flags);
void release_buffer(PyObject* self, Py_buffer* view);

}  // namespace nd
}  // namespace brontel
