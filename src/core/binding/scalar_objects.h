// 0-d arrays made one element at a time (the items of an iteration). The objects of 0-d arrays
// that die are kept, with their element storage, and given to these first, so such an item costs
// no allocation.
#pragma once

#include <Python.h>

#include "core/binding/object.h"

namespace brontel {

// A new 0-d array of one real or complex element (NULL with the error set on failure).
PyObject* new_scalar_ndarray(double re);
PyObject* new_scalar_ndarray(double re, double im);
// The ndarray class's tp_dealloc: keeps the object of a 0-d array for new_scalar_ndarray.
void ndarray_dealloc(PyObject* self);

}  // namespace brontel
