// Folds in storage order: the eight-partial sum (rule S1), sums along an axis (rule S2), the
// extremum runs, and the slice fold out[p] = f(out[p], slice_j[p]) for j = 0 .. n-1 that S2's
// slice accumulation and the extremum folds along an axis share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"
#include "statistics/lane_runner.h"
#include "statistics/axis_plan.h"

namespace brontel::stats {

// Rule S1 over n consecutive elements in storage order: element p goes to partial p mod 8, the
// partials are combined as ((((0 + (s0 + s4)) + (s1 + s5)) + (s2 + s6)) + (s3 + s7)), then the
// last n mod 8 elements are added one at a time.
double sum_block(const double* p, int64_t n);
// The same order over the squares (x - m) * (x - m).
double squares_block(const double* p, int64_t n, double m);
// Its body, for loops compiled per vector level.
[[gnu::always_inline]] inline double squares_block_body(const double* __restrict p, int64_t n, double mean) {
    double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const int64_t m = n - n % 8;
    for (int64_t i = 0; i < m; i += 8)
        for (int k = 0; k < 8; ++k) {
            const double d = p[i + k] - mean;
            s[k] += d * d;
        }
    double t = 0.0;
    t += s[0] + s[4];
    t += s[1] + s[5];
    t += s[2] + s[6];
    t += s[3] + s[7];
    for (int64_t i = m; i < n; ++i) {
        const double d = p[i] - mean;
        t += d * d;
    }
    return t;
}


// Rule S1 over a view: one block of storage in storage order; otherwise row by row along the
// last axis, each row by S1 when its step is 1 and one element at a time from 0.0 otherwise, the
// row sums added one at a time to a total from 0.0.
double storage_order_sum(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides);

// The axis whose stride has the smallest magnitude, the highest-numbered on ties. Strides of
// length-1 axes count as the array holds them.
size_t smallest_stride_axis(std::span<const int64_t> strides);

// The vectors of the element loops. A loop compiled per level is written once over a vector type
// V and compiled with V = `v4d` (four doubles, one register) at avx2 and avx512, but with a
// narrower V at baseline: SSE2 registers hold two doubles, and GCC lowers a select or comparison
// of four-double vectors there one element at a time through memory. A loop whose result depends
// on which lane holds which element (the extremes, where only the order of equal values decides
// which zero comes out) takes `v4d_halves` at baseline, four doubles as two register pairs with
// the same lanes; one whose lanes are independent takes `v2d`. `at_vector_level<&body<Narrow>,
// &body<Wide>>` runs body<Narrow> at baseline and body<Wide> above it.
// The vector forms are always inlined into the per-level copies, so no vector crosses a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace vec {
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef int32_t v2si __attribute__((vector_size(8)));
typedef int32_t v4si __attribute__((vector_size(16)));

// Lanes 0 and 1 in `lo`, 2 and 3 in `hi`.
struct v4d_halves {
    v2d lo, hi;
    [[gnu::always_inline]] double operator[](int k) const { return k < 2 ? lo[k] : hi[k - 2]; }
};
[[gnu::always_inline]] inline v4d_halves operator+(v4d_halves a, v4d_halves b) { return {a.lo + b.lo, a.hi + b.hi}; }
[[gnu::always_inline]] inline v4d_halves operator*(v4d_halves a, v4d_halves b) { return {a.lo * b.lo, a.hi * b.hi}; }

// The doubles of a V.
template <class V>
inline constexpr int lanes = sizeof(V) / sizeof(double);

// The vector of 32-bit integers as wide as V in lanes.
template <class V>
using int32_of = std::conditional_t<lanes<V> == 2, v2si, v4si>;

template <class V = v4d>
[[gnu::always_inline]] inline V load(const double* p) {
    if constexpr (std::is_same_v<V, v4d_halves>) {
        return {load<v2d>(p), load<v2d>(p + 2)};
    } else {
        V v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
    if constexpr (std::is_same_v<V, v4d_halves>) {
        store(p, v.lo);
        store(p + 2, v.hi);
    } else {
        __builtin_memcpy(p, &v, sizeof v);
    }
}
// c in every lane.
template <class V>
[[gnu::always_inline]] inline V splat(double c) {
    if constexpr (std::is_same_v<V, double>) return c;
    else if constexpr (std::is_same_v<V, v2d>) return v2d{c, c};
    else if constexpr (std::is_same_v<V, v4d_halves>) return v4d_halves{v2d{c, c}, v2d{c, c}};
    else return v4d{c, c, c, c};
}
// Whether any lane of a or b equals m.
[[gnu::always_inline]] inline bool any_equal(v4d a, v4d b, v4d m) {
    const auto e = (a == m) | (b == m);
    return e[0] | e[1] | e[2] | e[3];
}
[[gnu::always_inline]] inline bool any_equal(v4d_halves a, v4d_halves b, v4d_halves m) {
    const auto e = (a.lo == m.lo) | (a.hi == m.hi) | (b.lo == m.lo) | (b.hi == m.hi);
    return e[0] | e[1];
}
}  // namespace vec

// Element rules of the slice fold, for doubles and for vectors of them. An element replaces an
// extreme only when strictly greater (less): NaN never does, and of equal values the one already
// there (the lowest index along the axis) stays. (`x > acc ? x : acc` is what maxpd computes.)
struct AddFold {
    static constexpr double identity = 0.0;
    template <class T>
    [[gnu::always_inline]] static T apply(T acc, T x) {
        return acc + x;
    }
};
struct MaxFold {
    static constexpr double identity = -std::numeric_limits<double>::infinity();
    template <class T>
    [[gnu::always_inline]] static T apply(T acc, T x) {
        return x > acc ? x : acc;
    }
    [[gnu::always_inline]] static vec::v4d_halves apply(vec::v4d_halves acc, vec::v4d_halves x) {
        return {apply(acc.lo, x.lo), apply(acc.hi, x.hi)};
    }
};
struct MinFold {
    static constexpr double identity = std::numeric_limits<double>::infinity();
    template <class T>
    [[gnu::always_inline]] static T apply(T acc, T x) {
        return x < acc ? x : acc;
    }
    [[gnu::always_inline]] static vec::v4d_halves apply(vec::v4d_halves acc, vec::v4d_halves x) {
        return {apply(acc.lo, x.lo), apply(acc.hi, x.hi)};
    }
};

// The extreme of n consecutive elements folded into `acc` by F (MaxFold or MinFold), through
// several accumulators of four lanes (V = v4d or v4d_halves). NaN never enters; which zero comes
// out of a tie of +0.0 and -0.0 is open.
template <class F, class V>
[[gnu::always_inline]] inline double extreme_run_body(const double* p, int64_t n, double acc) {
    V a0 = vec::splat<V>(acc), a1 = a0, a2 = a0, a3 = a0;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        a0 = F::apply(a0, vec::load<V>(p + i));
        a1 = F::apply(a1, vec::load<V>(p + i + 4));
        a2 = F::apply(a2, vec::load<V>(p + i + 8));
        a3 = F::apply(a3, vec::load<V>(p + i + 12));
    }
    a0 = F::apply(F::apply(a0, a1), F::apply(a2, a3));
    for (int k = 0; k < 4; ++k) acc = F::apply(acc, a0[k]);
    for (; i < n; ++i) acc = F::apply(acc, p[i]);
    return acc;
}
template <class F>
double extreme_run(const double* p, int64_t n, double acc) {
    return at_vector_level<&extreme_run_body<F, vec::v4d_halves>, &extreme_run_body<F, vec::v4d>>(p, n, acc);
}
// extreme_run<F> at the level in force, for a call that runs it over many lines or lanes.
template <class F>
auto pick_extreme_run() {
    return pick_body<&extreme_run_body<F, vec::v4d_halves>, &extreme_run_body<F, vec::v4d>>();
}

// The first j < n with p[j] == m; n when there is none (V = v4d or v4d_halves).
template <class V>
[[gnu::always_inline]] inline int64_t first_equal_body(const double* p, int64_t n, double m) {
    const V mv = vec::splat<V>(m);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (vec::any_equal(vec::load<V>(p + i), vec::load<V>(p + i + 4), mv)) break;
    for (; i < n; ++i)
        if (p[i] == m) return i;
    return n;
}
inline int64_t first_equal(const double* p, int64_t n, double m) {
    return at_vector_level<&first_equal_body<vec::v4d_halves>, &first_equal_body<vec::v4d>>(p, n, m);
}

// The index of the first element strictly beyond F::identity and not passed by a later one: the
// first occurrence of the largest (MaxFold) or smallest (MinFold) number, NaN never taken; 0 when
// no element passes the start value. One pass by blocks, then a search inside the block where
// the extreme was reached first.
template <class F, class V>
[[gnu::always_inline]] inline int64_t first_extreme_index_body(const double* p, int64_t n) {
    constexpr int64_t kBlock = 128;
    const V start = vec::splat<V>(F::identity);
    double best = F::identity;
    int64_t best_at = -1;
    for (int64_t b = 0; b < n; b += kBlock) {
        const double* q = p + b;
        const int64_t len = n - b < kBlock ? n - b : kBlock;
        V a0 = start, a1 = start;
        int64_t i = 0;
        for (; i + 8 <= len; i += 8) {
            a0 = F::apply(a0, vec::load<V>(q + i));
            a1 = F::apply(a1, vec::load<V>(q + i + 4));
        }
        a0 = F::apply(a0, a1);
        double m = F::apply(F::apply(a0[0], a0[1]), F::apply(a0[2], a0[3]));
        for (; i < len; ++i) m = F::apply(m, q[i]);
        if (F::apply(best, m) != best) {
            best = m;
            best_at = b;
        }
    }
    if (best_at < 0) return 0;
    return best_at + first_equal_body<V>(p + best_at, n - best_at, best);
}
#pragma GCC diagnostic pop

namespace detail {

Strides without_axis(std::span<const int64_t> v, size_t a);

// Axes of the reduced shape, in the order a walk takes them (slowest first).
using AxisOrder = SmallVec<size_t, 8>;
Strides permuted(std::span<const int64_t> v, const AxisOrder& order);
// The axes of x other than a in x's storage order: by stride magnitude, largest first, ties in
// axis order. None when they lie in row-major order already (axes of length 1 aside).
std::optional<AxisOrder> storage_order_without(const Array& x, size_t a);
// The number of positions of x without axis a.
int64_t reduced_size(const Array& x, size_t a);

// The positions of x without axis a, walked in lock step with a row-major output of that shape.
// Walked in row-major order, walk positions are result slots.
struct ReducedWalk {
    Shape shape;
    Strides in_strides;
    Strides out_strides;
    Walk<2> walk;

    ReducedWalk(const Array& x, size_t a, double* out, bool column_major)
        : shape(reduced_shape(x.shape(), a, false)),
          in_strides(without_axis(x.strides(), a)),
          out_strides(row_major_strides(shape)),
          walk(shape, {out_strides.data(), in_strides.data()}, {out, const_cast<double*>(x.base())}, column_major) {}
    // The same positions in the order `order` (see storage_order_without), written to a block
    // laid out row-major over the axes taken in that order.
    ReducedWalk(const Array& x, size_t a, double* out, const AxisOrder& order)
        : shape(permuted(reduced_shape(x.shape(), a, false), order)),
          in_strides(permuted(without_axis(x.strides(), a), order)),
          out_strides(row_major_strides(shape)),
          walk(shape, {out_strides.data(), in_strides.data()}, {out, const_cast<double*>(x.base())}, false) {}
};

// The positions of a block written in `order` (by the walk above) moved to `out`, row-major over
// the reduced shape: a transposition of the small result, so that the walk reads x's slices as
// the contiguous runs they are.
void order_to_slots(const Array& x, size_t a, const double* block, const AxisOrder& order, double* out);

// Whether the positions of x without axis a are best walked in column-major order.
bool reduced_leans_column(const Array& x, size_t a);

// body(lo, hi) over [0, total) walk positions, on the pool when `where` says so; `per_element`
// is the work of one position, which sizes the chunks.
template <class Body>
Status over_walk(int64_t total, int64_t per_element, Where where, Body&& body) {
    if (!lanes_pooled(where, total)) {
        body(int64_t{0}, total);
        return {};
    }
    const int64_t grain = std::max<int64_t>(64, 16384 / std::max<int64_t>(per_element, 1));
    return pool::parallel_for(total, grain, [&](int64_t lo, int64_t hi) { body(lo, hi); });
}

}  // namespace detail

// The slice fold prepared for one array and axis: run(lo, hi) sets the output positions [lo, hi)
// of the walk to F::identity folded with the slices in increasing index. With `slot_order` the
// walk is row-major, so positions are result slots; otherwise it follows the layout of x.
template <class F>
class SliceFold {
public:
    SliceFold(const Array& x, size_t a, double* out, bool slot_order)
        : rw_(x, a, out, !slot_order && detail::reduced_leans_column(x, a)),
          len_(x.shape()[a]),
          step_(x.strides()[a]) {}
    // Positions in `order`, into a block laid out in that order.
    SliceFold(const Array& x, size_t a, double* block, const detail::AxisOrder& order)
        : rw_(x, a, block, order), len_(x.shape()[a]), step_(x.strides()[a]) {}
    int64_t total() const { return rw_.walk.total(); }
    int64_t axis_len() const { return len_; }
    const Walk<2>& walk() const { return rw_.walk; }
    void run(int64_t lo, int64_t hi) const noexcept;

private:
    detail::ReducedWalk rw_;
    int64_t len_, step_;
};

// Rule S2 prepared for one array and axis: run(lo, hi) writes the sums of walk positions [lo, hi)
// (result slots with `slot_order`).
// Along the smallest-stride axis each sum is the S1 sum of its lane; along any other axis the
// slices are added one at a time, in increasing index, to zeros.
class AxisSums {
public:
    AxisSums(const Array& x, size_t a, double* out, bool slot_order);
    // Positions in `order`, into a block laid out in that order.
    AxisSums(const Array& x, size_t a, double* block, const detail::AxisOrder& order);
    // Whether each sum is the S1 sum of its lane (a is the smallest-stride axis).
    bool lane_wise() const { return lane_wise_; }
    const Walk<2>& walk() const { return fold_.walk(); }
    int64_t total() const { return fold_.total(); }
    void run(int64_t lo, int64_t hi) const noexcept;

private:
    SliceFold<AddFold> fold_;
    bool lane_wise_;
    int64_t len_, step_;
};

// Rule S2 over every slot of `out` (the reduced shape, row-major, at least one element).
Status axis_sums(const Array& x, size_t a, double* out, Where where);

// The slice fold over every position of `out` (row-major over the reduced shape, not empty).
// When x's other axes are not in row-major order, the fold follows x's storage order into a
// scratch block, moved to `out` at the end. MemoryError when that block cannot be made.
template <class F>
Status slice_fold(const Array& x, size_t a, double* out, Where where) {
    const auto order = detail::storage_order_without(x, a);
    if (!order) {
        SliceFold<F> f(x, a, out, true);
        return detail::over_walk(f.total(), f.axis_len(), where, [&](int64_t lo, int64_t hi) { f.run(lo, hi); });
    }
    const int64_t n = detail::reduced_size(x, a);
    Storage block = Storage::allocate((size_t)n);
    if (!block.ptr()) return scratch_allocation_error((uint64_t)n);
    SliceFold<F> f(x, a, block.ptr(), *order);
    BR_TRY(detail::over_walk(f.total(), f.axis_len(), where, [&](int64_t lo, int64_t hi) { f.run(lo, hi); }));
    detail::order_to_slots(x, a, block.ptr(), *order, out);
    return {};
}

// out[p] = lane(q) for every lane of x along axis a, q pointing at the lane's element of index 0
// (the lane's elements are q[j * stride(a)]); out is row-major over the reduced shape and holds
// at least one element. Reads x in place, whatever its strides.
template <class L>
Status map_lanes(const Array& x, size_t a, double* out, Where where, const L& lane) {
    detail::ReducedWalk rw(x, a, out, false);
    const Walk<2>& w = rw.walk;
    return detail::over_walk(w.total(), x.shape()[a], where, [&](int64_t lo, int64_t hi) {
        w.run(lo, hi, [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t n) {
            for (int64_t i = 0; i < n; ++i) p[0][i * s[0]] = lane(p[1] + i * s[1]);
        });
    });
}

}  // namespace brontel::stats
