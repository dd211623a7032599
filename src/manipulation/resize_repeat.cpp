// resize_rs, the ndarray methods resize (in place) and repeat.
#include <algorithm>

#include "creation/filled.h"
#include "manipulation/manipulation.h"
#include "manipulation/slabs.h"
#include "statistics/axis_plan.h"

namespace brontel::manip {
namespace {

// The cyclic fill: element i of the new row-major array is source element i mod n (logical order).
Result<Array> cyclic_resize(const Array& src, std::span<const int64_t> shape) {
    const std::optional<int64_t> c = checked_size(shape);
    if (!c) return allocation_error(shape);
    const int64_t n = src.size();
    if (n == 0 && *c > 0) return shape_error(ShapeErrorKind::IncompatibleShape);
    BR_ASSIGN(Array out, Array::empty(shape));
    if (*c == 0) return out;
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(src));
    cyclic_fill(out.base(), *c, in.ptr, n);
    return out;
}

// Every element written `r` times in a row. Short counts get loops of fixed length.
template <int R>
void repeat_fixed(const double* in, int64_t n, double* out) {
    for (int64_t i = 0; i < n; ++i)
        for (int j = 0; j < R; ++j) out[i * R + j] = in[i];
}

void repeat_each(const double* in, int64_t n, int64_t r, double* out) {
    switch (r) {
        case 1: std::copy_n(in, n, out); return;
        case 2: repeat_fixed<2>(in, n, out); return;
        case 3: repeat_fixed<3>(in, n, out); return;
        case 4: repeat_fixed<4>(in, n, out); return;
        default:
            for (int64_t i = 0; i < n; ++i) out = std::fill_n(out, r, in[i]);
    }
}

}  // namespace

Result<NdArray> resize_rs(const NdArray& a, SizeList new_shape) {
    Shape shape;
    for (uint64_t d : new_shape) {
        if (d > (uint64_t)INT64_MAX) return allocation_error(new_shape);
        shape.push_back((int64_t)d);
    }
    BR_ASSIGN(Array d, cyclic_resize(a.data, shape));
    return NdArray(std::move(d));
}

Result<None_t> resize_in_place(PyObject* self, PyObject* new_shape) {
    BR_ASSIGN(ExclusiveBorrow held, ExclusiveBorrow::take(self));
    BR_ASSIGN(Shape shape, extract_shape(new_shape));
    BR_TRY(check_resizable(self));
    NdArray& a = ndarray_of(self);
    BR_ASSIGN(Array d, cyclic_resize(a.data, shape));
    // The imaginary part takes the same fill: keeping the old one would break the record, and
    // dropping it would change the dtype without a word.
    std::optional<Array> im;
    if (a.imag) {
        BR_ASSIGN(im, cyclic_resize(*a.imag, shape));
    }
    a.data = std::move(d);
    a.imag = std::move(im);
    return None;
}

Result<NdArray> repeat_array(const NdArray& a, uint64_t repeats, std::optional<int64_t> axis) {
    const Array& x = a.data;
    if (!axis) {
        const int64_t n = x.size();
        const std::optional<int64_t> total =
            n == 0 ? std::optional<int64_t>(0) : repeats > (uint64_t)INT64_MAX ? std::nullopt : mul_size(n, (int64_t)repeats);
        if (!total) return vector_allocation_error((unsigned __int128)n * repeats);
        BR_ASSIGN(Array out, Array::empty(Shape{*total}));
        if (*total == 0) return NdArray(std::move(out));
        BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(x));
        repeat_each(in.ptr, n, (int64_t)repeats, out.base());
        return NdArray(std::move(out));
    }
    const std::optional<size_t> b = normalize_axis(*axis, x.ndim());
    if (!b) return value_error("axis out of bounds");
    const LaneGeometry g = lane_geometry(x.shape(), *b);
    Shape shape = x.shape();
    const std::optional<int64_t> len = repeats > (uint64_t)INT64_MAX ? (g.len == 0 ? std::optional<int64_t>(0) : std::nullopt)
                                                                     : mul_size(g.len, (int64_t)repeats);
    if (!len) {
        std::vector<uint64_t> s(shape.begin(), shape.end());
        const unsigned __int128 wanted = (unsigned __int128)g.len * repeats;
        s[*b] = wanted > UINT64_MAX ? UINT64_MAX : (uint64_t)wanted;  // beyond the signed range either way
        return allocation_error(s);
    }
    shape[*b] = *len;
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));
    // The block of L slabs of each outer index, written `repeats` times.
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(x));
    const SlabRun plan[] = {{0, g.len, (int64_t)repeats}};
    remap_slabs(out.base(), g.outer, g.inner, plan, {in.ptr, g.len * g.inner});
    return NdArray(std::move(out));
}

}  // namespace brontel::manip
