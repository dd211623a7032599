// transpose_axes, moveaxis and swapaxes (transpose is the array core's transpose_array).
#include <optional>
#include <vector>

#include "core/record/axis.h"
#include "manipulation/copies.h"
#include "manipulation/manipulation.h"

namespace brontel::manip {
namespace {

using Order = SmallVec<size_t, 8>;

// Gives a clone of `a` the shape and strides of `a` with entries i and j exchanged, keeping the
// clone's offset; e.g. shape (2,3) with strides (3,1) and i=0, j=1 becomes shape (3,2) with
// strides (1,3).
Result<Array> swapped_copy(const Array& a, size_t i, size_t j) {
    BR_ASSIGN(Array r, a.clone());
    Shape shape = a.shape();
    Strides strides = a.strides();
    std::swap(shape[i], shape[j]);
    std::swap(strides[i], strides[j]);
    r.set_layout(std::move(shape), std::move(strides), r.offset());
    return r;
}

}  // namespace

// Without axes it defers to transpose_array; otherwise every entry must normalize to a distinct
// axis, so `order` ends as a permutation of 0..nd-1, e.g. axes (2,0,1) gives order (2,0,1).
Result<NdArray> transpose_axes(const NdArray& a, std::optional<std::vector<int64_t>> axes) {
    if (!axes) return transpose_array(a);
    const size_t nd = a.ndim();
    if (axes->size() != nd) return value_error("axes don't match array dimensions");
    Order order(nd, 0);
    SmallVec<bool, 8> seen(nd, false);
    for (size_t k = 0; k < nd; ++k) {
        const std::optional<size_t> e = normalize_axis((*axes)[k], nd);
        // An out-of-range entry and a repeated one (such as (0,0)) fail with the same message.
        if (!e || seen[*e]) return value_error("axes don't match array dimensions");
        seen[*e] = true;
        order[k] = *e;
    }
    return permuted_record(a, order);
}

// Every source axis lands at its own destination, whatever the order of the lists; the axes not
// moved fill the other slots in their order.
Result<NdArray> moveaxis(const NdArray& a, std::vector<int64_t> source, std::vector<int64_t> destination) {
    const size_t nd = a.ndim();
    if (source.size() != destination.size())
        return value_error("source and destination arguments must have the same number of elements");
    std::vector<bool> moved(nd, false);
    Order from(source.size(), 0);
    for (size_t k = 0; k < source.size(); ++k) {
        const std::optional<size_t> e = normalize_axis(source[k], nd);
        if (!e) return value_error("axis out of bounds");
        if (moved[*e]) return value_error("repeated axis in `source` argument");
        moved[*e] = true;
        from[k] = *e;
    }
    // SIZE_MAX marks a slot no destination has claimed yet, so a second destination landing on a
    // claimed slot is caught as a repeat.
    Order order(nd, SIZE_MAX);
    for (size_t k = 0; k < destination.size(); ++k) {
        const std::optional<size_t> d = normalize_axis(destination[k], nd);
        if (!d) return value_error("axis out of bounds");
        if (order[*d] != SIZE_MAX) return value_error("repeated axis in `destination` argument");
        order[*d] = from[k];
    }
    // Example: nd=4, source (0), destination (2) gives order (-,-,0,-); the unmoved axes 1, 2 and
    // 3 fill slots 0, 1 and 3, giving (1,2,0,3).
    size_t next = 0;
    for (size_t slot = 0; slot < nd; ++slot) {
        if (order[slot] != SIZE_MAX) continue;
        while (moved[next]) ++next;
        order[slot] = next++;
    }
    return permuted_record(a, order);
}

Result<NdArray> swapaxes(const NdArray& a, StartAxis<0> ax1, StartAxis<0> ax2) {
    const uint64_t axis1 = ax1, axis2 = ax2;
    const size_t nd = a.ndim();
    if (axis1 >= nd || axis2 >= nd)
        return value_error("axis out of bounds: arr.ndim=" + std::to_string(nd) + ", axis1=" + std::to_string(axis1) +
                           ", axis2=" + std::to_string(axis2));
    // The real part and any imaginary part get the same swap, so both keep matching shapes.
    BR_ASSIGN(Array d, swapped_copy(a.data, axis1, axis2));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, swapped_copy(*a.imag, axis1, axis2));
    return NdArray(std::move(d), std::move(i));
}

}  // namespace brontel::manip
