// reshape, flatten, flatten_full and squeeze, and the ndarray methods reshape, flatten, ravel and
// squeeze, which call the same cores.
#include "binary/driver.h"
#include "core/binding/shape_reader.h"
#include "manipulation/copies.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {
namespace {

// A tuple item by item; else the object as one integer; else a list item by item. Each length is
// a signed integer, so that -1 (the unknown length) and the invalid ones reach the checks.
constexpr ShapeForms kRequestedShape{ShapeForms::Integer::AfterTuple,
                                        [] { return type_error("Shape must be a tuple, list, or integer"); }};

Result<Shape> read_requested_shape(PyObject* obj) {
    Shape r;
    BR_TRY(read_shape<int64_t>(obj, kRequestedShape, [&](int64_t v) -> Status {
        r.push_back(v);
        return {};
    }));
    return r;
}

ErrorValue cannot_reshape(int64_t size, const Shape& requested) {
    return value_error("cannot reshape array of size " + std::to_string(size) + " into shape " +
                       shape_text(requested));
}

ErrorValue invalid_dimension(int64_t entry) { return value_error(std::to_string(entry) + " is not a valid dimension size"); }

}  // namespace

Result<int64_t> resolve_reshape_dim(int64_t entry, int64_t size, uint64_t known) {
    if (entry == -1) return (int64_t)((uint64_t)size / known);
    if (entry > 0) return entry;
    return invalid_dimension(entry);
}

Result<int64_t> check_reshape_dim(int64_t entry) {
    if (entry > 0) return entry;
    return invalid_dimension(entry);
}

Result<NdArray> reshape_array(const NdArray& a, PyObject* shape) {
    BR_ASSIGN(Shape requested, read_requested_shape(shape));
    const int64_t size = a.size();
    size_t unknown = 0;
    uint64_t known = 1;  // products of requested lengths wrap around, as unsigned numbers do
    for (int64_t e : requested) {
        unknown += e == -1;
        known *= e < 1 ? 1 : (uint64_t)e;
    }
    if (unknown > 1) return value_error("can only specify one unknown dimension");
    Shape lengths(requested.size(), 0);
    if (unknown == 1) {
        if (known == 0 || (uint64_t)size % known != 0) return cannot_reshape(size, requested);
        for (size_t k = 0; k < requested.size(); ++k) {
            BR_ASSIGN(lengths[k], resolve_reshape_dim(requested[k], size, known));
        }
    } else {
        for (size_t k = 0; k < requested.size(); ++k) {
            BR_ASSIGN(lengths[k], check_reshape_dim(requested[k]));
        }
    }
    uint64_t product = 1;
    for (int64_t d : lengths) product *= (uint64_t)d;
    if (product != (uint64_t)size) return cannot_reshape(size, requested);
    // The wrapped product may agree while the true one overflows: the row-major reshape refuses that.
    return reshape_record(a, lengths, true);
}

Result<NdArray> flatten_c_order(const NdArray& a) {
    BR_ASSIGN(Array d, flat_copy(a.data));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, flat_copy(*a.imag));
    return NdArray(std::move(d), std::move(i));
}

// The logical walk of the reversed-axes view: no recursion, whatever the number of axes.
Result<Array> gather_fortran_order(const Array& a) { return flat_copy(reverse_axes(a.view())); }

Result<NdArray> flatten_full(const NdArray& a, std::string_view order) {
    if (order != "F" || a.ndim() < 2) return flatten_c_order(a);
    BR_ASSIGN(Array d, gather_fortran_order(a.data));
    return NdArray(std::move(d));
}

Result<NdArray> squeeze_array(const NdArray& a) {
    Shape kept;
    for (int64_t d : a.shape())
        if (d >= 2) kept.push_back(d);
    return reshape_record(a, kept, true);
}

}  // namespace brontel::manip
