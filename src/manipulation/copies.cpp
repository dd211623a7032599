/*
 * Builds the copies behind the shape functions: reshapes that only relabel a row-major block, flat
 * copies in logical order, and permuted copies. Each reshape runs check_row_major_reshape before
 * allocating, so a wrong count or a non-row-major input fails with no array made; the result is
 * then allocated with Array::empty and filled by one memcpy of the block. reshape_record repeats
 * these steps for the imaginary part only when asked, and permuted_copy hands a permuted view to
 * Array::copy_of_view.
 */
#include "manipulation/copies.h"

#include <cstring>

#include "core/record/move.h"
#include "manipulation/views.h"

namespace brontel::manip {

namespace {

// The checks of the row-major reshape, in their order.
Status check_row_major_reshape(const Array& a, std::span<const int64_t> shape) {
    // checked_size gives nothing on overflow, so an overflowing product is refused as
    // IncompatibleShape, like a wrong count, and before the layout is looked at.
    std::optional<int64_t> n = checked_size(shape);
    if (!n || *n != a.size()) return shape_error(ShapeErrorKind::IncompatibleShape);
    if (!a.is_row_major()) return shape_error(ShapeErrorKind::IncompatibleLayout);
    return {};
}

// A row-major array holds its elements in one block from its first element.
void copy_block(const Array& from, Array& to) {
    // With no elements nothing is copied and neither base pointer is passed to memcpy.
    if (to.size()) std::memcpy(to.base(), from.base(), (size_t)to.size() * sizeof(double));
}

}  // namespace

Result<Array> reshape_row_major(const Array& a, std::span<const int64_t> shape) {
    BR_TRY(check_row_major_reshape(a, shape));
    BR_ASSIGN(Array r, Array::empty(shape));
    copy_block(a, r);
    return r;
}

// One function for both parts: results are built in place, not passed through more layers.
Result<NdArray> reshape_record(const NdArray& a, std::span<const int64_t> shape, bool carry_imag) {
    BR_TRY(check_row_major_reshape(a.data, shape));
    Result<NdArray> out = NdArray();
    BR_ASSIGN(out->data, Array::empty(shape));
    copy_block(a.data, out->data);
    if (carry_imag && a.imag) {
        BR_TRY(check_row_major_reshape(*a.imag, shape));
        BR_ASSIGN(out->imag, Array::empty(shape));
        copy_block(*a.imag, *out->imag);
    }
    return out;
}

Result<Array> flat_copy(const View& v) {
    BR_ASSIGN(Array r, Array::empty(Shape{v.size()}));
    if (r.size()) move_elements(v, r.base(), row_major_strides(v.shape));
    return r;
}

Result<Array> flat_copy(const Array& a) {
    // A strided input is walked element by element through the view; only a row-major one is
    // copied as one block.
    if (!a.is_row_major()) return flat_copy(a.view());
    BR_ASSIGN(Array r, Array::empty(Shape{a.size()}));
    if (r.size()) std::memcpy(r.base(), a.base(), (size_t)r.size() * sizeof(double));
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
