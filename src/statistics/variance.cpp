// var and std: the mean first, then the squared deviations from it, over n - ddof.
#include <algorithm>
#include <cmath>

#include "core/numerics/vector_level.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// n - ddof as a double, or NaN when n is not greater than ddof (compared unsigned).
double denominator(uint64_t n, uint64_t ddof) { return n > ddof ? (double)(n - ddof) : kQuietNaN; }

// Whole array: the squares are summed by rule S1 in the order of the array of squares the input
// would give: the input's storage order when it is one block, row-major order otherwise.
Result<double> whole_variance(const Array& d, uint64_t ddof) {
    const int64_t n = d.size();
    const double mean = n == 0 ? 0.0 : storage_order_sum(d.base(), d.shape(), d.strides()) / (double)n;
    // A NaN mean is the result: the squares would mix its NaN with the data's own, and which of
    // two NaN an addition passes on is the compiled loop's choice, which differs by vector level.
    if (mean != mean) return mean;
    double s;
    if (d.is_one_block()) {
        s = squares_block(d.block_start(), n, mean);
    } else {
        BR_ASSIGN(RowMajorValues v, row_major_values(d));
        s = squares_block(v.ptr, n, mean);
    }
    return s / denominator((uint64_t)n, ddof);
}

// The variances of `count` positions, o[i * so] holding the sum of its lane (rule S2) on entry,
// lane i starting at in + i * si with element j at + j * step: the squared deviations from the
// lane's mean summed in the order rule S1 sums a block of them (element j to partial j mod 8, the
// partials combined, the last len mod 8 added one at a time), as the whole-array form sums them.
// Lanes that lie along memory are taken one by one, in storage order; otherwise a piece of lanes
// takes the slices in turn, the neighbouring lanes of a slice in one vector loop.
[[gnu::always_inline]] inline void squares_run_body(double* o, int64_t so, const double* in, int64_t si, int64_t len,
                                                    int64_t step, int64_t count, double n, double den, bool root) {
    if (step == 1 || step == -1) {
        for (int64_t i = 0; i < count; ++i) {
            const double* p = in + i * si;
            const double s = squares_block_body(step == 1 ? p : p - (len - 1), len, o[i * so] / n);
            const double v = s / den;
            o[i * so] = root ? std::sqrt(v) : v;
        }
        return;
    }
    constexpr int64_t kPiece = 128;
    double m[kPiece], acc[8][kPiece];
    const int64_t whole = len - len % 8;
    for (int64_t i0 = 0; i0 < count; i0 += kPiece) {
        const int64_t c = std::min(kPiece, count - i0);
        double* op = o + i0 * so;
        const double* ip = in + i0 * si;
        for (int64_t i = 0; i < c; ++i) m[i] = op[i * so] / n;
        // Slice j into partial k; `first`: the partial starts there (0.0 + d·d is d·d).
        auto add_slice = [&](int k, int64_t j, bool first) {
            const double* row = ip + j * step;
            double* a = acc[k];
            if (si == 1) {
                for (int64_t i = 0; i < c; ++i) {
                    const double d = row[i] - m[i];
                    a[i] = first ? d * d : a[i] + d * d;
                }
            } else {
                for (int64_t i = 0; i < c; ++i) {
                    const double d = row[i * si] - m[i];
                    a[i] = first ? d * d : a[i] + d * d;
                }
            }
        };
        if (whole != 0) {
            for (int k = 0; k < 8; ++k) add_slice(k, k, true);
            for (int64_t j = 8; j < whole; j += 8)
                for (int k = 0; k < 8; ++k) add_slice(k, j + k, false);
            // ((((0 + (s0 + s4)) + (s1 + s5)) + (s2 + s6)) + (s3 + s7)) into partial 0
            for (int64_t i = 0; i < c; ++i) {
                double t = 0.0;
                t += acc[0][i] + acc[4][i];
                t += acc[1][i] + acc[5][i];
                t += acc[2][i] + acc[6][i];
                t += acc[3][i] + acc[7][i];
                acc[0][i] = t;
            }
        } else {
            for (int64_t i = 0; i < c; ++i) acc[0][i] = 0.0;
        }
        for (int64_t j = whole; j < len; ++j) add_slice(0, j, false);
        for (int64_t i = 0; i < c; ++i) {
            const double v = acc[0][i] / den;
            op[i * so] = root ? std::sqrt(v) : v;
        }
    }
}

// Along axis a of an array that is not row-major: no row-major copy; the sums and the squares
// read the array where it lies, its positions in storage order (into a scratch block moved to the result at the end when that is
// not the result's order). Each piece of pooled work sums its
// positions and then folds their squares.
Status variance_in_place(const Array& d, size_t a, double* out, double den, bool root) {
    const int64_t len = d.shape()[a], step = d.strides()[a];
    const auto order = detail::storage_order_without(d, a);
    Storage block;
    if (order) {
        const int64_t n = detail::reduced_size(d, a);
        block = Storage::allocate((size_t)n);
        if (!block.ptr()) return scratch_allocation_error((uint64_t)n);
    }
    const AxisSums sums = order ? AxisSums(d, a, block.ptr(), *order) : AxisSums(d, a, out, true);
    const Walk<2>& w = sums.walk();
    BR_TRY(detail::over_walk(w.total(), len, Where::Pool, [&](int64_t lo, int64_t hi) {
        sums.run(lo, hi);
        w.run(lo, hi, [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t count) {
            at_vector_level<&squares_run_body>(p[0], s[0], static_cast<const double*>(p[1]), s[1], len, step, count,
                                               (double)len, den, root);
        });
    }));
    if (order) detail::order_to_slots(d, a, block.ptr(), *order, out);
    return {};
}

Result<NdArray> variance(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims, bool root) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(double v, whole_variance(d, ddof));
        BR_ASSIGN(Array out, Array::filled(whole_shape(d.ndim(), keepdims), root ? std::sqrt(v) : v));
        return NdArray(std::move(out));
    }
    auto a = normalize_axis(*axis, d.ndim());
    if (!a) return value_error("Invalid axis");
    const int64_t n = d.shape()[*a];
    if (n == 0) {
        // No element: the variance of nothing, NaN, as the whole-array form and NumPy give.
        BR_ASSIGN(Array out, Array::filled(reduced_shape(d.shape(), *a, keepdims), kQuietNaN));
        return NdArray(std::move(out));
    }
    BR_ASSIGN(Array out, Array::empty(reduced_shape(d.shape(), *a, keepdims)));
    if (out.size() == 0) return NdArray(std::move(out));
    const double den = denominator((uint64_t)n, ddof);
    if (!d.is_row_major()) {
        BR_TRY(variance_in_place(d, *a, out.base(), den, root));
        return NdArray(std::move(out));
    }
    // One job for the worker pool. Each chunk of lanes first puts its lanes' sums (rule S2) in the
    // output; each lane then reads its own sum back as its mean and writes its variance over it.
    double* o = out.base();
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const double* values = v.ptr;
    const AxisSums sums(d, *a, o, true);
    const LaneGeometry g = lane_geometry(d.shape(), *a);
    const auto squares = pick_body<&squares_run_body>();
    BR_TRY(pool::parallel_for(out.size(), lane_grain(n, g.inner), [&](int64_t lo, int64_t hi) {
        sums.run(lo, hi);
        if (g.inner == 1) {
            squares(o + lo, 1, values + lo * n, n, n, 1, hi - lo, (double)n, den, root);
            return;
        }
        // Lane l is (l / inner, l % inner): the lanes of one block of outer lie side by side.
        for (int64_t l = lo; l < hi;) {
            const int64_t k = l % g.inner, run = std::min(g.inner - k, hi - l);
            squares(o + l, 1, values + (l / g.inner) * n * g.inner + k, 1, n, g.inner, run, (double)n, den, root);
            l += run;
        }
    }));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> array_var(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    return variance(x, axis, ddof, keepdims, false);
}

Result<NdArray> array_std(const NdArray& x, std::optional<int64_t> axis, uint64_t ddof, bool keepdims) {
    return variance(x, axis, ddof, keepdims, true);
}

}  // namespace brontel::stats
