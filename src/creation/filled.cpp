/*
 * Shape arguments are converted here, and arrays are built zeroed or filled with one value.
 * extract_shape and extract_sizes read the same accepted forms through read_shape and kShapeForms,
 * and differ only in how they treat each length. zeros_for_scatter picks how its zeros are
 * produced by comparing the element count with the allocator's cache size. The creation functions
 * turn a shape into storage through Array::empty with zeroing requested, or through Array::filled,
 * and wrap the result.
 */
#include "creation/filled.h"

#include <algorithm>

#include "core/record/alloc.h"
#include "core/binding/shape_reader.h"

namespace brontel {
namespace {

// A tuple item by item; else the object as one integer; else a list item by item.
constexpr ShapeForms kShapeForms{ShapeForms::Integer::AfterTuple,
                                 [] { return type_error("Shape must be a tuple or integer"); }};

}  // namespace

Result<Shape> extract_shape(PyObject* obj) {
    Shape shape;
    BR_TRY(read_shape<uint64_t>(obj, kShapeForms, [&](uint64_t v) -> Status {
        // Lengths from 2**63 upward fit no int64_t axis and are refused before any narrowing cast.
        if (v > (uint64_t)INT64_MAX) return vector_allocation_error(v);
        shape.push_back((int64_t)v);
        return {};
    }));
    return shape;
}

Result<Sizes> extract_sizes(PyObject* obj) {
    Sizes sizes;
    BR_TRY(read_shape<uint64_t>(obj, kShapeForms, [&](uint64_t v) -> Status {
        sizes.push_back(v);
        return {};
    }));
    return sizes;
}

Result<Array> zeros_for_scatter(std::span<const int64_t> shape) {
    constexpr int64_t kCachedBlockElems = int64_t(kStorageCacheBytes / sizeof(double));
    const auto n = checked_size(shape);
    // When the shape's product overflows, n is empty, so zeroed storage is requested; a
    // zero-element shape still takes the write path, which writes nothing.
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
    // Only the shape of `a` is used; its values are never read.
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
