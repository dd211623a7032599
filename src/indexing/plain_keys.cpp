// The roads of getitem_multi and setitem_multi taken before any key is parsed: keys of exact ints
// (one element), keys of plain slices and ints (one view) and one slice of a 1-D array. Nothing on
// them runs Python code; their errors are those the parsed key would give.
#include "core/pyint.h"
#include "indexing/multi_roads.h"
#include "manipulation/views.h"

namespace brontel::indexing::multi {
namespace {

// A key tuple of exact ints, one per entry of an exact tuple or list of exact ints as `shape`
// (lengths not negative). false when the call has another form (nothing has run then: none of
// these objects has Python code in its conversion).
bool plain_int_key(PyObject* key, PyObject* shape, int64_t* pos, int64_t* lens, size_t& n) {
    size_t m = 0;
    if (!plain_ints(key, false, pos, n) || !plain_ints(shape, true, lens, m) || m != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] < 0) return false;
    return true;
}

bool same_shape(const int64_t* lens, size_t n, const Shape& s) {
    if (n != s.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] != s[k]) return false;
    return true;
}

// One block of storage: row-major arrays (the common case) answered inline.
bool one_block(const Array& a) {
    const Shape& sh = a.shape();
    const Strides& st = a.strides();
    int64_t acc = 1;
    bool rm = true;
    for (size_t k = sh.size(); k-- > 0;) {
        if (sh[k] != 1 && st[k] != acc) rm = false;
        if (__builtin_mul_overflow(acc, sh[k], &acc)) return a.is_one_block();
    }
    return (rm && acc != 0) || a.is_one_block();
}

// One element written with an exact float: the steps of setitem_multi for that form. Errors are
// made only on their own roads, so the written one passes no status along.
Status write_one(PyObject* a, const int64_t* pos, const int64_t* lens, size_t n, double value) {
    if (!element_offset(pos, {lens, n}, {})) return index_error("Index out of bounds");
    BorrowFlag& flag = borrow_of(a);
    if (!flag.try_exclusive()) return runtime_error("Already borrowed");
    ExclusiveBorrow borrow(&flag);
    NdArray& t = ndarray_of(a);
    if (!same_shape(lens, n, t.shape())) return value_error("shape does not match array");
    if (!one_block(t.data)) return value_error("Non-contiguous array");
    t.data.base()[*element_offset(pos, {lens, n}, t.data.strides())] = value;
    if (t.imag) {
        if (!one_block(*t.imag)) return value_error("Non-contiguous array");
        t.imag->base()[*element_offset(pos, {lens, n}, t.imag->strides())] = 0.0;
    }
    return {};
}

// A key tuple of exact ints and slices whose fields are None or exact ints, for the array's own
// shape given as exact ints: the view it selects, read in one pass without the parsed key (nothing
// here runs Python code). nullopt when the call has another form; an error as the general road
// gives it (the items in order, then the integers' range).
std::optional<Result<View>> plain_basic_view(const Array& x, PyObject* key, PyObject* shape) {
    int64_t lens[kPlainAxes];
    size_t n = 0;
    if (!PyTuple_CheckExact(key) || !plain_ints(shape, true, lens, n) || !same_shape(lens, n, x.shape()))
        return std::nullopt;
    const Py_ssize_t m = PyTuple_GET_SIZE(key);
    if ((size_t)m > n) return std::nullopt;
    for (Py_ssize_t k = 0; k < m; ++k) {
        PyObject* it = PyTuple_GET_ITEM(key, k);
        int64_t v;
        if (!(PySlice_Check(it) ? plain_slice(it) : exact_int64(it, v))) return std::nullopt;
    }
    View v = x.view();
    int64_t ints[kPlainAxes];
    bool is_int[kPlainAxes] = {};
    SliceItem sl[kPlainAxes];
    for (Py_ssize_t k = 0; k < m; ++k) {
        PyObject* it = PyTuple_GET_ITEM(key, k);
        if (PySlice_Check(it)) {
            Result<SliceItem> r = read_slice(it, lens[k]);
            if (!r) return Result<View>(r.take_error());
            sl[k] = *r;
        } else {
            exact_int64(it, ints[k]);
            is_int[k] = true;
        }
    }
    for (Py_ssize_t k = 0; k < m; ++k) {
        if (!is_int[k]) continue;
        ints[k] = from_end(ints[k], lens[k]);
        if (!inside(ints[k], lens[k])) return Result<View>(index_error("Index out of bounds"));
    }
    for (Py_ssize_t k = m; k-- > 0;) {
        if (is_int[k]) {
            v.base += ints[k] * v.strides[(size_t)k];
            v.shape.erase((size_t)k);
            v.strides.erase((size_t)k);
        } else {
            v = manip::sub_range(v, (size_t)k, sl[k].start, slice_count(sl[k]), sl[k].step);
        }
    }
    return Result<View>(std::move(v));
}

// The same road for a key of one slice on a 1-D array of length L: the slice alone, read without
// a view.
std::optional<Result<SliceItem>> plain_slice_1d(PyObject* key, PyObject* shape, int64_t L) {
    int64_t lens[kPlainAxes];
    size_t n = 0;
    if (!PyTuple_CheckExact(key) || PyTuple_GET_SIZE(key) != 1) return std::nullopt;
    PyObject* it = PyTuple_GET_ITEM(key, 0);
    if (!PySlice_Check(it) || !plain_slice(it) || !plain_ints(shape, true, lens, n) || n != 1 || lens[0] != L)
        return std::nullopt;
    return read_slice(it, L);
}

}  // namespace

std::optional<Result<NdArray>> read_int_key(const NdArray& a, PyObject* key, PyObject* shape) {
    int64_t pos[kPlainAxes], lens[kPlainAxes];
    size_t n = 0;
    if (!plain_int_key(key, shape, pos, lens, n) || !same_shape(lens, n, a.shape())) return std::nullopt;
    const std::optional<int64_t> off = element_offset(pos, {lens, n}, a.data.strides());
    if (!off) return Result<NdArray>(index_error("Index out of bounds"));
    Result<Array> d = Array::scalar(a.data.base()[*off]);
    if (!d) return Result<NdArray>(d.take_error());
    if (!a.imag) return Result<NdArray>(NdArray(std::move(*d)));
    Result<Array> im = Array::scalar(a.imag->base()[*element_offset(pos, {lens, n}, a.imag->strides())]);
    if (!im) return Result<NdArray>(im.take_error());
    return Result<NdArray>(NdArray(std::move(*d), std::move(*im)));
}

std::optional<Result<NdArray>> read_slice_1d(const NdArray& a, PyObject* key, PyObject* shape) {
    if (a.ndim() != 1) return std::nullopt;
    std::optional<Result<SliceItem>> s = plain_slice_1d(key, shape, a.shape()[0]);
    if (!s) return std::nullopt;
    if (!*s) return Result<NdArray>(s->take_error());
    const SliceItem& sl = **s;
    const int64_t c = slice_count(sl);
    Result<Array> d = slice_copy_1d(a.data, sl.start, sl.step, c);
    if (!d) return Result<NdArray>(d.take_error());
    if (!a.imag) return Result<NdArray>(NdArray(std::move(*d)));
    Result<Array> im = slice_copy_1d(*a.imag, sl.start, sl.step, c);
    if (!im) return Result<NdArray>(im.take_error());
    return Result<NdArray>(NdArray(std::move(*d), std::move(*im)));
}

std::optional<Result<NdArray>> read_plain_view(const NdArray& a, PyObject* key, PyObject* shape) {
    std::optional<Result<View>> v = plain_basic_view(a.data, key, shape);
    if (!v) return std::nullopt;
    if (!*v) return Result<NdArray>(v->take_error());
    Result<Array> d = Array::copy_row_major(**v);
    if (!d) return Result<NdArray>(d.take_error());
    if (!a.imag) return Result<NdArray>(NdArray(std::move(*d)));
    Result<View> iv = std::move(*plain_basic_view(*a.imag, key, shape));  // the same key, read again
    Result<Array> im = Array::copy_row_major(*iv);
    if (!im) return Result<NdArray>(im.take_error());
    return Result<NdArray>(NdArray(std::move(*d), std::move(*im)));
}

std::optional<Status> write_int_key(PyObject* a, PyObject* key, PyObject* shape, PyObject* value) {
    if (!PyFloat_CheckExact(value)) return std::nullopt;
    int64_t pos[kPlainAxes], lens[kPlainAxes];
    size_t n = 0;
    if (!plain_int_key(key, shape, pos, lens, n)) return std::nullopt;
    return write_one(a, pos, lens, n, PyFloat_AS_DOUBLE(value));
}

}  // namespace brontel::indexing::multi
