// Complex numbers of other kinds than the interpreter's complex: instances of numbers.Complex that
// are not numbers.Real, such as NumPy's complex64 and clongdouble (which, unlike its complex128,
// do not derive from complex). Wherever a complex is read, one of these is read through
// complex() and takes the complex's road; wherever a complex is refused, so is one of these.
// Their float conversion must never be used: it drops the imaginary part.
#pragma once

#include <Python.h>

#include "core/errors/error.h"
#include "core/binding/object.h"

namespace brontel {

// What an object is as far as complex numbers go.
enum ComplexKind : int {
    kNotComplex = 0,
    kComplexType = 1,   // a complex, or an instance of a subclass
    kOtherComplex = 2,  // a complex number of another kind
};

// The kind by type, remembered for the last few types (a list of NumPy scalars asks about one
// type again and again); -1 when the test failed (the interpreter's error set). Interpreter lock
// held.
int complex_kind_slow(PyObject* o);

// Exact built-in types and ndarray end on type flags and pointers, without the abstract classes.
inline int complex_kind(PyObject* o) {
    constexpr unsigned long kBuiltins = Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_LIST_SUBCLASS |
                                        Py_TPFLAGS_TUPLE_SUBCLASS | Py_TPFLAGS_BYTES_SUBCLASS |
                                        Py_TPFLAGS_UNICODE_SUBCLASS | Py_TPFLAGS_DICT_SUBCLASS;
    if (PyType_HasFeature(Py_TYPE(o), kBuiltins) || PyFloat_CheckExact(o) || o == Py_None || is_ndarray(o))
        return kNotComplex;
    if (PyComplex_CheckExact(o)) return kComplexType;
    return complex_kind_slow(o);
}

// The value of such a number, read through complex() (its __complex__); that call's error.
Result<Py_complex> other_complex_value(PyObject* o);

}  // namespace brontel
