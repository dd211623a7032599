#include "manipulation/copies.h"

#include "manipulation/views.h"

namespace brontel::manip {

Result<Array> reshape_row_major(const Array& a, std::span<const int64_t> shape) {
    std::optional<int64_t> n = checked_size(shape);
    if (!n || *n != a.size()) return shape_error(ShapeErrorKind::IncompatibleShape);
    if (!a.is_row_major()) return shape_error(ShapeErrorKind::IncompatibleLayout);
    return Array::copy_row_major(View{a.base(), Shape(shape), row_major_strides(shape)});
}

Result<NdArray> reshape_record(const NdArray& a, std::span<const int64_t> shape, bool carry_imag) {
    BR_ASSIGN(Array d, reshape_row_major(a.data, shape));
    if (!carry_imag || !a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, reshape_row_major(*a.imag, shape));
    return NdArray(std::move(d), std::move(i));
}

Result<Array> flat_copy(const View& v) {
    BR_ASSIGN(Array r, Array::copy_row_major(v));
    const int64_t n = r.size();
    r.set_layout(Shape{n}, Strides{1}, r.offset());
    return r;
}

Result<Array> permuted_copy(const Array& a, std::span<const size_t> order) {
    return Array::copy_of_view(permute(a.view(), order));
}

Result<NdArray> permuted_record(const NdArray& a, std::span<const size_t> order) {
    BR_ASSIGN(Array d, permuted_copy(a.data, order));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, permuted_copy(*a.imag, order));
    return NdArray(std::move(d), std::move(i));
}

}  // namespace brontel::manip
