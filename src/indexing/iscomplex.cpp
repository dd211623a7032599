#include "indexing/iscomplex.h"

#include <cmath>

#include "binary/comparison.h"

namespace brontel::indexing {

// An item's `imag` is read and converted as it stands; its errors reach the caller unchanged.
Result<NdArray> iscomplex_cpx(HeldItems data) {
    const int64_t len[1] = {(int64_t)data.items.size()};
    BR_ASSIGN(Array out, Array::empty(len));
    double* o = out.base();
    for (PyObject* item : data.items) {
        PyObject* im = PyObject_GetAttrString(item, "imag");
        if (!im) return take_current_error();
        double v;
        if (PyFloat_CheckExact(im)) {
            v = PyFloat_AS_DOUBLE(im);
        } else {
            v = PyFloat_AsDouble(im);
            if (v == -1.0 && PyErr_Occurred()) {
                Py_DECREF(im);
                return take_current_error();
            }
        }
        Py_DECREF(im);
        *o++ = std::fabs(v) > binary::equality_tolerance ? 1.0 : 0.0;
    }
    return NdArray(std::move(out));
}

}  // namespace brontel::indexing
