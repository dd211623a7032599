// Element access and assignment of ndarray: the subscription slots, slices along the first axis,
// take and put, and the multi-part keys of getitem_multi / setitem_multi. Everything runs on the
// calling thread with the interpreter lock held; only the general gather of getitem_multi uses
// the pool (from the `medium` threshold on).
#pragma once

#include <Python.h>

#include <optional>
#include <vector>

#include "core/binding/binding.h"

namespace brontel::indexing {

// An assigned value converted for writing: its real parts and, for a complex value, its imaginary
// parts, as strided views. A Python number is a 0-d value. An ndarray value is read in place under
// a shared borrow; `detach` copies it before Python code runs that might change it.
struct AssignValue {
    View re;
    View im;  // complex values only
    bool complex = false;
    int64_t count = 1;  // elements of each part

    double scalar[2] = {0.0, 0.0};
    std::optional<NdArray> owned;
    std::vector<double> flat_re, flat_im;
    SharedBorrow borrow;
    bool in_place = false;  // `re`/`im` read a borrowed ndarray

    AssignValue() = default;
    AssignValue(const AssignValue&) = delete;  // the views may point into `scalar`
    AssignValue& operator=(const AssignValue&) = delete;

    Status detach();
};

// The one value conversion of item, slice and advanced assignment: an exact float; anything with a
// float conversion; a complex number; a readable ndarray; else the complex data reader (its
// TypeError "Unsupported data type" and shape errors unchanged).
Status coerce_assign_value(PyObject* value, AssignValue& out);

// Writes the first min(L, count) elements of `part` in its logical order to storage[offset ...];
// the rest of the item keeps its values (a 0-d value sets one element).
void assign_row_values(double* storage, int64_t offset, int64_t L, const View& part);

// Copies the first `n` elements of `v` in logical order to `out`.
void copy_prefix(const View& v, double* out, int64_t n);

// The subscription slots of ndarray.
PyObject* subscript(PyObject* self, PyObject* key);
int ass_subscript(PyObject* self, PyObject* key, PyObject* value);

Result<double> getitem_scalar(const NdArray& a, PyObject* indices);

// ndarray.__getitem_slice__ / __setitem_slice__: a slice of the first axis.
Result<NdArray> getitem_slice(const NdArray& a, PyObject* py_slice);
// The elements of a 1-D part at positions start + i * step (i < count), read in place into a new
// 1-D array: the slice of a 1-D array without a view.
Result<Array> slice_copy_1d(const Array& x, int64_t start, int64_t step, int64_t count);
Status setitem_slice(NdArray& a, PyObject* py_slice, PyObject* value);

// ndarray.take / ndarray.put.
Result<NdArray> take(const NdArray& a, const NdArray& indices, std::optional<int64_t> axis);
Status put(NdArray& a, const NdArray& indices, const NdArray& values);

// Multi-part keys: the shape argument is the array's own shape.
Result<NdArray> getitem_multi(const NdArray& a, PyObject* key, PyObject* shape);
Status setitem_multi(PyObject* a, PyObject* key, PyObject* shape, PyObject* value);

}  // namespace brontel::indexing
