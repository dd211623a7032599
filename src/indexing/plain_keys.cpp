// The roads of getitem_multi taken before any key is parsed, besides keys of exact ints (int_key.h):
// keys of plain slices and ints (one view) and one slice of a 1-D array. Nothing on them runs
// Python code; their errors are those the parsed key would give.
#include "core/binding/pyint.h"
#include "indexing/int_key.h"
#include "indexing/multi_roads.h"
#include "manipulation/views.h"

namespace brontel::indexing::multi {
namespace {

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

}  // namespace

Result<NdArray> read_slice_1d(const NdArray& a, const SliceItem& sl) {
    const int64_t c = slice_count(sl);
    BR_ASSIGN(Array d, slice_copy_1d(a.data, sl.start, sl.step, c));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array im, slice_copy_1d(*a.imag, sl.start, sl.step, c));
    return NdArray(std::move(d), std::move(im));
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

}  // namespace brontel::indexing::multi
