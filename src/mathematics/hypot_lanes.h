// The C library's hypot, bit for bit, as one body over a lane type: a double (the scalar road) or
// a vector of 2, 4 or 8 doubles (GCC's vector extension; the vector loop of each level, which the
// compiler would not make itself from the scalar code: a select between two computed values is a
// branch to it, and a branch over an operation that may raise a floating-point flag stays one).
//
// The library's steps, observed by testing: the larger part ax and the smaller ay are scaled by
// 2^-600 where ax is beyond 2^511 and by 2^600 where ay is below 2^-459 (exactly, and the result
// scaled back, so that a subnormal result is rounded twice, as the library's is; at any bound on ay
// from 2^-500 to 2^-450 no operation leaves the normal range, so the library's own bound there
// cannot be told apart); their rounded root of the sum of squares is corrected by its residual
// (Borges' algorithm, without a fused multiply-add), or the sum ax + ay is taken where ay * 2^54
// is at most ax. A part that is infinite or NaN gives NaN here: the caller asks the library for
// those (hypot(inf, NaN) is inf, and a NaN keeps its payload).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "mathematics/lane_types.h"

namespace brontel::math {

namespace lanes_detail {

// `k` in every lane.
template <class T>
[[gnu::always_inline]] inline T splat(double k) {
    if constexpr (std::is_same_v<T, double>) return k;
    else return T{} + k;
}

template <class T>
[[gnu::always_inline]] inline T lane_fabs(T v) {
    if constexpr (std::is_same_v<T, double>) {
        return std::fabs(v);
    } else {
        using M = decltype(v < v);
        return (T)((M)v & 0x7FFFFFFFFFFFFFFFll);
    }
}

// Lane by lane: the compiler makes it one vector square root.
template <class T>
[[gnu::always_inline]] inline T lane_sqrt(T v) {
    if constexpr (std::is_same_v<T, double>) {
        return std::sqrt(v);
    } else {
        T r;
        for (int l = 0; l < int(sizeof(T) / sizeof(double)); ++l) r[l] = __builtin_sqrt(v[l]);
        return r;
    }
}

}  // namespace lanes_detail

// The library's value: h less the quotient c / 2h, rounded, scaled back; the sum where ay * 2^54
// is at most ax. `Scaled` false leaves out the scaling, which changes no bit where no part is
// beyond 2^511 and none below 2^-459: `range` then receives, for each lane where the sum does not
// decide, its larger and its smaller part (0 and inf elsewhere), for the caller to see whether
// any lane needs the scaling. `Divide` false (vectors only) leaves out the division too: q, c
// times an approximation r of 1 / 2h (three of Newton's steps from a guess made of the bits, within
// 2^-34 of it), is within 2^-84 h of the rounded quotient (|c / 2h| is a few units in the last
// place of h at most), so where h - (q + e) and h - (q - e) round alike, for e = 2^-78 h, h less
// the rounded quotient, between the two, rounds alike too. A lane where they do not (about one in
// ten million) reports a smaller part of 0, as if it needed the scaling, and is taken again.
template <class T>
struct PartRange {
    T larger, smaller;
};

template <bool Scaled, class T, bool Divide = true>
[[gnu::always_inline]] inline T hypot_steps(T re, T im, PartRange<T>* range) {
    using lanes_detail::splat;
    const T x = lanes_detail::lane_fabs(re), y = lanes_detail::lane_fabs(im);
    const auto swap = x < y;
    const T ax = swap ? y : x, ay = swap ? x : y;
    T u = ax, v = ay, up = splat<T>(1.0);
    if constexpr (Scaled) {
        const auto large = ax > 0x1p511, tiny = ay < 0x1p-459;
        const T down = large ? splat<T>(0x1p-600) : tiny ? splat<T>(0x1p600) : splat<T>(1.0);
        up = large ? splat<T>(0x1p600) : tiny ? splat<T>(0x1p-600) : splat<T>(1.0);
        u = ax * down;
        v = ay * down;
    }
    const T h = lanes_detail::lane_sqrt(u * u + v * v);
    // Both corrections, then a select: which one applies is a coin toss on ordinary data.
    const T dv = h - v, du = h - u;
    const T near = u * (2.0 * dv - u) + (dv - 2.0 * (u - v)) * dv;
    const T far = 2.0 * du * (u - 2.0 * v) + ((4.0 * du - v) * v + du * du);
    const T c = h <= 2.0 * v ? near : far;
    T k, smaller = ay;
    if constexpr (Divide) {
        k = h - c / (2.0 * h);
    } else {
        using U = typename Lanes<int(sizeof(T) / sizeof(double))>::U;
        const T d = 2.0 * h;
        T r = (T)((U{} + 0x7FDE6238502484BAull) - (U)d);  // within 2^-4 of 1 / d
        r = r * (2.0 - d * r);
        r = r * (2.0 - d * r);
        r = r * (2.0 - d * r);
        const T q = c * r;
        const T e = h * 0x1p-78;
        k = h - (q + e);
        smaller = k == h - (q - e) ? ay : splat<T>(0.0);
    }
    if constexpr (Scaled) k = k * up;
    const T wide = ay * 0x1p54;
    // (Selects on single comparisons: a logical operation between two vectors of truth values the
    // compiler builds one lane at a time.)
    if constexpr (!Scaled) *range = {wide <= ax ? splat<T>(0.0) : ax, wide <= ax ? splat<T>(INFINITY) : smaller};
    return wide <= ax ? ax + ay : k;
}

template <class T>
[[gnu::always_inline]] inline T hypot_lanes(T re, T im) {
    return hypot_steps<true>(re, im, static_cast<PartRange<T>*>(nullptr));
}

template <bool Divide, class T>
[[gnu::always_inline]] inline T hypot_lanes_unscaled(T re, T im, PartRange<T>* range) {
    return hypot_steps<false, T, Divide>(re, im, range);
}

// Whether the parts that `hypot_lanes_unscaled` reported (the largest larger part and the least
// smaller one of a block, lane by lane) keep every lane in the range where it gives the bits.
template <class T>
[[gnu::always_inline]] inline bool unscaled_range(const PartRange<T>& r) {
    bool in = true;
    for (int l = 0; l < int(sizeof(T) / sizeof(double)); ++l) in &= r.larger[l] <= 0x1p511 && r.smaller[l] >= 0x1p-459;
    return in;
}

}  // namespace brontel::math
