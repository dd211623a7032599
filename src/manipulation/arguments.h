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

}  // namespace brontel
