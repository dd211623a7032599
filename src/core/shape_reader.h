// The one reader of shape arguments from Python: a tuple or a list of axis lengths, or one integer.
// Its callers (the filled arrays and every other `extract_shape` user, reshape, the random sizes
// and the positional lengths of rand and randn) differ only in the order they try the forms, the
// error for an object of no form, the conversion of a length and what they keep of it.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/error.h"
#include "core/function_ref.h"

namespace brontel {

// A caller's form of the argument.
struct ShapeForms {
    // The object is tried as one integer before it is read as a tuple, so a tuple subclass with
    // `__index__` gives one length (the random sizes); otherwise a tuple is read item by item first.
    bool integer_before_tuple;
    // The error for an object that is neither a tuple, a list nor an integer.
    ErrorValue (*refused)();
};

// Reads the lengths of `obj` in order and hands each to `push`:
//   - a tuple (or subclass): item by item;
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
template <class Length>
Status read_shape(PyObject* obj, const ShapeForms& forms, FunctionRef<Status(Length)> push);

// Each of `n` objects one length, read as a tuple's items (the positional lengths of rand).
template <class Length>
Status read_lengths(PyObject* const* items, Py_ssize_t n, FunctionRef<Status(Length)> push);

}  // namespace brontel
