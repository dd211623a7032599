// Masked block selection and the complex test of a Python sequence, for the package's Python
// layer. The calling thread, the interpreter lock held.
#pragma once

#include <vector>

#include "core/binding.h"

namespace brontel {
namespace indexing {

// The items of a sequence argument (not a str), each held by a new reference for the call.
struct HeldItems {
    std::vector<PyObject*> items;
    HeldItems() = default;
    HeldItems(HeldItems&& o) noexcept : items(std::move(o.items)) {}
    HeldItems& operator=(HeldItems&&) = delete;
    ~HeldItems() {
        for (PyObject* o : items) Py_DECREF(o);
    }
};

Result<NdArray> masked_select(const NdArray& a, const NdArray& mask, uint64_t block);
Result<NdArray> iscomplex_cpx(HeldItems data);

}  // namespace indexing

template <>
struct Arg<indexing::HeldItems> {
    indexing::HeldItems v;
    Status set(PyObject* o, const ParamSpec&) {
        // The length only sizes the first allocation; its failure is ignored.
        Py_ssize_t n = PySequence_Check(o) && !PyUnicode_Check(o) ? PySequence_Size(o) : -1;
        if (n < 0) PyErr_Clear();
        else if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) v.items.reserve((size_t)n);
        return for_each_item(o, [&](PyObject* item) -> Status {
            v.items.push_back(Py_NewRef(item));
            return {};
        });
    }
    indexing::HeldItems get() { return std::move(v); }
};

}  // namespace brontel
