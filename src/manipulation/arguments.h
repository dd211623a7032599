// Argument kinds of the shape functions that the binding layer's table does not have: a list read
// by the body itself, and an integer that may be None where the parameter has no default.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "core/binding.h"

namespace brontel {
namespace manip {

// A list (or list subclass); its items are read by the body, so their failures carry no note.
struct ListArg {
    PyObject* list = nullptr;
};

// None or a signed 64-bit integer, for a required parameter (roll's axis).
struct IntOrNone {
    std::optional<int64_t> value;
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

template <>
struct Arg<manip::IntOrNone> {
    manip::IntOrNone v;
    Status set(PyObject* o, const ParamSpec&) {
        if (o == Py_None) return {};
        BR_ASSIGN(v.value, to_int64(o));
        return {};
    }
    manip::IntOrNone get() { return v; }
};

}  // namespace brontel
