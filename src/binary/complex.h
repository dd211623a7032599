// The complex road of the arithmetic: both operands as (real, imaginary) parts, broadcast by
// their own rule and combined element by element on the calling thread.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/binding/object.h"
#include "core/binding/other_complex.h"

namespace brontel::binary {

enum class ArithOp : unsigned char { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };

// The parts of one operand, read in place. A missing imaginary part reads as +0.0 everywhere.
struct ComplexParts {
    Shape shape;
    const double* re = nullptr;
    Strides re_strides;
    const double* im = nullptr;
    Strides im_strides;

    // Storage behind the parts when they do not belong to a borrowed array.
    std::optional<NdArray> owned;
    double scalar[2] = {0.0, 0.0};
    SharedBorrow borrow;

    ComplexParts() = default;
    ComplexParts(ComplexParts&&) = delete;  // `re`/`im` may point into `scalar`
};

// Fills `p` with the parts of an array (read in place; the caller keeps it alive).
void complex_parts(const NdArray& a, ComplexParts& p);
// The parts of an operator's other operand: a complex or real number, an ndarray, or any data
// the array reader accepts. Interpreter lock held.
Status complex_operand_parts(PyObject* other, ComplexParts& p);
// left OP right; ValueError with the shape texts of the complex road.
Result<NdArray> complex_arith(const ComplexParts& left, const ComplexParts& right, ArithOp op);
// The complex road of the module functions add, subtract, multiply and divide.
Result<NdArray> complex_binary_op(const NdArray& x1, const NdArray& x2, ArithOp op);

// A Python number read as a float: nullopt when the object has no float conversion (the
// conversion's error is dropped) or is a complex number of any kind (a complex, a subclass, or an
// instance of numbers.Complex that is not numbers.Real: its float conversion, where it has one,
// drops the imaginary part); errors that are no `Exception` (KeyboardInterrupt, ...) pass.
Result<std::optional<double>> number_of(PyObject* o);

// An operand as the operators see it: a real number (its value), a complex number of any kind
// (read by the complex road), or neither. Errors as number_of.
struct Number {
    enum Kind : unsigned char { None, Real, Complex } kind = None;
    double value = 0.0;
};
Result<Number> number_kind(PyObject* o);

}  // namespace brontel::binary
