// diag, diagonal_ext, and the ndarray methods diagonal and trace (through diagonal_of_axes).
// Offsets are taken apart in unsigned arithmetic: |k| of INT64_MIN is 2^63, beyond every axis.
#include <algorithm>
#include <optional>

#include "core/record/axis.h"
#include "creation/filled.h"
#include "manipulation/manipulation.h"
#include "manipulation/slabs.h"
#include "statistics/axis_plan.h"

namespace brontel::manip {
namespace {

struct Offset {
    uint64_t magnitude;  // |k|
    uint64_t r0;         // first row: |k| below the main diagonal, else 0
    uint64_t c0;         // first column: k above it, else 0
};

Offset split_offset(int64_t k) {
    const uint64_t m = k < 0 ? 0 - (uint64_t)k : (uint64_t)k;
    return {m, k < 0 ? m : 0, k > 0 ? m : 0};
}

// The full length rule: min(d1 - r0, d2 - c0), 0 when the diagonal starts outside.
int64_t full_length(int64_t d1, int64_t d2, const Offset& k) {
    if (k.r0 >= (uint64_t)d1 || k.c0 >= (uint64_t)d2) return 0;
    return std::min(d1 - (int64_t)k.r0, d2 - (int64_t)k.c0);
}

}  // namespace

Result<NdArray> diag(const NdArray& v, int64_t k) {
    const Offset off = split_offset(k);
    const Array& x = v.data;
    if (x.ndim() == 2) {
        const int64_t len = full_length(x.shape()[0], x.shape()[1], off);
        BR_ASSIGN(Array out, Array::empty(Shape{len}));
        if (len == 0) return NdArray(std::move(out));
        const double* p = x.base() + (int64_t)off.r0 * x.strides()[0] + (int64_t)off.c0 * x.strides()[1];
        const int64_t step = x.strides()[0] + x.strides()[1];
        double* o = out.base();
        for (int64_t i = 0; i < len; ++i) o[i] = p[i * step];
        return NdArray(std::move(out));
    }
    // Any other rank: the flattened values on diagonal k of a zero (n + |k|)-square matrix.
    const int64_t n = x.size();
    if (off.magnitude > (uint64_t)(INT64_MAX - n)) {
        const uint64_t side = (uint64_t)n + off.magnitude;  // below 2^64: n < 2^63
        const uint64_t shape[2] = {side, side};
        return allocation_error(shape);
    }
    const int64_t m = n + (int64_t)off.magnitude;
    if (!mul_size(m, m)) return allocation_error(Shape{m, m});
    BR_ASSIGN(Array out, zeros_for_scatter(Shape{m, m}));
    if (n == 0) return NdArray(std::move(out));
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(x));
    double* o = out.base() + (int64_t)off.r0 * m + (int64_t)off.c0;
    for (int64_t i = 0; i < n; ++i) o[i * (m + 1)] = in.ptr[i];
    return NdArray(std::move(out));
}

Result<NdArray> diagonal_ext(const NdArray& a, int64_t offset, int64_t axis1, int64_t axis2) {
    const Array& x = a.data;
    const size_t nd = x.ndim();
    if (nd < 2) return value_error("diagonal_ext: requires at least 2D array");
    // An axis out of bounds is reported before two equal ones, as NumPy does.
    const std::optional<size_t> n1 = normalize_axis(axis1, nd), n2 = normalize_axis(axis2, nd);
    if (!n1 || !n2) return value_error("diagonal_ext: axis out of bounds");
    const size_t a1 = *n1, a2 = *n2;
    if (a1 == a2) return value_error("diagonal_ext: axis1 and axis2 cannot be equal");
    const Offset off = split_offset(offset);
    const int64_t len = full_length(x.shape()[a1], x.shape()[a2], off);
    // The other axes in their order, then the diagonal, read through the strides (any layout).
    View v;
    for (size_t k = 0; k < nd; ++k) {
        if (k == a1 || k == a2) continue;
        v.shape.push_back(x.shape()[k]);
        v.strides.push_back(x.strides()[k]);
    }
    v.shape.push_back(len);
    v.strides.push_back(x.strides()[a1] + x.strides()[a2]);
    if (View{nullptr, v.shape, v.strides}.size() == 0) {
        BR_ASSIGN(Array out, Array::empty(v.shape));
        return NdArray(std::move(out));
    }
    v.base = x.base() + (int64_t)off.r0 * x.strides()[a1] + (int64_t)off.c0 * x.strides()[a2];
    BR_ASSIGN(Array out, Array::copy_row_major(v));
    return NdArray(std::move(out));
}

Result<Array> diagonal_of_axes(const Array& x, int64_t offset, uint64_t axis1, uint64_t axis2) {
    const size_t nd = x.ndim();
    if (nd < 2) return value_error("diagonal requires at least 2-D array");
    if (axis1 >= nd) return value_error("axis1 out of bounds");
    if (axis2 >= nd) return value_error("axis2 out of bounds");
    const Offset off = split_offset(offset);
    // The whole diagonal, as diag and diagonal_ext take it (min(d1, d2) - |k| would drop its
    // end on a matrix that is not square); no elements, nothing to read.
    const int64_t len = x.size() == 0 ? 0 : full_length(x.shape()[axis1], x.shape()[axis2], off);
    BR_ASSIGN(Array out, Array::empty(Shape{len}));
    if (len == 0) return out;
    // Every other axis at index 0; one axis given twice takes r0 + i.
    const double* p = x.base() + (int64_t)off.r0 * x.strides()[axis1];
    int64_t step = x.strides()[axis1];
    if (axis1 != axis2) {
        p += (int64_t)off.c0 * x.strides()[axis2];
        step += x.strides()[axis2];
    }
    double* o = out.base();
    for (int64_t i = 0; i < len; ++i) o[i] = p[i * step];
    return out;
}

Result<NdArray> diagonal_method(const NdArray& a, int64_t offset, StartAxis<0> axis1, StartAxis<0> axis2) {
    BR_ASSIGN(Array d, diagonal_of_axes(a.data, offset, axis1, axis2));
    return NdArray(std::move(d));
}

Result<double> trace_method(const NdArray& a, int64_t offset, StartAxis<0> axis1, StartAxis<0> axis2) {
    BR_ASSIGN(Array d, diagonal_of_axes(a.data, offset, axis1, axis2));
    // One accumulator from -0.0, element by element: the empty trace is -0.0.
    double s = -0.0;
    const double* p = d.base();
    for (int64_t i = 0; i < d.size(); ++i) s += p[i];
    return s;
}

}  // namespace brontel::manip
