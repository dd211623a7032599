// expand_dims, atleast_1d, atleast_2d, atleast_3d and broadcast_to.
#include <optional>

#include "binary/driver.h"
#include "core/record/axis.h"
#include "creation/filled.h"
#include "manipulation/copies.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {

Result<NdArray> expand_dims(const NdArray& a, int64_t axis) {
    // The new axis's place among ndim + 1.
    const std::optional<size_t> pos = normalize_axis(axis, a.ndim() + 1);
    if (!pos) return value_error("axis out of bounds");
    Shape shape = a.shape();
    shape.insert(*pos, 1);
    return reshape_record(a, shape, false);
}

Result<NdArray> atleast_1d(const NdArray& a) {
    if (a.ndim() == 0) return reshape_record(a, Shape{1}, true);
    return a.clone();
}

Result<NdArray> atleast_2d(const NdArray& a) {
    switch (a.ndim()) {
        case 0: return reshape_record(a, Shape{1, 1}, true);
        case 1: return reshape_record(a, Shape{1, a.shape()[0]}, true);
        default: return a.clone();
    }
}

Result<NdArray> atleast_3d(const NdArray& a) {
    switch (a.ndim()) {
        case 0: return reshape_record(a, Shape{1, 1, 1}, true);
        case 1: return reshape_record(a, Shape{1, a.shape()[0], 1}, true);
        case 2: return reshape_record(a, Shape{a.shape()[0], a.shape()[1], 1}, true);
        default: return a.clone();
    }
}

namespace {

// Lengths as given, each written unsigned: [2, 3], [] for no axes.
std::string sizes_text(std::span<const uint64_t> sizes) {
    std::string out = "[";
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (k) out += ", ";
        out += std::to_string(sizes[k]);
    }
    return out + "]";
}

// The requested lengths that are not 0 multiply to a count that fits int64 (so every length does).
bool countable_sizes(std::span<const uint64_t> sizes) {
    uint64_t count = 1;
    for (uint64_t d : sizes)
        if (d != 0 && (__builtin_mul_overflow(count, d, &count) || count > (uint64_t)INT64_MAX)) return false;
    return true;
}

}  // namespace

Result<NdArray> broadcast_to(const NdArray& a, PyObject* shape_arg) {
    BR_ASSIGN(const Sizes sizes, extract_sizes(shape_arg));
    const Array& x = a.data;
    auto refuse = [&] {
        return value_error("Cannot broadcast shape " + shape_text(x.shape()) + " to " + sizes_text(sizes));
    };
    // A count beyond int64 is refused first, whatever the result would hold: no shape is made of it.
    if (!countable_sizes(sizes)) return refuse();
    Shape shape;
    for (uint64_t d : sizes) shape.push_back((int64_t)d);
    std::optional<View> v = stretch(x.view(), shape);
    if (!v) return refuse();
    const size_t pad = shape.size() - x.ndim();
    bool repeats = false;
    for (size_t k = 0; k < shape.size(); ++k)
        if (shape[k] > 1 && (k < pad || x.shape()[k - pad] == 1)) repeats = true;
    if (repeats || checked_size(shape) == 0) {
        BR_ASSIGN(Array r, Array::copy_row_major(*v));
        return NdArray(std::move(r));
    }
    // Nothing repeats: the block is copied as it is; the new leading axes (all of length 1) take
    // the stride a slowest axis of the block would have.
    for (size_t k = 0; k < pad; ++k) v->strides[k] = x.size();
    BR_ASSIGN(Array r, Array::copy_of_view(*v));
    return NdArray(std::move(r));
}

}  // namespace brontel::manip
