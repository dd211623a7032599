// tuple_getitem: one range per axis gathered from an array.
#include <algorithm>
#include <string>

#include "buffer/buffer.h"
#include "core/record/move.h"
#include "core/record/smallvec.h"

namespace brontel {

namespace {

struct Range {
    int64_t start;
    int64_t stop;
    uint64_t step;  // the step as walked: below 1 walks as 1
};

// The positions start, start + step, ... below stop and below the axis length `len`.
uint64_t range_count(const Range& r, int64_t len) {
    const int64_t stop = std::min(r.stop, len);
    return stop <= r.start ? 0 : ((uint64_t)stop - (uint64_t)r.start - 1) / r.step + 1;
}

Result<int64_t> item_int(PyObject* t, Py_ssize_t k) {
    PyObject* o = PyTuple_GET_ITEM(t, k);
    long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) return take_current_error();
    return (int64_t)v;
}

Result<SmallVec<Range, 4>> read_ranges(PyObject* ranges) {
    if (!PyList_Check(ranges)) return type_mismatch_error(ranges, "list");
    SmallVec<Range, 4> out;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ranges); ++i) {
        PyObject* t = PyList_GET_ITEM(ranges, i);
        if (!PyTuple_Check(t)) return type_mismatch_error(t, "tuple");
        if (PyTuple_GET_SIZE(t) != 3)
            return value_error("expected tuple of length 3, but got tuple of length " +
                               std::to_string(PyTuple_GET_SIZE(t)));
        Py_INCREF(t);  // the list may change while an item converts
        Result<int64_t> a = item_int(t, 0), b = a ? item_int(t, 1) : Result<int64_t>(0),
                        c = b ? item_int(t, 2) : Result<int64_t>(0);
        Py_DECREF(t);
        if (!a) return a.take_error();
        if (!b) return b.take_error();
        if (!c) return c.take_error();
        out.push_back(Range{*a, *b, *c >= 2 ? (uint64_t)*c : 1});
    }
    return out;
}

}  // namespace

Result<NdArray> tuple_getitem(const NdArray& a, PyObject* ranges) {
    BR_ASSIGN(auto rs, read_ranges(ranges));
    const size_t nd = a.ndim();
    if (rs.size() != nd) return value_error("tuple length must match ndim");
    // Each range stays within its own axis: a stop beyond the axis ends at its length.
    Shape out_shape;
    SmallVec<uint64_t, 4> counts(nd, 0);
    bool empty = false;
    for (size_t k = 0; k < nd; ++k) {
        counts[k] = range_count(rs[k], a.shape()[k]);  // beyond the axis length only from a negative start
        if (counts[k] == 0) empty = true;
        if (counts[k] > (uint64_t)INT64_MAX) return shape_error(ShapeErrorKind::IncompatibleShape);
        out_shape.push_back((int64_t)counts[k]);
    }
    if (empty) {
        if (!checked_size(out_shape)) return shape_error(ShapeErrorKind::IncompatibleShape);
        BR_ASSIGN(Array e, Array::empty(out_shape));
        return NdArray(std::move(e));
    }
    // A position before the start of an axis is refused.
    for (const Range& r : rs)
        if (r.start < 0) return shape_error(ShapeErrorKind::IncompatibleShape);
    BR_ASSIGN(Array out, Array::empty(out_shape));
    // Every range inside its own axis: the elements are a strided view of the array in whatever
    // order it is stored, copied by the mover (tiles for a transposing copy).
    View v = a.data.view();
    for (size_t k = 0; k < nd; ++k) {
        v.base += rs[k].start * v.strides[k];
        // Within the axis, step * stride stays inside the array; one element has no step.
        v.strides[k] = counts[k] > 1 ? v.strides[k] * (int64_t)rs[k].step : 0;
        v.shape[k] = (int64_t)counts[k];
    }
    move_elements(v, out.base(), out.strides());
    return NdArray(std::move(out));
}

}  // namespace brontel
