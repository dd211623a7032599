// The text of arrays for Python: the bodies of the module functions _format_* and the repr and
// str slots of ndarray.
#pragma once

#include "core/binding/binding.h"

namespace brontel {

// Bodies of the module functions _format_*(arr): the text as a str (a new reference).
Result<PyObject*> format_int_str_body(const NdArray& arr);
Result<PyObject*> format_int_repr_body(const NdArray& arr);
Result<PyObject*> format_float_str_body(const NdArray& arr);
Result<PyObject*> format_float_repr_body(const NdArray& arr);
Result<PyObject*> format_complex_str_body(const NdArray& arr);
Result<PyObject*> format_complex_repr_body(const NdArray& arr);
Result<PyObject*> format_int_val_str_body(const NdArray& arr);
Result<PyObject*> format_int_val_repr_body(const NdArray& arr);

// The tp_repr and tp_str slots of ndarray.
PyObject* ndarray_repr(PyObject* self);
PyObject* ndarray_str(PyObject* self);

}  // namespace brontel
