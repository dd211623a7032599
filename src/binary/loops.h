// Inner runs of the two-operand element rules, always inlined into the driver's bodies, which are
// compiled once per vector level and run at `vector_level()`.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "core/walk/serial_runs.h"
#include "core/numerics/streamed_store.h"
#include "core/numerics/vector_level.h"

namespace brontel::binary {

// A rule with a cheaper form on a common range of its operands: `small_first(x)` and
// `small_second(y)` tell whether an element of the first or the second operand lies in it, and
// `apply_small(x, y)` gives apply(x, y) for two such elements (and some value, without undefined
// behaviour, for any others). The contiguous loops run the cheaper form over a block while
// testing its elements, and run the block again with `apply` when one of them fails; both forms
// give the same values, so the blocking shows in time only.
template <class R>
concept SmallForm = requires(const R& r, double x) {
    { r.small_first(x) } -> std::convertible_to<bool>;
    { r.small_second(x) } -> std::convertible_to<bool>;
    { r.apply_small(x, x) } -> std::convertible_to<double>;
};
inline constexpr int64_t kSmallBlock = 256;

// A rule with a kernel of its own for contiguous runs (or nullptr where it has none here):
// `pair_loop(a, sa, b, sb, out, n)` with sa and sb each 0 (one number) or 1, the same values as
// `apply`.
template <class R>
concept PairKernel = requires(const R& r) { r.pair_loop(nullptr, 0, nullptr, 0, nullptr, 0); };

template <class R>
[[gnu::always_inline]] inline void vv_body(const R& r, const double* __restrict a, const double* __restrict b,
                                           double* __restrict o, int64_t n) {
    if constexpr (PairKernel<R>)
        if (r.pair_loop != nullptr && n >= 8) return r.pair_loop(a, 1, b, 1, o, n);
    if constexpr (SmallForm<R>) {
        for (int64_t lo = 0; lo < n; lo += kSmallBlock) {
            const int64_t m = std::min(kSmallBlock, n - lo);
            const double *pa = a + lo, *pb = b + lo;
            double* po = o + lo;
            int64_t other = 0;
            for (int64_t i = 0; i < m; ++i) {
                other |= !r.small_first(pa[i]) | !r.small_second(pb[i]);
                po[i] = r.apply_small(pa[i], pb[i]);
            }
            if (other)
                for (int64_t i = 0; i < m; ++i) po[i] = r.apply(pa[i], pb[i]);
        }
    } else {
        for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], b[i]);
    }
}

// A number s against a contiguous operand v: s is the rule's first operand when kScalarFirst,
// its second otherwise.
template <bool kScalarFirst, class R>
[[gnu::always_inline]] inline void scalar_body(const R& r, double s, const double* __restrict v,
                                               double* __restrict o, int64_t n) {
    auto apply = [&r, s](double x) { return kScalarFirst ? r.apply(s, x) : r.apply(x, s); };
    if constexpr (PairKernel<R>)
        if (r.pair_loop != nullptr && n >= 8)
            return kScalarFirst ? r.pair_loop(&s, 0, v, 1, o, n) : r.pair_loop(v, 1, &s, 0, o, n);
    if constexpr (SmallForm<R>) {
        auto apply_small = [&r, s](double x) { return kScalarFirst ? r.apply_small(s, x) : r.apply_small(x, s); };
        const bool s_small = kScalarFirst ? r.small_first(s) : r.small_second(s);
        for (int64_t lo = 0; lo < n; lo += kSmallBlock) {
            const int64_t m = std::min(kSmallBlock, n - lo);
            const double* pv = v + lo;
            double* po = o + lo;
            int64_t other = !s_small;
            if (s_small)
                for (int64_t i = 0; i < m; ++i) {
                    other |= !(kScalarFirst ? r.small_second(pv[i]) : r.small_first(pv[i]));
                    po[i] = apply_small(pv[i]);
                }
            if (other)
                for (int64_t i = 0; i < m; ++i) po[i] = apply(pv[i]);
        }
    } else {
        for (int64_t i = 0; i < n; ++i) o[i] = apply(v[i]);
    }
}

// One operand contiguous, the other strided (a transposed operand, for instance).
template <class R>
[[gnu::always_inline]] inline void vg_body(const R& r, const double* __restrict a, const double* __restrict b,
                                           int64_t sb, double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], b[i * sb]);
}

template <class R>
[[gnu::always_inline]] inline void gv_body(const R& r, const double* __restrict a, int64_t sa,
                                           const double* __restrict b, double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i * sa], b[i]);
}

template <class R>
[[gnu::always_inline]] inline void strided_body(const R& r, const double* a, int64_t sa, const double* b, int64_t sb,
                                                double* o, int64_t so, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i * so] = r.apply(a[i * sa], b[i * sb]);
}

// The forms of a walk's runs, by the steps of (a, b, out) along them; a walk's runs all have the
// steps of its innermost axis, so one form serves a whole call.
enum class Line { vv, scalar_first, scalar_second, vg, gv, strided };
inline Line line_form(int64_t sa, int64_t sb, int64_t so) {
    if (so == 1) {
        if (sa == 1 && sb == 1) return Line::vv;
        if (sa == 0 && sb == 1) return Line::scalar_first;
        if (sa == 1 && sb == 0) return Line::scalar_second;
        if (sa == 1) return Line::vg;
        if (sb == 1) return Line::gv;
    }
    return Line::strided;
}

// One run of form K, inlined into the walk that calls it.
template <Line K, class R>
[[gnu::always_inline]] inline void line_body(const R& r, const double* a, int64_t sa, const double* b, int64_t sb,
                                             double* o, int64_t so, int64_t n) {
    if constexpr (K == Line::vv) vv_body(r, a, b, o, n);
    else if constexpr (K == Line::scalar_first) scalar_body<true>(r, *a, b, o, n);
    else if constexpr (K == Line::scalar_second) scalar_body<false>(r, *b, a, o, n);
    else if constexpr (K == Line::vg) vg_body(r, a, b, sb, o, n);
    else if constexpr (K == Line::gv) gv_body(r, a, sa, b, o, n);
    else strided_body(r, a, sa, b, sb, o, so, n);
}

// A serial pass of two contiguous operands, at the level.
template <class R>
[[gnu::always_inline]] inline void flat_vv_body(const R& r, const double* a, const double* b, double* o, int64_t n,
                                                bool backward) {
    turned_runs(n, backward, [&](int64_t lo, int64_t hi) __attribute__((always_inline)) {
        vv_body(r, a + lo, b + lo, o + lo, hi - lo);
    });
}

template <bool kScalarFirst, class R>
[[gnu::always_inline]] inline void flat_scalar_body(const R& r, double s, const double* v, double* o, int64_t n,
                                                    bool backward) {
    turned_runs(n, backward, [&](int64_t lo, int64_t hi) __attribute__((always_inline)) {
        scalar_body<kScalarFirst>(r, s, v + lo, o + lo, hi - lo);
    });
}

template <class R>
void run_vv(const R& r, const double* a, const double* b, double* o, int64_t n) {
    at_vector_level<&vv_body<R>>(r, a, b, o, n);
}

// The same for a part of a result too large for the caches (kStreamedElems): tiles computed into
// a buffer that stays in the first-level cache, then streamed out, so the result's lines are never
// read; the same rule on the same elements, so the same values.
inline constexpr int64_t kStreamTile = 512;
template <class R>
[[gnu::always_inline]] inline void vv_streamed_body(const R& r, const double* a, const double* b, double* o,
                                                    int64_t n) {
    alignas(64) double tile[kStreamTile];
    int64_t i = to_line_start(o, n);
    vv_body(r, a, b, o, i);
    while (n - i >= 8) {
        const int64_t m = std::min<int64_t>(kStreamTile, (n - i) & ~int64_t(7));
        vv_body(r, a + i, b + i, tile, m);
        stream_doubles(o + i, tile, m);
        i += m;
    }
    vv_body(r, a + i, b + i, o + i, n - i);
    stream_fence();
}

template <class R>
void run_vv_streamed(const R& r, const double* a, const double* b, double* o, int64_t n) {
    at_vector_level<&vv_streamed_body<R>>(r, a, b, o, n);
}

}  // namespace brontel::binary
