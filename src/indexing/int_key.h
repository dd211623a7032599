// The roads of getitem_multi and setitem_multi for a key tuple of exact ints (one element), taken
// before any key is parsed: inline, as they are the cost of the whole call. Nothing on them runs
// Python code; their errors are those the parsed key would give.
#pragma once

#include <Python.h>

#include <optional>

#include "indexing/access.h"
#include "indexing/key.h"

namespace brontel::indexing::multi {

// A key tuple of exact ints, one per entry of an exact tuple or list of exact ints as `shape`
// (lengths not negative). false when the call has another form (nothing has run then: none of
// these objects has Python code in its conversion).
inline bool plain_int_key(PyObject* key, PyObject* shape, int64_t* pos, int64_t* lens, size_t& n) {
    size_t m = 0;
    if (!plain_ints(key, false, pos, n) || !plain_ints(shape, true, lens, m) || m != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] < 0) return false;
    return true;
}

inline bool same_shape(const int64_t* lens, size_t n, const Shape& s) {
    if (n != s.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] != s[k]) return false;
    return true;
}

// One block of storage: row-major arrays (the common case) answered inline.
inline bool one_block(const Array& a) {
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
inline Status write_one(PyObject* a, const int64_t* pos, const int64_t* lens, size_t n, double value) {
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

// A key tuple of exact ints and the shape as a tuple or list of exact ints (lengths not negative):
// the element's place; `read` is false when the call has another form.
struct IntKey {
    int64_t pos[kPlainAxes], lens[kPlainAxes];
    size_t n = 0;
    bool read(PyObject* key, PyObject* shape) { return plain_int_key(key, shape, pos, lens, n); }
    bool names_shape(const Shape& s) const { return same_shape(lens, n, s); }
};

// The element read, for a key whose shape is the array's own.
inline Result<NdArray> read_one(const NdArray& a, const IntKey& k) {
    const std::optional<int64_t> off = element_offset(k.pos, {k.lens, k.n}, a.data.strides());
    if (!off) return index_error("Index out of bounds");
    BR_ASSIGN(Array d, Array::scalar(a.data.base()[*off]));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array im, Array::scalar(a.imag->base()[*element_offset(k.pos, {k.lens, k.n}, a.imag->strides())]));
    return NdArray(std::move(d), std::move(im));
}

}  // namespace brontel::indexing::multi
