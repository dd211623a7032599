// isum, imax and tuple_getitem.
#include <algorithm>
#include <string>

#include "buffer/buffer.h"
#include "core/record/move.h"
#include "core/record/smallvec.h"

namespace brontel {

int64_t isum(std::vector<int64_t> values) {
    uint64_t s = 0;
    for (int64_t v : values) s += (uint64_t)v;  // wraps modulo 2**64
    return (int64_t)s;
}

Result<int64_t> imax(std::vector<int64_t> values) {
    if (values.empty()) return value_error("max() arg is an empty sequence");
    return *std::max_element(values.begin(), values.end());
}

namespace {

struct Range {
    int64_t start;
    uint64_t step;   // the step as walked: below 1 walks as 1
    uint64_t count;
};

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
        const int64_t start = *a, stop = *b;
        const uint64_t s = *c >= 2 ? (uint64_t)*c : 1;
        const uint64_t count = stop <= start ? 0 : ((uint64_t)stop - (uint64_t)start - 1) / s + 1;
        out.push_back(Range{start, s, count});
    }
    return out;
}

using i128 = __int128;

// Σ idx[k]·coef[k] exactly; false when it leaves the 128-bit range.
bool flat_index(std::span<const i128> idx, std::span<const i128> coef, i128& out) {
    i128 acc = 0;
    for (size_t k = 0; k < idx.size(); ++k) {
        i128 term;
        if (__builtin_mul_overflow(idx[k], coef[k], &term) || __builtin_add_overflow(acc, term, &acc)) return false;
    }
    out = acc;
    return true;
}

}  // namespace

Result<NdArray> tuple_getitem(const NdArray& a, PyObject* ranges) {
    BR_ASSIGN(auto rs, read_ranges(ranges));
    const size_t nd = a.ndim();
    if (rs.size() != nd) return value_error("tuple length must match ndim");
    Shape out_shape;
    uint64_t total = 1;
    bool empty = false;
    for (const Range& r : rs) {
        if (r.count == 0) empty = true;
        if (r.count > (uint64_t)INT64_MAX) return shape_error(ShapeErrorKind::IncompatibleShape);
        out_shape.push_back((int64_t)r.count);
    }
    if (empty) {
        if (!checked_size(out_shape)) return shape_error(ShapeErrorKind::IncompatibleShape);
        BR_ASSIGN(Array e, Array::empty(out_shape));
        return NdArray(std::move(e));
    }
    for (const Range& r : rs)
        if (__builtin_mul_overflow(total, r.count, &total) || total > (uint64_t)INT64_MAX)
            return shape_error(ShapeErrorKind::IncompatibleShape);
    // Every index tuple must land inside the array: the flat index grows with each index, so the
    // first and the last tuple bound all the others.
    const int64_t L = a.size();
    SmallVec<i128, 4> coef(nd, 0), lo(nd, 0), hi(nd, 0);
    i128 c = 1;
    for (size_t k = nd; k-- > 0;) {
        coef[k] = c;
        c *= (i128)a.shape()[k];  // the product of all lengths fits in 64 bits
        lo[k] = rs[k].start;
        hi[k] = (i128)rs[k].start + (i128)(rs[k].count - 1) * (i128)rs[k].step;
    }
    i128 first, last;
    if (!flat_index(lo, coef, first) || !flat_index(hi, coef, last) || first < 0 || last >= (i128)L)
        return shape_error(ShapeErrorKind::IncompatibleShape);
    BR_ASSIGN(Array out, Array::empty(out_shape));
    // Every range inside its own axis: the elements are a strided view of the array in whatever
    // order it is stored, copied by the mover (tiles for a transposing copy) without a row-major
    // copy first.
    bool within = true;
    for (size_t k = 0; k < nd; ++k) within = within && lo[k] >= 0 && hi[k] < (i128)a.shape()[k];
    if (within) {
        View v = a.data.view();
        for (size_t k = 0; k < nd; ++k) {
            v.base += rs[k].start * v.strides[k];
            // Within the axis, step * stride stays inside the array; one element has no step.
            v.strides[k] = rs[k].count > 1 ? v.strides[k] * (int64_t)rs[k].step : 0;
            v.shape[k] = (int64_t)rs[k].count;
        }
        move_elements(v, out.base(), out.strides());
        return NdArray(std::move(out));
    }
    Array flat_holder;
    const double* src;
    if (a.data.is_row_major()) {
        src = a.data.base();
    } else {
        BR_ASSIGN(flat_holder, a.data.to_row_major());
        src = flat_holder.base();
    }
    double* dst = out.base();
    if (nd == 0) {
        dst[0] = src[0];
        return NdArray(std::move(out));
    }
    // Odometer over the outer axes; the inner axis is a strided run. Partial sums wrap, the
    // complete flat index is known to lie in [0, L).
    SmallVec<uint64_t, 4> pos(nd, 0);
    SmallVec<uint64_t, 4> base(nd + 1, 0);
    auto index_of = [&](size_t k) { return (uint64_t)rs[k].start + pos[k] * rs[k].step; };
    for (size_t k = 0; k < nd; ++k) base[k + 1] = base[k] + index_of(k) * (uint64_t)coef[k];
    SmallVec<uint64_t, 4> counts(nd, 0);
    for (size_t k = 0; k < nd; ++k) counts[k] = rs[k].count;
    const Range& in = rs[nd - 1];
    for (;;) {
        const uint64_t start = base[nd - 1] + (uint64_t)in.start;
        for (uint64_t j = 0; j < in.count; ++j) *dst++ = src[start + j * in.step];
        size_t k = 0;  // the axis that advanced: the stepper's last move
        if (!step_outer(pos.data(), counts.data(), nd - 1, [&](size_t a, uint64_t) { k = a; }))
            return NdArray(std::move(out));
        for (size_t j = k; j + 1 < nd; ++j) base[j + 1] = base[j] + index_of(j) * (uint64_t)coef[j];
    }
}

}  // namespace brontel
