// The non-zero searches as module functions (and the method nonzero): the results of the core
// searches wrapped into arrays, lists and Python ints.
#include "searching/hits.h"
#include "searching/searching.h"

namespace brontel::searching {

Result<PyObject*> wrap_arrays(std::vector<Array>&& arrays, bool tuple) {
    const Py_ssize_t n = (Py_ssize_t)arrays.size();
    PyObject* seq = tuple ? PyTuple_New(n) : PyList_New(n);
    if (!seq) return take_current_error();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* o = new_ndarray_object(NdArray(std::move(arrays[(size_t)i])));
        if (!o) {
            Py_DECREF(seq);  // releases the objects made so far
            return take_current_error();
        }
        if (tuple) PyTuple_SET_ITEM(seq, i, o);
        else PyList_SET_ITEM(seq, i, o);
    }
    return seq;
}

Result<PyObject*> nonzero(const NdArray& a) {
    BR_ASSIGN(std::vector<Array> cols, nonzero_coordinates(a.data));
    PyObject* lists = PyList_New((Py_ssize_t)cols.size());
    if (!lists) return take_current_error();
    size_t made = 0;
    for (size_t k = 0; k < cols.size(); ++k) {
        const Array& c = cols[k];
        PyObject* l = PyList_New((Py_ssize_t)c.size());
        if (!l) {
            Py_DECREF(lists);
            return take_current_error();
        }
        PyList_SET_ITEM(lists, (Py_ssize_t)k, l);
        const double* v = c.base();
        for (int64_t i = 0; i < c.size(); ++i) {
            // A long list may be interrupted every 4096 items; what was made is released.
            if ((++made & 4095) == 0 && PyErr_CheckSignals() < 0) {
                Py_DECREF(lists);
                return take_current_error();
            }
            PyObject* x = PyLong_FromLongLong((long long)v[i]);
            if (!x) {
                Py_DECREF(lists);  // a list with empty slots is released safely
                return take_current_error();
            }
            PyList_SET_ITEM(l, (Py_ssize_t)i, x);
        }
    }
    return lists;
}

Result<PyObject*> nonzero_arrs(const NdArray& a) {
    BR_ASSIGN(std::vector<Array> cols, nonzero_coordinates(a.data));
    return wrap_arrays(std::move(cols), false);
}

Result<NdArray> argwhere(const NdArray& a) {
    BR_ASSIGN(Array rows, coordinate_rows(a.data));
    return NdArray(std::move(rows));
}

Result<NdArray> flatnonzero(const NdArray& a) {
    BR_ASSIGN(Array pos, flat_positions(a.data));
    return NdArray(std::move(pos));
}

int64_t count_nonzero(const NdArray& a) { return count_true(a.data); }

Result<NdArray> extract(const NdArray& condition, const NdArray& a) {
    BR_ASSIGN(Array out, compress(condition.data, a.data));
    return NdArray(std::move(out));
}

}  // namespace brontel::searching
