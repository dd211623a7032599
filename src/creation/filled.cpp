#include "creation/filled.h"

#include <algorithm>

#include "core/alloc.h"
#include "core/binding.h"

namespace brontel {
namespace {

// One axis length appended: as given to a list of sizes, refused beyond int64 for a shape.
Status push_length(uint64_t v, Shape& shape) {
    if (v > (uint64_t)INT64_MAX) return memory_error();
    shape.push_back((int64_t)v);
    return {};
}

Status push_length(uint64_t v, Sizes& sizes) {
    sizes.push_back(v);
    return {};
}

// The unsigned size conversion of one item, appended; a long shape can be interrupted.
template <class S>
Status push_size(PyObject* item, S& shape, size_t& count) {
    BR_ASSIGN(uint64_t v, to_uint64(item));
    BR_TRY(push_length(v, shape));
    if (!poll_signals(count)) return take_current_error();
    return {};
}

template <class S>
Result<S> read_shape(PyObject* obj) {
    S shape;
    size_t count = 0;
    if (PyTuple_Check(obj)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj); ++i)
            BR_TRY(push_size(PyTuple_GET_ITEM(obj, i), shape, count));
        return shape;
    }
    Result<uint64_t> whole = to_uint64(obj);
    if (whole) {
        BR_TRY(push_length(*whole, shape));
        return shape;
    }
    if (PyList_Check(obj)) {
        // An item's __index__ may change the list: hold the item, and stop at the shorter length.
        const Py_ssize_t n0 = PyList_GET_SIZE(obj);
        for (Py_ssize_t i = 0; i < n0 && i < PyList_GET_SIZE(obj); ++i) {
            PyObject* item = Py_NewRef(PyList_GET_ITEM(obj, i));
            Status s = push_size(item, shape, count);
            Py_DECREF(item);
            BR_TRY(std::move(s));
        }
        return shape;
    }
    return type_error("Shape must be a tuple or integer");
}

}  // namespace

Result<Shape> extract_shape(PyObject* obj) { return read_shape<Shape>(obj); }

Result<Sizes> extract_sizes(PyObject* obj) { return read_shape<Sizes>(obj); }

Result<Array> zeros_for_scatter(std::span<const int64_t> shape) {
    constexpr int64_t kCachedBlockElems = int64_t(kStorageCacheBytes / sizeof(double));
    const auto n = checked_size(shape);
    const bool write_zeros = n && *n <= kCachedBlockElems;
    BR_ASSIGN(Array a, Array::empty(shape, /*zeroed=*/!write_zeros));
    if (write_zeros) std::fill_n(a.base(), a.size(), 0.0);
    return a;
}

namespace creation {

Result<NdArray> zeros(PyObject* shape) {
    BR_ASSIGN(Shape s, extract_shape(shape));
    BR_ASSIGN(Array a, Array::empty(s, true));
    return NdArray(std::move(a));
}

Result<NdArray> ones(PyObject* shape) {
    BR_ASSIGN(Shape s, extract_shape(shape));
    BR_ASSIGN(Array a, Array::filled(s, 1.0));
    return NdArray(std::move(a));
}

Result<NdArray> empty(PyObject* shape) { return zeros(shape); }  // storage is zeroed: no uninitialised content

Result<NdArray> full(PyObject* shape, double fill_value) {
    BR_ASSIGN(Shape s, extract_shape(shape));
    BR_ASSIGN(Array a, Array::filled(s, fill_value));
    return NdArray(std::move(a));
}

Result<NdArray> zeros_like(const NdArray& a) {
    BR_ASSIGN(Array r, Array::empty(a.shape(), true));
    return NdArray(std::move(r));
}

Result<NdArray> ones_like(const NdArray& a) { return full_like(a, 1.0); }

Result<NdArray> empty_like(const NdArray& a) { return zeros_like(a); }

Result<NdArray> full_like(const NdArray& a, double fill_value) {
    BR_ASSIGN(Array r, Array::filled(a.shape(), fill_value));
    return NdArray(std::move(r));
}

}  // namespace creation
}  // namespace brontel
