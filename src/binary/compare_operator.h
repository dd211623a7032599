// The six comparison operators of ndarray: one rich-comparison slot.
#pragma once

#include <Python.h>

namespace brontel::binary {

// self OP other for the interpreter's codes Py_LT ... Py_GE: a new float64 ndarray of 1.0 and
// +0.0 (real parts only), or NULL with the error set. Never NotImplemented.
PyObject* richcompare(PyObject* self, PyObject* other, int op);

}  // namespace brontel::binary
