// iscomplex_cpx: the complex test of a Python sequence's items, for the package's Python layer.
// The calling thread, the interpreter lock held.
#pragma once

#include <vector>

#include "core/binding/binding.h"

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

Result<NdArray> iscomplex_cpx(HeldItems data);

}  // namespace indexing

template <>
struct Arg<indexing::HeldItems> {
    indexing::HeldItems v;
    Status set(PyObject* o, const ParamSpec&) {
        BR_TRY(check_sequence(o));
        // The length sizes the first allocation (a length memory cannot hold is refused).
        BR_ASSIGN(const Py_ssize_t n, sequence_length(o, sizeof(PyObject*)));
        if (n >= 0 && (PyList_CheckExact(o) || PyTuple_CheckExact(o))) v.items.reserve((size_t)n);
        return iterate_items(o, [&](PyObject* item) -> Status {
            v.items.push_back(Py_NewRef(item));
            return {};
        });
    }
    indexing::HeldItems get() { return std::move(v); }
};

}  // namespace brontel
