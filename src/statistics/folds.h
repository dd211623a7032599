// Folds in storage order: the eight-partial sum (rule S1), sums along an axis (rule S2), and the
// slice fold out[p] = f(out[p], slice_j[p]) for j = 0 .. n-1 that S2's slice accumulation and the
// extremum folds along an axis share.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/error.h"
#include "core/walk.h"
#include "statistics/lanes.h"
#include "statistics/plan.h"

namespace brontel::stats {

// Rule S1 over n consecutive elements in storage order: element p goes to partial p mod 8, the
// partials are combined as ((((0 + (s0 + s4)) + (s1 + s5)) + (s2 + s6)) + (s3 + s7)), then the
// last n mod 8 elements are added one at a time.
double sum_block(const double* p, int64_t n);
// The same order over the squares (x - m) * (x - m).
double squares_block(const double* p, int64_t n, double m);

// Rule S1 over a view: one block of storage in storage order; otherwise row by row along the
// last axis, each row by S1 when its step is 1 and one element at a time from 0.0 otherwise, the
// row sums added one at a time to a total from 0.0.
double storage_order_sum(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides);

// The axis whose stride has the smallest magnitude, the highest-numbered on ties. Strides of
// length-1 axes count as the array holds them.
size_t smallest_stride_axis(std::span<const int64_t> strides);

// Rule S2: the sums along axis `a` of `x` into out (the reduced shape, row-major). Along the
// smallest-stride axis each sum is the S1 sum of its lane; along any other axis the slices are
// added one at a time, in increasing index, to zeros. `out` must hold at least one element.
Status axis_sums(const Array& x, size_t a, double* out, Where where);

// Element rules of the slice fold.
struct AddFold {
    static double apply(double acc, double x) { return acc + x; }
};
// An element replaces the output only when strictly greater (less): NaN never does, and of equal
// values the one already there (the lowest index along the axis) stays.
struct MaxFold {
    static double apply(double acc, double x) { return x > acc ? x : acc; }
};
struct MinFold {
    static double apply(double acc, double x) { return x < acc ? x : acc; }
};

// out[p] = F::apply(out[p], slice_j[p]) for j = 0 .. len(a) - 1, slice_j being x at index j of
// axis a; out is row-major over the reduced shape, already filled by the caller and not empty.
template <class F>
Status slice_fold(const Array& x, size_t a, double* out, Where where);

namespace detail {

Strides without_axis(std::span<const int64_t> v, size_t a);

// The positions of x without axis a, walked in lock step with a row-major output of that shape.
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
};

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
