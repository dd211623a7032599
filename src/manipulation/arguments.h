// An argument kind of the shape functions that the binding layer's table does not have: a list
// read by the body itself.
#pragma once

#include <Python.h>

#include "core/binding/binding.h"

namespace brontel {
namespace manip {

// A list (or list subclass); its items are read by the body, so their failures carry no note.
struct ListArg {
    PyObject* list = nullptr;
};

// An axis counted from 0 only (a non-negative integer): a negative one, which NumPy counts from
// the end, is refused with the interpreter's OverflowError and a note saying what to write.
// `New` is 1 for the position of a new axis (stack), which may also be a.ndim.
template <int New>
struct StartAxis {
    uint64_t v = 0;
    operator uint64_t() const { return v; }
};

// A side of the matrix of tril_indices and triu_indices: a non-negative integer. A negative one,
// for which NumPy gives two empty arrays, is refused with the interpreter's OverflowError and a
// note saying what to write.
struct TriangleSide {
    uint64_t v = 0;
    operator uint64_t() const { return v; }
};

}  // namespace manip

template <>
struct Arg<manip::ListArg> {
    manip::ListArg v;
    Status set(PyObject* o, const ParamSpec&) {
        if (!PyList_Check(o)) return type_mismatch_error(o, "list");
        v.list = o;
        return {};
    }
    manip::ListArg get() { return v; }
};

namespace manip {
// Whether `o` is an integer (or has an index conversion) below 0. Failures count as no.
inline bool negative_index(PyObject* o) {
    if (!PyIndex_Check(o)) return false;
    PyObject* i = PyNumber_Index(o);
    if (!i) {
        PyErr_Clear();
        return false;
    }
    PyObject* zero = PyLong_FromLong(0);
    const int below = zero ? PyObject_RichCompareBool(i, zero, Py_LT) : -1;
    Py_XDECREF(zero);
    Py_DECREF(i);
    if (below < 0) PyErr_Clear();
    return below == 1;
}
}  // namespace manip

template <int New>
struct Arg<manip::StartAxis<New>> {
    manip::StartAxis<New> v;
    Status set(PyObject* o, const ParamSpec& p) {
        Result<uint64_t> r = to_uint64(o);
        if (r) {
            v.v = *r;
            return {};
        }
        ErrorValue e = r.take_error();
        if (!manip::negative_index(o)) return e;
        return with_added_note(std::move(e), "'" + p.name + "' counts axes from 0 here, not from the end: for " + p.name +
                                                 (New ? " = -k write a.ndim + 1 - k" : " = -k write a.ndim - k"));
    }
    manip::StartAxis<New> get() { return v; }
};

template <>
struct Arg<manip::TriangleSide> {
    manip::TriangleSide v;
    Status set(PyObject* o, const ParamSpec& p) {
        Result<uint64_t> r = to_uint64(o);
        if (r) {
            v.v = *r;
            return {};
        }
        ErrorValue e = r.take_error();
        if (!manip::negative_index(o)) return e;
        return with_added_note(std::move(e), "'" + p.name + "' is a length, never below 0 here (NumPy gives two empty "
                                                 "arrays for a negative one): write max(" + p.name + ", 0)");
    }
    manip::TriangleSide get() { return v; }
};

}  // namespace brontel
