// argmax, argmin (flat index of the whole array) and argmax_axis, argmin_axis.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/record/axis.h"
#include "core/record/smallvec.h"
#include "core/numerics/vector_level.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// The whole-array rule: the chosen element is the last one equal to the largest number
// (argmax) or the first one equal to the smallest (argmin); NaN is never chosen, and -0.0
// equals 0.0. An array of NaN only gives 0.

// The last j < n with p[j] == m; -1 when there is none (V = v4d or v4d_halves, see folds.h).
template <class V>
[[gnu::always_inline]] inline int64_t last_equal_body(const double* p, int64_t n, double m) {
    const V mv = vec::splat<V>(m);
    int64_t i = n;
    for (; i >= 8; i -= 8)
        if (vec::any_equal(vec::load<V>(p + i - 8), vec::load<V>(p + i - 4), mv)) break;
    while (i-- > 0)
        if (p[i] == m) return i;
    return -1;
}

// The chosen element of one run: its value and its index, or at = -1 when the run holds no number.
struct Pick {
    double value;
    int64_t at;
};

// One pass over p[0 .. n) by blocks: the extreme of each block (NaN never enters, as in max and
// min), and the block that holds the chosen element, which is then searched for it. A block
// whose extreme is the fold's start value (-inf for argmax) holds that value or no number at
// all; a run whose every block is such is searched whole.
template <bool Max, class V>
[[gnu::always_inline]] inline Pick run_pick(const double* p, int64_t n) {
    using F = std::conditional_t<Max, MaxFold, MinFold>;
    constexpr int64_t kBlock = 512;
    double best = F::identity;
    int64_t block = -1;
    for (int64_t b = 0; b < n; b += kBlock) {
        const double m = extreme_run_body<F, V>(p + b, n - b < kBlock ? n - b : kBlock, F::identity);
        // argmax: a later block with an equal largest number takes over; argmin: the first stays.
        if (Max ? m >= best && m != F::identity : m < best) {
            best = m;
            block = b;
        }
    }
    if (block < 0) {
        const int64_t at = Max ? last_equal_body<V>(p, n, best) : first_equal_body<V>(p, n, best);
        return {best, at < n ? at : -1};
    }
    const int64_t len = n - block < kBlock ? n - block : kBlock;
    const int64_t at = Max ? last_equal_body<V>(p + block, len, best) : first_equal_body<V>(p + block, len, best);
    return {best, block + at};
}

// Whether the number x replaces the candidate c (NaN while there is none): argmax takes an equal
// value too, so the last of equal maxima stays; argmin only a smaller one.
template <bool Max>
[[gnu::always_inline]] inline bool takes_over(double x, double c) {
    return Max ? !(c > x) : !(c <= x);
}

// The whole scan of one array, in logical row-major order: a row-major array as one run; any
// other layout line by line along the last axis, long contiguous lines as runs and the others
// one element at a time. `idx` holds ndim - 1 counters set to 0.
template <bool Max, class V>
[[gnu::always_inline]] inline uint64_t flat_index_body(const double* base, const int64_t* shape, const int64_t* strides,
                                                       size_t nd, int64_t size, bool row_major, int64_t* idx) {
    if (row_major || nd == 0) {
        const Pick r = run_pick<Max, V>(base, size);
        return r.at < 0 ? 0 : (uint64_t)r.at;
    }
    constexpr int64_t kShort = 32;
    const int64_t n = shape[nd - 1], s = strides[nd - 1];
    double c = std::numeric_limits<double>::quiet_NaN();
    uint64_t best = 0, i = 0;
    const double* p = base;
    for (;;) {
        if (s == 1 && n >= kShort) {
            const Pick r = run_pick<Max, V>(p, n);
            if (r.at >= 0 && takes_over<Max>(r.value, c)) {
                c = r.value;
                best = i + (uint64_t)r.at;
            }
        } else {
            for (int64_t k = 0; k < n; ++k) {
                const double x = p[k * s];
                if (x == x && takes_over<Max>(x, c)) {
                    c = x;
                    best = i + (uint64_t)k;
                }
            }
        }
        i += (uint64_t)n;
        if (!next_position(p, idx, shape, strides, nd - 1)) return best;
    }
}

template <bool Max>
Result<uint64_t> flat_index(const Array& d) {
    if (d.size() == 0) return value_error("Empty array");
    const size_t nd = d.ndim();
    SmallVec<int64_t, 8> idx(nd > 0 ? nd - 1 : 0, 0);
    return at_vector_level<&flat_index_body<Max, vec::v4d_halves>, &flat_index_body<Max, vec::v4d>>(
            d.base(), d.shape().data(), d.strides().data(), nd, d.size(), d.is_row_major(), idx.data());
}

// The index of the first largest (smallest) number of each of `lanes` consecutive lanes of len
// elements, into out: what FirstArgExtreme's strict scan from -inf (+inf) settles on, found from
// the lane's extreme.
template <bool Max, class V>
[[gnu::always_inline]] inline void first_indices_body(const double* v, int64_t lanes, int64_t len, double* out) {
    using F = std::conditional_t<Max, MaxFold, MinFold>;
    for (int64_t l = 0; l < lanes; ++l) out[l] = (double)first_extreme_index_body<F, V>(v + l * len, len);
}

// The same for lanes that lie contiguous in storage wherever they are (the axis has stride 1, as
// axis 0 of a column-major array): the other axes (`nd` of them, their lengths and strides) are
// walked in logical order, one lane per result element, with no row-major copy. `idx` holds nd
// counters set to 0.
template <bool Max, class V>
[[gnu::always_inline]] inline void stored_lanes_body(const double* p, const int64_t* shape, const int64_t* strides,
                                                     size_t nd, int64_t len, double* out, int64_t* idx) {
    using F = std::conditional_t<Max, MaxFold, MinFold>;
    int64_t o = 0;
    do out[o++] = (double)first_extreme_index_body<F, V>(p, len);
    while (next_position(p, idx, shape, strides, nd));
}

template <bool Max>
Result<NdArray> arg_along(const NdArray& x, std::optional<int32_t> axis) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(uint64_t i, flat_index<Max>(d));
        BR_ASSIGN(Array out, Array::scalar((double)i));
        return NdArray(std::move(out));
    }
    // A negative axis is refused: it does not count from the end here.
    const std::optional<size_t> from_start = axis_from_start(*axis, d.ndim());
    if (!from_start) return value_error("axis out of bounds");
    const size_t a = *from_start;
    // An empty axis has no position to give (NumPy refuses it too, whatever the other lengths).
    if (d.shape()[a] == 0)
        return value_error(Max ? "attempt to get argmax of an empty sequence" : "attempt to get argmin of an empty sequence");
    Shape shape = reduced_shape(d.shape(), a, false);
    if (shape.empty()) shape.push_back(1);
    BR_ASSIGN(Array out, Array::filled(shape, 0.0));
    const LaneGeometry g = lane_geometry(d.shape(), a);
    if (out.size() == 0) return NdArray(std::move(out));
    if (d.strides()[a] == 1 && !d.is_row_major()) {
        SmallVec<int64_t, 8> shp, st, idx(d.ndim() - 1, 0);
        for (size_t k = 0; k < d.ndim(); ++k)
            if (k != a) shp.push_back(d.shape()[k]), st.push_back(d.strides()[k]);
        at_vector_level<&stored_lanes_body<Max, vec::v4d_halves>, &stored_lanes_body<Max, vec::v4d>>(
                d.base(), shp.data(), st.data(), shp.size(), g.len, out.base(), idx.data());
        return NdArray(std::move(out));
    }
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    if (g.inner == 1) {
        at_vector_level<&first_indices_body<Max, vec::v4d_halves>, &first_indices_body<Max, vec::v4d>>(v.ptr, g.outer,
                                                                                                g.len, out.base());
    } else {
        BR_TRY(run_lanes(FirstArgExtreme<Max>{}, Lanes{v.ptr, g.outer, g.len, g.inner}, out.base(), Where::Caller));
    }
    return NdArray(std::move(out));
}

}  // namespace

Result<uint64_t> array_argmax(const NdArray& x) { return flat_index<true>(x.data); }
Result<uint64_t> array_argmin(const NdArray& x) { return flat_index<false>(x.data); }

Result<NdArray> argmax_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<true>(a, axis); }
Result<NdArray> argmin_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<false>(a, axis); }

}  // namespace brontel::stats
