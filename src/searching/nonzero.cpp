// The non-zero searches. Coordinates come from index counters kept along the logical-order walk
// (no division per hit); the true elements are counted first, so every result is allocated once
// at its exact size.
#include <cstring>

#include "core/vector_clones.h"
#include "searching/hits.h"
#include "searching/searching.h"

namespace brontel::searching {
namespace {

// fn(p, n, s, idx, flat) for each run of the last axis of a non-empty array of at least one axis,
// in logical order: idx holds the indices of the other axes, flat the position of the run's first
// element. fn returns true to stop.
template <class F>
void for_each_indexed_line(const Array& a, F&& fn) {
    const Shape& sh = a.shape();
    const Strides& st = a.strides();
    const size_t nd = sh.size();
    const int64_t inner = sh[nd - 1], step = st[nd - 1];
    SmallVec<int64_t, 8> idx(nd - 1, 0);
    const double* p = a.base();
    int64_t flat = 0;
    for (;;) {
        if (fn(p, inner, step, idx.data(), flat)) return;
        flat += inner;
        size_t k = nd - 1;
        for (;;) {
            if (k == 0) return;
            --k;
            if (++idx[k] < sh[k]) {
                p += st[k];
                break;
            }
            p -= st[k] * (sh[k] - 1);
            idx[k] = 0;
        }
    }
}

PyObject* wrap_one(Array&& a) { return new_ndarray_object(NdArray(std::move(a))); }

}  // namespace

BR_VECTOR_CLONES int64_t count_true(const double* p, int64_t n) {
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i) c += element_true(p[i]) ? 1 : 0;
    return c;
}

// The count does not depend on the order: an array that fills one block is counted in memory order.
int64_t count_true(const Array& a) {
    if (a.size() == 0) return 0;
    if (a.is_one_block()) return count_true(a.block_start(), a.size());
    int64_t c = 0;
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t n, int64_t s) {
        for (int64_t i = 0; i < n; ++i) c += element_true(p[i * s]) ? 1 : 0;
    });
    return c;
}

Result<PyObject*> wrap_arrays(std::vector<Array>&& arrays, bool tuple) {
    const Py_ssize_t n = (Py_ssize_t)arrays.size();
    PyObject* seq = tuple ? PyTuple_New(n) : PyList_New(n);
    if (!seq) return take_current_error();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* o = wrap_one(std::move(arrays[(size_t)i]));
        if (!o) {
            Py_DECREF(seq);  // releases the objects made so far
            return take_current_error();
        }
        if (tuple) PyTuple_SET_ITEM(seq, i, o);
        else PyList_SET_ITEM(seq, i, o);
    }
    return seq;
}

Result<std::vector<Array>> nonzero_coordinates(const Array& a) {
    const int64_t count = count_true(a);
    const size_t nd = a.ndim();
    std::vector<Array> cols;
    cols.reserve(nd ? nd : 1);
    const int64_t len[1] = {count};
    for (size_t k = 0; k < (nd ? nd : 1); ++k) {
        BR_ASSIGN(Array c, Array::empty(len));
        cols.push_back(std::move(c));
    }
    if (nd == 0) {
        if (count) cols[0].base()[0] = 0.0;
        return cols;
    }
    SmallVec<double*, 8> out(nd, nullptr);
    for (size_t k = 0; k < nd; ++k) out[k] = cols[k].base();
    double* last = out[nd - 1];
    // The last coordinate is written per hit; the others are constant along a run and are
    // written per run.
    int64_t h = 0;
    if (count)
        for_each_indexed_line(a, [&](const double* p, int64_t n, int64_t s, const int64_t* idx, int64_t) {
            const int64_t h1 = append_hits(p, s, n, h, count, [&](int64_t at, int64_t j) { last[at] = double(j); });
            for (size_t k = 0; k + 1 < nd; ++k) std::fill(out[k] + h, out[k] + h1, double(idx[k]));
            h = h1;
            return h == count;
        });
    return cols;
}

Result<PyObject*> nonzero(const NdArray& a) {
    BR_ASSIGN(std::vector<Array> cols, nonzero_coordinates(a.data));
    PyObject* lists = PyList_New((Py_ssize_t)cols.size());
    if (!lists) return take_current_error();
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
            PyObject* x = PyLong_FromLongLong((long long)v[i]);
            if (!x) {
                Py_DECREF(lists);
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
    const Array& x = a.data;
    const int64_t count = count_true(x);
    const int64_t nd = (int64_t)x.ndim();
    if (nd == 0) {
        const int64_t shape[2] = {count, 0};
        BR_ASSIGN(Array out, Array::empty(shape));
        return NdArray(std::move(out));
    }
    const int64_t shape[2] = {count, nd};
    BR_ASSIGN(Array out, Array::empty(shape));
    double* o = out.base();
    double* last = o + (nd - 1);
    int64_t h = 0;
    if (count)
        for_each_indexed_line(x, [&](const double* p, int64_t n, int64_t s, const int64_t* idx, int64_t) {
            const int64_t h1 = append_hits(p, s, n, h, count, [&](int64_t at, int64_t j) { last[at * nd] = double(j); });
            for (int64_t r = h; r < h1; ++r)
                for (int64_t k = 0; k + 1 < nd; ++k) o[r * nd + k] = double(idx[k]);
            h = h1;
            return h == count;
        });
    return NdArray(std::move(out));
}

Result<NdArray> flatnonzero(const NdArray& a) {
    const Array& x = a.data;
    const int64_t count = count_true(x);
    const int64_t len[1] = {count};
    BR_ASSIGN(Array out, Array::empty(len));
    double* o = out.base();
    if (count == 0) return NdArray(std::move(out));
    if (x.is_row_major()) {
        append_hits(x.base(), 1, x.size(), 0, count, [&](int64_t at, int64_t j) { o[at] = double(j); });
        return NdArray(std::move(out));
    }
    int64_t h = 0;
    for_each_indexed_line(x, [&](const double* p, int64_t n, int64_t s, const int64_t*, int64_t flat) {
        h = append_hits(p, s, n, h, count, [&](int64_t at, int64_t j) { o[at] = double(flat + j); });
        return h == count;
    });
    return NdArray(std::move(out));
}

int64_t count_nonzero(const NdArray& a) { return count_true(a.data); }

// Pairs in logical order up to the shorter of the two; no shape test.
Result<NdArray> extract(const NdArray& condition, const NdArray& a) {
    std::optional<Array> hold_c, hold_a;
    BR_ASSIGN(const double* c, logical_elements(condition.data, hold_c));
    BR_ASSIGN(const double* v, logical_elements(a.data, hold_a));
    const int64_t n = std::min(condition.size(), a.size());
    const int64_t count = count_true(c, n);
    const int64_t len[1] = {count};
    BR_ASSIGN(Array out, Array::empty(len));
    compress(c, v, n, out.base(), count);
    return NdArray(std::move(out));
}

}  // namespace brontel::searching
