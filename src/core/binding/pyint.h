// Exact ints read without a call: the interpreter keeps small ones in one digit.
#pragma once

#include <Python.h>

#include <cstdint>

namespace brontel {

// The value of an exact int held in the interpreter's one-digit form; false for any other int
// (the caller then takes the interpreter's conversion).
inline bool small_int(PyObject* o, int64_t& v) {
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) return false;
    v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o));
    return true;
#else
    const Py_ssize_t size = Py_SIZE(o);
    if (size < -1 || size > 1) return false;
    v = (int64_t)size * (int64_t)reinterpret_cast<PyLongObject*>(o)->ob_digit[0];
    return true;
#endif
}

// An exact int that fits int64, read as such; false for another object or a larger int.
inline bool exact_int64(PyObject* o, int64_t& v) {
    if (!PyLong_CheckExact(o)) return false;
    if (small_int(o, v)) return true;
    int overflow = 0;
    v = PyLong_AsLongAndOverflow(o, &overflow);
    return !overflow;
}

}  // namespace brontel
