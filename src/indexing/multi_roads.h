// The roads of getitem_multi and setitem_multi (advanced.cpp holds their table): those taken
// before the key is parsed (int_key.h, plain_keys.cpp), the gather through a parsed key (multi_gather.cpp) and
// the scatter (multi_scatter.cpp).
#pragma once

#include <Python.h>

#include <optional>

#include "core/record/storage_vector.h"
#include "indexing/access.h"
#include "indexing/selection.h"

namespace brontel::indexing::multi {

// Before the parse; nullopt where the call has another form (nothing has run then).
// A key of one slice of exact ints or None (read_plain_slice), the shape (L) of exact ints: the
// slice of a 1-D array of length L, read by read_slice_1d in place, without a view. false when the
// call has another form; any error is left to the general road.
inline bool plain_slice_1d(PyObject* key, PyObject* shape, int64_t L, SliceItem& out) {
    if (!PyTuple_CheckExact(key) || PyTuple_GET_SIZE(key) != 1) return false;
    PyObject* it = PyTuple_GET_ITEM(key, 0);
    int64_t lens[kPlainAxes];
    size_t n = 0;
    return PySlice_Check(it) && plain_ints(shape, true, lens, n) && n == 1 && lens[0] == L &&
           read_plain_slice(it, L, out);
}
Result<NdArray> read_slice_1d(const NdArray& a, const SliceItem& s);
// Exact ints and such slices, the array's own shape of exact ints: the view they select, copied.
std::optional<Result<NdArray>> read_plain_view(const NdArray& a, PyObject* key, PyObject* shape);

// The gather of one part (data or imag) through a completed key whose plan is built (General
// kind) and whose positions are checked.
Result<Array> gather_multi_index(const Array& x, const ParsedKey& key, KeyKind kind, const Plan& plan);

// The value's elements in logical order; one value serves every selected element. A row-major
// ndarray value other than the target is read in place (its borrow held by the caller's
// AssignValue); any other is copied first, so it may be the target itself.
struct Values {
    const double* re = nullptr;
    const double* im = nullptr;  // complex values only
    int64_t count = 0;
    double one[2] = {0.0, 0.0};
    StorageVector<double> store_re, store_im;
};

// setitem_value_copy of both parts, or their storage where `in_place` allows reading them there.
void setitem_value_copy(const AssignValue& v, bool in_place, Values& out);

// Writes values[m] (or values[0] when `one` is set) to every selected element m of one part,
// through its own strides; a mask read in place takes one value only.
void scatter_multi_index(Array& t, const ParsedKey& key, KeyKind kind, const Plan& plan, const double* values,
                         bool one);

}  // namespace brontel::indexing::multi
