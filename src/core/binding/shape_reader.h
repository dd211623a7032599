// The one reader of shape arguments from Python: a tuple or a list of axis lengths, one integer,
// or, for the parameters that take a sequence of lengths, any sequence. Its callers (the filled
// arrays and every other `extract_shape` user, reshape, the random sizes and the positional
// lengths of rand and randn, the sequence parameters of tile, resize_rs, ravel_multi_index,
// unravel_index and from_buffer_typed, and the shape of getitem_multi and setitem_multi) differ
// only in the forms they take and the order they try them, the error for an object of no form,
// the conversion of a length and what they keep of it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "core/binding/binding.h"
#include "core/errors/error.h"
#include "core/record/function_ref.h"
#include "core/binding/pyint.h"
#include "core/record/smallvec.h"

namespace brontel {

// A caller's form of the argument.
struct ShapeForms {
    // Where the object as a whole is tried as one integer.
    enum class Integer : unsigned char {
        // After a tuple: a tuple (or subclass) is read item by item first.
        AfterTuple,
        // Before a tuple, so a tuple subclass with `__index__` gives one length (the random sizes).
        BeforeTuple,
        // Never: the argument is a sequence of lengths, whatever its kind.
        Never,
    };
    Integer integer;
    // The error for an object of no form (Integer::Never: the sequence conversion's own errors).
    ErrorValue (*refused)();
};

// Reads the lengths of `obj` in order and hands each to `push`. With Integer::Never:
//   - a str, or an object without the sequence protocol, raises the binding layer's sequence
//     error (check_sequence); so does a reported length that memory cannot hold
//     (sequence_length, 8 bytes an item);
//   - else its items by iteration, as the interpreter hands them out (a list growing while it is
//     read gives its new items too).
// Otherwise:
//   - a tuple (or subclass): item by item (Integer::BeforeTuple: an exact tuple only, before the
//     integer try, a subclass after it);
//   - else the object as one integer: one length. When that conversion fails its error is dropped,
//     unless it is no `Exception` (KeyboardInterrupt from an `__index__`, say), which is raised;
//   - else a list (or subclass): item by item, up to the shorter of its length at the start and its
//     current one (an item's `__index__` may change it), each item held while it converts;
//   - else `forms.refused()`.
// A length is an int or an object with `__index__`, converted by the interpreter to a 64-bit
// size (Length = uint64_t: a negative or too large one raises OverflowError) or a signed 64-bit
// integer (Length = int64_t). The first item that fails raises its own error, unchanged and
// without a note; so does a failing `push`. Every 4096th item lets a pending signal raise, so a
// long shape can be interrupted.
template <class Length, class Push>
Status read_shape(PyObject* obj, const ShapeForms& forms, Push&& push);

// read_shape for any argument, out of line.
template <class Length>
Status read_shape_general(PyObject* obj, const ShapeForms& forms, FunctionRef<Status(Length)> push);

// Each of `n` objects one length, read as a tuple's items (the positional lengths of rand).
template <class Length>
Status read_lengths(PyObject* const* items, Py_ssize_t n, FunctionRef<Status(Length)> push);

// The lengths of a parameter that takes a sequence of them (tile's reps, resize_rs's new_shape,
// the dims and shape of ravel_multi_index and unravel_index, from_buffer_typed's shape), each as
// given, 0 .. 2**64 - 1. As a body's parameter type it is read by the binding layer, whose note
// names the parameter.
struct SizeList : SmallVec<uint64_t, 4> {};
inline constexpr ShapeForms kSizeListForms{ShapeForms::Integer::Never, nullptr};
Status read_size_list(PyObject* obj, SizeList& out);

// The common argument, a short exact tuple or list of ints the interpreter holds in one digit
// (non-negative ones where lengths are unsigned), is read in place, with the caller's `push`
// inlined: what the general reading gives for it, as no Python code runs (nor does any caller's
// `push`). Any other argument is read by the general reading from its start.
template <class Length, class Push>
inline Status read_shape(PyObject* obj, const ShapeForms& forms, Push&& push) {
    constexpr Py_ssize_t kPlainItems = 8;
    const bool tuple = PyTuple_CheckExact(obj);
    if (tuple || PyList_CheckExact(obj)) {
        const Py_ssize_t n = Py_SIZE(obj);
        PyObject* const* items = tuple ? &PyTuple_GET_ITEM(obj, 0) : reinterpret_cast<PyListObject*>(obj)->ob_item;
        int64_t v[kPlainItems];
        Py_ssize_t i = 0;
        if (n <= kPlainItems)
            while (i < n && PyLong_CheckExact(items[i]) && small_int(items[i], v[i]) &&
                   (std::is_signed_v<Length> || v[i] >= 0))
                ++i;
        if (i == n) {
            for (i = 0; i < n; ++i) BR_TRY(push((Length)v[i]));
            return {};
        }
    }
    return read_shape_general<Length>(obj, forms, FunctionRef<Status(Length)>(push));
}

template <>
struct Arg<SizeList> {
    SizeList v;
    Status set(PyObject* o, const ParamSpec&) { return read_size_list(o, v); }
    SizeList get() { return std::move(v); }
};

}  // namespace brontel
