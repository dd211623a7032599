// split_rs: consecutive pieces of the real part along one axis, each a sub-range copied row-major.
#include <Python.h>

#include <vector>

#include "core/record/axis.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {
namespace {

// A failed reading of `indices_or_sections` is dropped (the next reading is tried), but only when
// it is an ordinary exception: an interrupt or an exit request propagates.
enum class Reading { Ok, Dropped };
Result<Reading> drop_failure() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return take_current_error();
    PyErr_Clear();
    return Reading::Dropped;
}

// A non-negative Python integer (or an object with an integer index).
Result<Reading> read_sections(PyObject* o, uint64_t& n) {
    PyObject* num = PyLong_Check(o) ? Py_NewRef(o) : PyNumber_Index(o);
    if (!num) return drop_failure();
    const unsigned long long v = PyLong_AsUnsignedLongLong(num);
    Py_DECREF(num);
    if (v == (unsigned long long)-1 && PyErr_Occurred()) return drop_failure();
    n = v;
    return Reading::Ok;
}

// A sequence (not a str) of signed 64-bit integers; cut points are kept in the caller's order.
// A sequence longer than memory could hold as cut points is refused (MemoryError, not dropped),
// and a pending signal is let raise every few thousand items.
Result<Reading> read_cuts(PyObject* o, uint64_t len, std::vector<uint64_t>& cuts) {
    if (PyUnicode_Check(o) || !PySequence_Check(o)) return Reading::Dropped;
    BR_TRY(sequence_length(o, sizeof(uint64_t)));
    PyObject* it = PyObject_GetIter(o);
    if (!it) return drop_failure();
    size_t count = 0;
    while (PyObject* item = PyIter_Next(it)) {
        const long v = PyLong_AsLong(item);
        Py_DECREF(item);
        if (v == -1 && PyErr_Occurred()) {
            Py_DECREF(it);
            cuts.clear();
            return drop_failure();
        }
        const uint64_t x = position_from_end(v, len);  // one past the end allowed; beyond it dropped
        if (x <= len) cuts.push_back(x);
        if (!poll_signals(count)) {
            Py_DECREF(it);
            return take_current_error();
        }
    }
    Py_DECREF(it);
    if (PyErr_Occurred()) {
        cuts.clear();
        return drop_failure();
    }
    return Reading::Ok;
}

}  // namespace

Result<PyObject*> split_rs(const NdArray& a, PyObject* indices_or_sections, int64_t axis) {
    const std::optional<size_t> b = normalize_axis(axis, a.ndim());
    if (!b) return value_error("axis " + std::to_string(axis) + " out of bounds");
    const Array& x = a.data;
    const uint64_t len = (uint64_t)x.shape()[*b];

    // Boundaries: bound(i) for i = 0 .. pieces, equal neighbours merged.
    uint64_t sections = 0;
    bool by_sections = false;
    std::vector<uint64_t> bounds;
    BR_ASSIGN(Reading r, read_sections(indices_or_sections, sections));
    if (r == Reading::Ok) {
        by_sections = true;
    } else {
        std::vector<uint64_t> cuts;
        BR_ASSIGN(Reading c, read_cuts(indices_or_sections, len, cuts));
        (void)c;
        bounds.reserve(cuts.size() + 2);
        bounds.push_back(0);
        for (uint64_t p : cuts)
            if (p != bounds.back()) bounds.push_back(p);
        if (len != bounds.back()) bounds.push_back(len);
    }
    // Sections: N pieces of floor(i * L / N) for N < L (strictly increasing), L pieces of one
    // for N >= L (every position a boundary), one piece for N <= 1; none for L = 0.
    uint64_t pieces;
    if (by_sections) pieces = len == 0 ? 0 : sections <= 1 ? 1 : sections >= len ? len : sections;
    else pieces = bounds.size() - 1;
    auto bound = [&](uint64_t i) -> uint64_t {
        if (!by_sections) return bounds[i];
        if (pieces == len) return i;
        if (pieces == 1) return i == 0 ? 0 : len;
        return (uint64_t)((unsigned __int128)i * len / sections);
    };

    // The list is made first: a count that cannot be held fails before any piece is built.
    if (pieces > (uint64_t)PY_SSIZE_T_MAX) return allocation_error_to("hold a list of " + std::to_string(pieces) + " pieces");
    PyObject* list = PyList_New((Py_ssize_t)pieces);
    if (!list) return take_current_error();
    const View v = x.view();
    Shape empty_piece = x.shape();  // a cut below the boundary before it, or no element at all
    for (uint64_t i = 0; i < pieces; ++i) {
        const uint64_t s = bound(i), e = bound(i + 1);
        // An array without elements may still have an axis of 2^62: no view is cut from it.
        empty_piece[*b] = s < e ? (int64_t)(e - s) : 0;
        Result<Array> piece = s < e && x.size() > 0
                                  ? Array::copy_row_major(sub_range(v, *b, (int64_t)s, (int64_t)(e - s), 1))
                                  : Array::empty(empty_piece);
        if (!piece) {
            Py_DECREF(list);
            return piece.take_error();
        }
        PyObject* o = new_ndarray_object(NdArray(std::move(piece).value()));
        if (!o) {
            Py_DECREF(list);
            return take_current_error();
        }
        PyList_SET_ITEM(list, (Py_ssize_t)i, o);
    }
    return list;
}

}  // namespace brontel::manip
