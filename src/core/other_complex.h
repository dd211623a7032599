// Complex numbers of other kinds than the interpreter's complex: instances of numbers.Complex that
// are not numbers.Real, such as NumPy's complex64 and clongdouble (which, unlike its complex128,
// do not derive from complex). Wherever a complex is read, one of these is read through
// complex() and takes the complex's road; wherever a complex is refused, so is one of these.
// Their float conversion must never be used: it drops the imaginary part.
#pragma once

#include <Python.h>

#include "core/error.h"
#include "core/object.h"

namespace brontel {

// Objects of these kinds are never complex numbers of another kind: the test ends on type flags
// for them, without the abstract classes' checks. A complex (or subclass) is no *other* kind.
inline bool surely_not_other_complex(PyObject* o) {
    constexpr unsigned long kBuiltins = Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_LIST_SUBCLASS |
                                        Py_TPFLAGS_TUPLE_SUBCLASS | Py_TPFLAGS_BYTES_SUBCLASS |
                                        Py_TPFLAGS_UNICODE_SUBCLASS | Py_TPFLAGS_DICT_SUBCLASS;
    return PyType_HasFeature(Py_TYPE(o), kBuiltins) || PyFloat_Check(o) || PyComplex_Check(o) || o == Py_None ||
           is_ndarray(o);
}

// 1 when `o` is a complex number of another kind, 0 when not, -1 when the test failed (the
// interpreter's error set). Interpreter lock held.
int is_other_complex_slow(PyObject* o);
inline int is_other_complex(PyObject* o) { return surely_not_other_complex(o) ? 0 : is_other_complex_slow(o); }

// The value of such a number, read through complex() (its __complex__); that call's error.
Result<Py_complex> other_complex_value(PyObject* o);

}  // namespace brontel
