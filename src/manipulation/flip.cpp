// flip, roll and rot90: reversed, exchanged or cut views of the input, copied once into a
// row-major result; the imaginary part takes the same road.
#include "core/record/axis.h"
#include "core/record/move.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {
namespace {

template <class F>
Result<NdArray> each_part(const NdArray& a, F&& part) {
    BR_ASSIGN(Array d, part(a.data));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, part(*a.imag));
    return NdArray(std::move(d), std::move(i));
}

// Axis b rolled by s (0 < s < length): the last s slabs first, then the others.
Result<Array> rolled(const Array& x, size_t b, int64_t s) {
    BR_ASSIGN(Array out, Array::empty(x.shape()));
    if (out.size() == 0) return out;
    const int64_t n = x.shape()[b];
    const View v = x.view();
    const Strides& st = out.strides();
    move_elements(sub_range(v, b, n - s, s, 1), out.base(), st);
    move_elements(sub_range(v, b, 0, n - s, 1), out.base() + s * st[b], st);
    return out;
}

}  // namespace

Result<NdArray> flip_array(const NdArray& a, std::optional<int64_t> axis) {
    std::optional<size_t> b;
    if (axis) {
        b = normalize_axis(*axis, a.ndim());
        if (!b) return each_part(a, [](const Array& x) { return x.to_row_major(); });  // no such axis: unchanged
    }
    return each_part(a, [&](const Array& x) {
        // No element: nothing to reverse, and an axis of 2^62 must not move a pointer that far.
        if (x.size() == 0) return Array::empty(x.shape());
        View v = x.view();
        if (b) {
            v = reverse_axis(v, *b);
        } else {
            for (size_t k = 0; k < v.shape.size(); ++k) reverse_axis_in_place(v, k);
        }
        return Array::copy_row_major(v);
    });
}

Result<NdArray> roll(const NdArray& a, int64_t shift, std::optional<int64_t> axis) {
    if (a.ndim() == 0) return a.clone();
    const std::optional<size_t> b = normalize_axis(axis.value_or(0), a.ndim());
    if (!b) return value_error("axis out of bounds");
    const int64_t n = a.shape()[*b];
    if (n == 0) return each_part(a, [](const Array& x) { return Array::empty(x.shape()); });
    int64_t s = shift % n;  // n > 0: no INT64_MIN / -1
    if (s < 0) s += n;
    if (s == 0) return each_part(a, [](const Array& x) { return x.to_row_major(); });
    return each_part(a, [&](const Array& x) { return rolled(x, *b, s); });
}

Result<NdArray> rot90(const NdArray& a, int64_t k, StartAxis<0> ax1, StartAxis<0> ax2) {
    const uint64_t axis1 = ax1, axis2 = ax2;
    const unsigned q = (unsigned)((uint64_t)k & 3u);
    const size_t nd = a.ndim();
    if (nd < 2) return value_error("rot90 requires at least 2D array");
    if (axis1 >= nd || axis2 >= nd) return value_error("axis out of bounds");
    if (axis1 == axis2) return value_error("axes must be different");
    if (q == 0) return a.clone();  // keeps the storage order
    const size_t A = axis1, B = axis2;
    return each_part(a, [&](const Array& x) {
        if (x.size() == 0) {
            Shape shape = x.shape();
            if (q != 2) std::swap(shape[A], shape[B]);
            return Array::empty(shape);
        }
        View v = x.view();
        if (q == 1) v = reverse_axis(swap_axes(v, A, B), B);
        else if (q == 2) v = reverse_axis(reverse_axis(v, A), B);
        else v = reverse_axis(swap_axes(v, A, B), A);
        return Array::copy_row_major(v);
    });
}

}  // namespace brontel::manip
