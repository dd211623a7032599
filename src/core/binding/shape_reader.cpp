#include "core/binding/shape_reader.h"

#include "core/binding/binding.h"
#include "core/binding/pyint.h"

namespace brontel {
namespace {

template <class Length>
Result<Length> to_length(PyObject* o) {
    // A small exact int in place: the value the interpreter's conversion gives, without the call.
    if (int64_t v; PyLong_CheckExact(o) && small_int(o, v) && (std::is_signed_v<Length> || v >= 0)) return (Length)v;
    if constexpr (std::is_same_v<Length, uint64_t>) return to_uint64(o);
    else return to_int64(o);
}

// One item converted and handed on; every 4096th lets a pending signal raise.
template <class Length>
Status read_item(PyObject* item, FunctionRef<Status(Length)> push, size_t& count) {
    BR_ASSIGN(Length v, to_length<Length>(item));
    BR_TRY(push(v));
    if (!poll_signals(count)) return take_current_error();
    return {};
}

template <class Length>
Status read_items(PyObject* const* items, Py_ssize_t n, FunctionRef<Status(Length)> push) {
    size_t count = 0;
    for (Py_ssize_t i = 0; i < n; ++i) BR_TRY(read_item(items[i], push, count));
    return {};
}

// A tuple's items cannot change while they convert.
template <class Length>
Status read_tuple(PyObject* t, FunctionRef<Status(Length)> push) {
    return read_items(&PyTuple_GET_ITEM(t, 0), PyTuple_GET_SIZE(t), push);
}

template <class Length>
Status read_list(PyObject* l, FunctionRef<Status(Length)> push) {
    size_t count = 0;
    const Py_ssize_t start = PyList_GET_SIZE(l);
    for (Py_ssize_t i = 0; i < start && i < PyList_GET_SIZE(l); ++i) {
        PyObject* item = Py_NewRef(PyList_GET_ITEM(l, i));
        Status s = read_item(item, push, count);
        Py_DECREF(item);
        BR_TRY(std::move(s));
    }
    return {};
}

// The failed reading of the whole object as one integer: dropped (true) when it is an
// `Exception`, else kept in `e` to be raised.
bool dropped(ErrorValue& e) {
    std::move(e).raise();
    if (!PyErr_ExceptionMatches(PyExc_Exception)) {
        e = take_current_error();
        return false;
    }
    PyErr_Clear();
    return true;
}

// A sequence of lengths: what the binding layer's sequence conversion reads. An exact tuple is
// read in place: its iterator would hand out the same items.
template <class Length>
Status read_sequence(PyObject* obj, FunctionRef<Status(Length)> push) {
    // A tuple passes the sequence checks: it is no str, and memory holds its items already.
    if (PyTuple_CheckExact(obj)) return read_tuple(obj, push);
    BR_TRY(check_sequence(obj));
    BR_TRY(sequence_length(obj, sizeof(Length)));
    return iterate_items(obj, [&](PyObject* item) -> Status {
        BR_ASSIGN(Length v, to_length<Length>(item));
        return push(v);
    });
}

}  // namespace

template <class Length>
Status read_shape_general(PyObject* obj, const ShapeForms& forms, FunctionRef<Status(Length)> push) {
    using Integer = ShapeForms::Integer;
    if (forms.integer == Integer::Never) return read_sequence(obj, push);
    // An exact tuple or list has no integer value: its items are read without the failed try.
    if (PyTuple_CheckExact(obj) || (forms.integer == Integer::AfterTuple && PyTuple_Check(obj)))
        return read_tuple(obj, push);
    if (PyList_CheckExact(obj)) return read_list(obj, push);
    Result<Length> whole = to_length<Length>(obj);
    if (whole) return push(*whole);
    if (!dropped(whole.error())) return whole.take_error();
    if (PyTuple_Check(obj)) return read_tuple(obj, push);
    if (PyList_Check(obj)) return read_list(obj, push);
    return forms.refused();
}

template <class Length>
Status read_lengths(PyObject* const* items, Py_ssize_t n, FunctionRef<Status(Length)> push) {
    return read_items(items, n, push);
}

template Status read_shape_general<uint64_t>(PyObject*, const ShapeForms&, FunctionRef<Status(uint64_t)>);
template Status read_shape_general<int64_t>(PyObject*, const ShapeForms&, FunctionRef<Status(int64_t)>);
template Status read_lengths<uint64_t>(PyObject* const*, Py_ssize_t, FunctionRef<Status(uint64_t)>);

Status read_size_list(PyObject* obj, SizeList& out) {
    return read_shape<uint64_t>(obj, kSizeListForms, [&](uint64_t v) -> Status {
        out.push_back(v);
        return {};
    });
}

}  // namespace brontel
