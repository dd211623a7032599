// The searching group: where, the non-zero searches, conditional choice and index grids. Only
// real parts are read; every function runs on the calling thread with the interpreter lock held
// (the select form of where hands large selections to the pool and waits for them).
#pragma once

#include <vector>

#include "core/binding/binding.h"

namespace brontel {
namespace searching {

// Arguments that must be a list (or subclass) or a tuple (or subclass); borrowed for the call.
struct ListArg {
    PyObject* obj = nullptr;
};
struct TupleArg {
    PyObject* obj = nullptr;
};

// New ndarray objects of the arrays, in a new tuple or list; nothing is left behind on failure.
Result<PyObject*> wrap_arrays(std::vector<Array>&& arrays, bool tuple);

Result<PyObject*> where(const NdArray& condition, const NdArray* x, const NdArray* y);
Result<PyObject*> nonzero(const NdArray& a);
Result<PyObject*> nonzero_arrs(const NdArray& a);
Result<NdArray> argwhere(const NdArray& a);
Result<NdArray> flatnonzero(const NdArray& a);
int64_t count_nonzero(const NdArray& a);
Result<NdArray> extract(const NdArray& condition, const NdArray& a);
Result<NdArray> select_rs(ListArg condlist, ListArg choicelist, double default_);
Result<PyObject*> ix_rs(TupleArg args);

}  // namespace searching

template <>
struct Arg<searching::ListArg> {
    searching::ListArg v;
    Status set(PyObject* o, const ParamSpec&) {
        if (!PyList_Check(o)) return type_mismatch_error(o, "list");
        v.obj = o;
        return {};
    }
    searching::ListArg get() { return v; }
};

template <>
struct Arg<searching::TupleArg> {
    searching::TupleArg v;
    Status set(PyObject* o, const ParamSpec&) {
        if (!PyTuple_Check(o)) return type_mismatch_error(o, "tuple");
        v.obj = o;
        return {};
    }
    searching::TupleArg get() { return v; }
};

}  // namespace brontel
