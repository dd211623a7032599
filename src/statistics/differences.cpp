// gradient, diff, ediff1d and trapz: differences of neighbouring values and the trapezoidal sum.
#include <algorithm>

#include "core/numerics/vector_level.h"
#include "core/stop/stop.h"
#include "statistics/axis_plan.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// Halved central differences g[i] for 0 < i < n - 1: the difference first, then the product.
[[gnu::always_inline]] inline void central_halves_body(const double* v, int64_t n, double* g) {
    for (int64_t i = 1; i < n - 1; ++i) g[i] = (v[i + 1] - v[i - 1]) * 0.5;
}
void central_halves(const double* v, int64_t n, double* g) {
    return at_vector_level<&central_halves_body>(v, n, g);
}

// out[e] = src[e + step] - src[e] for e < m. With rows of `step` elements, row j of the result is
// row j + 1 minus row j. `out` may be `src`: every element is read before it is written.
[[gnu::always_inline]] inline void forward_differences_body(const double* src, int64_t m, int64_t step, double* out) {
    for (int64_t e = 0; e < m; ++e) out[e] = src[e + step] - src[e];
}

// The gradient of the element sequence of one part (at least two elements), as a 1-D array.
Result<Array> gradient_of(const Array& d) {
    const int64_t n = d.size();
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    BR_ASSIGN(Array out, Array::empty(Shape{n}));
    const double* p = v.ptr;
    double* g = out.base();
    g[0] = p[1] - p[0];
    // A long pass goes in pieces between which a signal may stop it (each element's bits are the
    // same however the pass is cut).
    constexpr int64_t kPiece = int64_t(1) << 20;
    if (n <= kPiece) {
        central_halves(p, n, g);
    } else {
        pool::StopScope scope;
        for (int64_t lo = 1; lo < n - 1; lo += kPiece) {
            if (lo > 1 && pool::stop_requested()) return ErrorValue::stopped();
            const int64_t hi = std::min(n - 1, lo + kPiece);
            central_halves(p + lo - 1, hi - lo + 2, g + lo - 1);  // g[lo .. hi)
        }
    }
    g[n - 1] = p[n - 1] - p[n - 2];
    return out;
}

}  // namespace

Result<NdArray> gradient(const NdArray& f) {
    const Array& d = f.data;
    if (d.ndim() == 0) {
        BR_ASSIGN(Array zero, Array::scalar(0.0));
        return NdArray(std::move(zero));
    }
    if (d.size() == 0) return value_error("Empty array");
    // One element has no difference to take (NumPy's error and text).
    if (d.size() == 1)
        return value_error("Shape of array too small to calculate a numerical gradient, at least (edge_order + 1) "
                           "elements are required.");
    BR_ASSIGN(Array re, gradient_of(d));
    if (!f.imag) return NdArray(std::move(re));
    BR_ASSIGN(Array im, gradient_of(*f.imag));
    return NdArray(std::move(re), std::move(im));
}

Result<NdArray> diff(const NdArray& a, int64_t n, std::optional<int64_t> axis) {
    const Array& d = a.data;
    const std::optional<size_t> ax = normalize_axis(axis.value_or(-1), d.ndim());
    if (!ax) return value_error("Axis out of bounds");
    if (n <= 0) {
        BR_ASSIGN(Array copy, Array::empty(d.shape()));
        d.copy_to_row_major(copy.base());
        return NdArray(std::move(copy));
    }
    // Each step shortens the axis by one and fails on an axis below 2, so the steps fail exactly
    // when n reaches the length: that is known before any step runs.
    const LaneGeometry g = lane_geometry(d.shape(), *ax);
    if (n >= g.len) return value_error("Cannot compute diff: axis has less than 2 elements");
    Shape shape = d.shape();
    shape[*ax] = g.len - n;
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));

    // Block o of the row-major values holds the len rows of `inner` elements of the lanes of o.
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const int64_t inner = g.inner, block = g.len * inner;
    double* o = out.base();
    // The loop of the level in force, picked once for every block and step.
    const auto forward_differences = pick_body<&forward_differences_body>();
    if (n == 1) {
        const int64_t m = (g.len - 1) * inner;
        for (int64_t b = 0; b < g.outer; ++b) forward_differences(v.ptr + b * block, m, inner, o + b * m);
        return NdArray(std::move(out));
    }
    // Several steps: the first into a working copy of the same layout, the others in place, each
    // one row shorter; then the rows left in each block are the result's.
    Storage work = Storage::allocate((size_t)d.size());
    if (!work.ptr()) return scratch_allocation_error((uint64_t)d.size());
    double* w = work.ptr();
    for (int64_t b = 0; b < g.outer; ++b) forward_differences(v.ptr + b * block, (g.len - 1) * inner, inner, w + b * block);
    for (int64_t s = 2; s <= n; ++s) {
        const int64_t m = (g.len - s) * inner;
        for (int64_t b = 0; b < g.outer; ++b) forward_differences(w + b * block, m, inner, w + b * block);
    }
    const int64_t kept = (g.len - n) * inner;
    for (int64_t b = 0; b < g.outer; ++b) std::copy(w + b * block, w + b * block + kept, o + b * kept);
    return NdArray(std::move(out));
}

Result<NdArray> ediff1d(const NdArray& ary, std::optional<std::vector<double>> to_end,
                        std::optional<std::vector<double>> to_begin) {
    const int64_t n = ary.data.size();
    const int64_t diffs = n >= 2 ? n - 1 : 0;
    const int64_t before = to_begin ? (int64_t)to_begin->size() : 0;
    const int64_t after = to_end ? (int64_t)to_end->size() : 0;
    BR_ASSIGN(Array out, Array::empty(Shape{before + diffs + after}));
    double* o = out.base();
    if (to_begin) std::copy(to_begin->begin(), to_begin->end(), o);
    if (diffs > 0) {
        BR_ASSIGN(RowMajorValues v, row_major_values(ary.data));
        at_vector_level<&forward_differences_body>(v.ptr, diffs, 1, o + before);
    }
    if (to_end) std::copy(to_end->begin(), to_end->end(), o + before + diffs);
    return NdArray(std::move(out));
}

Result<NdArray> trapz(const NdArray& y, Spacing spacing) {
    const double dx = spacing.dx;
    const int64_t n = y.data.size();
    double total = 0.0;
    if (n >= 2) {
        BR_ASSIGN(RowMajorValues v, row_major_values(y.data));
        const double* p = v.ptr;
        for (int64_t i = 0; i + 1 < n; ++i) total = total + ((p[i] + p[i + 1]) * 0.5) * dx;
    }
    BR_ASSIGN(Array out, Array::scalar(total));
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
