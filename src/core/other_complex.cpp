#include "core/other_complex.h"

namespace brontel {
namespace {

// numbers.Complex and numbers.Real, looked up once and kept for the life of the process.
PyObject* g_complex_abc = nullptr;
PyObject* g_real_abc = nullptr;

bool load_abcs() {
    if (g_real_abc) return true;
    PyObject* numbers = PyImport_ImportModule("numbers");
    if (!numbers) return false;
    PyObject* c = PyObject_GetAttrString(numbers, "Complex");
    PyObject* r = c ? PyObject_GetAttrString(numbers, "Real") : nullptr;
    Py_DECREF(numbers);
    if (!r) {
        Py_XDECREF(c);
        return false;
    }
    if (g_real_abc) {  // loaded meanwhile by code the import ran: the first ones stay
        Py_DECREF(c);
        Py_DECREF(r);
        return true;
    }
    g_complex_abc = c;
    g_real_abc = r;
    return true;
}

}  // namespace

int is_other_complex_slow(PyObject* o) {
    if (!load_abcs()) return -1;
    const int c = PyObject_IsInstance(o, g_complex_abc);
    if (c <= 0) return c;
    const int r = PyObject_IsInstance(o, g_real_abc);
    return r < 0 ? -1 : !r;
}

Result<Py_complex> other_complex_value(PyObject* o) {
    const Py_complex v = PyComplex_AsCComplex(o);
    if (v.real == -1.0 && PyErr_Occurred()) return take_current_error();
    return v;
}

}  // namespace brontel
