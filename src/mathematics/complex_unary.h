// The complex lock-step map: the real and imaginary parts of one array walked together, one rule
// applied to each (re, im) pair. The result's parts are laid out in the order that the layout
// vote gives for the two input parts. Always on the calling thread; no threshold is read.
//
// A rule returns either a pair (real part, imaginary part) of a complex result, from
// `ComplexValue apply(double re, double im) const`, or one real value, from
// `double apply(double re, double im) const`.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/layout.h"
#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"
#include "mathematics/hypot_lanes.h"
#include "mathematics/unary.h"

namespace brontel::math {

struct ComplexValue {
    double re;
    double im;
};

// Memory order of a result computed from both parts of `x`.
inline bool parts_column_major(const NdArray& x) {
    GroupLayout g;
    g.add(x.data.shape(), x.data.strides());
    g.add(x.imag->shape(), x.imag->strides());
    return g.column_major();
}

// A rule with a block form, `block(re, im, out_re, out_im, n)` over contiguous parts of at most
// `kComplexBlock` elements, the same bits as `apply` element by element, takes the real functions
// of a whole block at once (the vector kernels of exp, sinh, log, ...) and the rest element by
// element; a strided run goes through blocks on the stack. A run shorter than 16 elements is taken
// element by element: the kernels' calls would cost more than they save.
inline constexpr int64_t kComplexBlock = 256;
template <class R>
concept WithBlock = requires(const R& r, const double* p, double* q) { r.block(p, p, q, q, int64_t{}); };

// `apply` element by element over a block: a rule's block form where it has no kernel.
template <class R>
void apply_each(const R& r, const double* a, const double* b, double* o, double* q, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const ComplexValue v = r.apply(a[i], b[i]);
        o[i] = v.re;
        q[i] = v.im;
    }
}

template <class R>
void block_run(const R& r, const double* a, int64_t sa, const double* b, int64_t sb, double* o, int64_t so, double* q,
               int64_t sq, int64_t n) {
    if (sa == 1 && sb == 1 && so == 1 && sq == 1) {
        for (int64_t lo = 0; lo < n; lo += kComplexBlock)
            r.block(a + lo, b + lo, o + lo, q + lo, std::min(kComplexBlock, n - lo));
        return;
    }
    double ta[kComplexBlock], tb[kComplexBlock], to[kComplexBlock], tq[kComplexBlock];
    for (int64_t lo = 0; lo < n; lo += kComplexBlock) {
        const int64_t m = std::min(kComplexBlock, n - lo);
        for (int64_t i = 0; i < m; ++i) {
            ta[i] = a[(lo + i) * sa];
            tb[i] = b[(lo + i) * sb];
        }
        r.block(ta, tb, to, tq, m);
        for (int64_t i = 0; i < m; ++i) {
            o[(lo + i) * so] = to[i];
            q[(lo + i) * sq] = tq[i];
        }
    }
}

// Complex result: NdArray with both parts. `x` must be complex.
template <class R>
Result<NdArray> complex_map(const NdArray& x, const R& r = R{}) {
    const Array& re = x.data;
    const Array& im = *x.imag;
    const bool col = parts_column_major(x);
    BR_ASSIGN(Array out_re, map_output(re.shape(), col));
    BR_ASSIGN(Array out_im, map_output(re.shape(), col));
    Walk<4> w(re.shape(), {re.strides().data(), im.strides().data(), out_re.strides().data(), out_im.strides().data()},
              {const_cast<double*>(re.base()), const_cast<double*>(im.base()), out_re.base(), out_im.base()}, col);
    w.run(0, w.total(), [&](const Walk<4>::Ptrs& p, const Walk<4>::Steps& s, int64_t n) {
        if constexpr (WithBlock<R>)
            if (n >= 16) return block_run(r, p[0], s[0], p[1], s[1], p[2], s[2], p[3], s[3], n);
        if (s[0] == 1 && s[1] == 1 && s[2] == 1 && s[3] == 1) {
            for (int64_t i = 0; i < n; ++i) {
                ComplexValue v = r.apply(p[0][i], p[1][i]);
                p[2][i] = v.re;
                p[3][i] = v.im;
            }
            return;
        }
        const double* a = p[0];
        const double* b = p[1];
        double* o = p[2];
        double* q = p[3];
        for (int64_t i = 0; i < n; ++i) {
            ComplexValue v = r.apply(a[i * s[0]], b[i * s[1]]);
            o[i * s[2]] = v.re;
            q[i * s[3]] = v.im;
        }
    });
    return NdArray(std::move(out_re), std::move(out_im));
}

// A rule with a fallback (`off_range(m)`, `fallback(re, im)`) computes every element by its plain
// formula first, in a vector loop, and then, block by block while the block is in the cache, gives
// the few elements whose plain value is off its range to the fallback.
template <class R>
concept WithFallback = requires(const R& r) {
    { r.off_range(0.0) } -> std::convertible_to<bool>;
    { r.fallback(0.0, 0.0) } -> std::convertible_to<double>;
};

// A rule with lanes runs W pairs at once: `R::lanes_unscaled<divide>(re, im, &range)` gives every
// lane while the ranges it reports, gathered over a block, pass `R::in_unscaled_range`, and
// `R::lanes(re, im)`, the same bits as `apply`, every lane (taken for a whole block where the range
// fails, which ordinary data never does). A NaN among the values (NaN times 0, as an infinity's)
// sends the block to the fallback's pass.
template <class R>
concept WithLanes = requires(typename Lanes<2>::V v, PartRange<typename Lanes<2>::V> range) {
    { R::lanes(v, v) } -> std::same_as<typename Lanes<2>::V>;
    { R::template lanes_unscaled<true>(v, v, &range) } -> std::same_as<typename Lanes<2>::V>;
    { R::in_unscaled_range(range) } -> std::same_as<bool>;
};

template <class R, int W>
[[gnu::always_inline]] inline void magnitude_run_body(const R& r, const double* __restrict a,
                                                      const double* __restrict b, double* __restrict o, int64_t n) {
    if constexpr (WithFallback<R>) {
        constexpr int64_t kBlock = 512;
        for (int64_t lo = 0; lo < n; lo += kBlock) {
            const int64_t end = lo + std::min(kBlock, n - lo);
            int64_t off = 0;  // (a count: a flag's or would keep the loop below from being a vector loop)
            int64_t i = lo;
            if constexpr (W > 1 && WithLanes<R>) {
                using V = typename Lanes<W>::V;
                V nan = {};
                PartRange<V> seen = {V{}, V{} + INFINITY};
                auto step = [&](auto divide, int64_t at) __attribute__((always_inline)) {
                    V re, im;
                    PartRange<V> range;
                    std::memcpy(&re, a + at, sizeof re);
                    std::memcpy(&im, b + at, sizeof im);
                    const V v = R::template lanes_unscaled<decltype(divide)::value>(re, im, &range);
                    std::memcpy(o + at, &v, sizeof v);
                    nan += v * 0.0;
                    seen.larger = range.larger > seen.larger ? range.larger : seen.larger;
                    seen.smaller = range.smaller < seen.smaller ? range.smaller : seen.smaller;
                };
                // At eight lanes every other vector leaves the division out (`lanes_unscaled<false>`):
                // the square roots and divisions of the others then share the divide unit with
                // the first's longer arithmetic, which alone would wait on it.
                if constexpr (W == 8)
                    for (; i + 2 * W <= end; i += 2 * W) {
                        step(std::true_type{}, i);
                        step(std::false_type{}, i + W);
                    }
                for (; i + W <= end; i += W) step(std::true_type{}, i);
                if (!R::in_unscaled_range(seen)) [[unlikely]]
                    for (int64_t j = lo; j + W <= end; j += W) {
                        V re, im;
                        std::memcpy(&re, a + j, sizeof re);
                        std::memcpy(&im, b + j, sizeof im);
                        const V v = R::lanes(re, im);
                        std::memcpy(o + j, &v, sizeof v);
                    }
                for (int l = 0; l < W; ++l) off += nan[l] != nan[l];
            }
            for (; i < end; ++i) {
                const double v = r.apply(a[i], b[i]);
                o[i] = v;
                off += r.off_range(v);
            }
            if (off != 0) [[unlikely]]
                for (i = lo; i < end; ++i)
                    if (r.off_range(o[i])) o[i] = r.fallback(a[i], b[i]);
        }
    } else {
        for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], b[i]);
    }
}
template <class R>
[[gnu::always_inline]] inline double magnitude_of(const R& r, double re, double im) {
    if constexpr (WithFallback<R>) {
        const double m = r.apply(re, im);
        return r.off_range(m) ? r.fallback(re, im) : m;
    } else {
        return r.apply(re, im);
    }
}
// The whole walk over (real parts, imaginary parts, result), its runs' loops inlined: compiled once
// per vector level (W doubles at once for a rule with lanes), so a call picks its level once, not
// once per run.
template <class R, int W>
[[gnu::always_inline]] inline void magnitude_walk_body(const R& r, const Walk<3>* w) {
    w->run_inline(0, w->total(),
                  [&](const Walk<3>::Ptrs& p, const Walk<3>::Steps& s, int64_t n) __attribute__((always_inline)) {
                      if (s[0] == 1 && s[1] == 1 && s[2] == 1) return magnitude_run_body<R, W>(r, p[0], p[1], p[2], n);
                      for (int64_t i = 0; i < n; ++i) p[2][i * s[2]] = magnitude_of(r, p[0][i * s[0]], p[1][i * s[1]]);
                  });
}

// Real result from both parts (the magnitudes). `x` must be complex.
template <class R>
Result<Array> complex_to_real_map(const NdArray& x, const R& r = R{}) {
    const Array& re = x.data;
    const Array& im = *x.imag;
    const bool col = parts_column_major(x);
    BR_ASSIGN(Array out, map_output(re.shape(), col));
    Walk<3> w(re.shape(), {re.strides().data(), im.strides().data(), out.strides().data()},
              {const_cast<double*>(re.base()), const_cast<double*>(im.base()), out.base()}, col);
    if constexpr (WithLanes<R>) {
        using Ref = std::reference_wrapper<const R>;
        static constexpr PerLevel<void (*)(Ref, const Walk<3>*)> kWalk =
                BR_PER_LEVEL((&at_level_baseline<&magnitude_walk_body<R, 2>, Ref, const Walk<3>*>),
                             (&at_level_avx2<&magnitude_walk_body<R, 4>, Ref, const Walk<3>*>),
                             (&at_level_avx512<&magnitude_walk_body<R, 8>, Ref, const Walk<3>*>));
        kWalk.pick()(std::cref(r), &w);
    } else {
        at_vector_level<&magnitude_walk_body<R, 1>>(std::cref(r), &w);
    }
    return out;
}

}  // namespace brontel::math
