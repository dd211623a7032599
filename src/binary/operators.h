// The arithmetic operators of ndarray: number slots and the evaluation behind them.
#pragma once

#include <Python.h>

#include "binary/complex.h"
#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel::binary {

// self OP other, with self the array on the left of the operator; a new ndarray, or NULL with the
// error set.
PyObject* binary_op_forward(const NdArray& self, PyObject* other, ArithOp op);
// other OP self, with self the array on the right of the operator.
PyObject* binary_op_reflected(const NdArray& self, PyObject* other, ArithOp op);

PyObject* nb_add(PyObject* left, PyObject* right);
PyObject* nb_subtract(PyObject* left, PyObject* right);
PyObject* nb_multiply(PyObject* left, PyObject* right);
PyObject* nb_true_divide(PyObject* left, PyObject* right);
PyObject* nb_power(PyObject* self, PyObject* other, PyObject* modulus);

}  // namespace brontel::binary
