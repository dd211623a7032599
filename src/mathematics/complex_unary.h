// The complex lock-step map: the real and imaginary parts of one array walked together, one rule
// applied to each (re, im) pair. The result's parts are laid out in the order that the layout
// vote gives for the two input parts. Always on the calling thread; no threshold is read.
//
// A rule returns either a pair (real part, imaginary part) of a complex result, from
// `ComplexValue apply(double re, double im) const`, or one real value, from
// `double apply(double re, double im) const`.
#pragma once

#include <cstdint>
#include <functional>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/layout.h"
#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"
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

template <class R>
[[gnu::always_inline]] inline void magnitude_run_body(const R& r, const double* __restrict a,
                                                      const double* __restrict b, double* __restrict o, int64_t n) {
    if constexpr (WithFallback<R>) {
        constexpr int64_t kBlock = 512;
        for (int64_t lo = 0; lo < n; lo += kBlock) {
            const int64_t m = std::min(kBlock, n - lo);
            int64_t off = 0;
            for (int64_t i = lo; i < lo + m; ++i) {
                const double v = r.apply(a[i], b[i]);
                o[i] = v;
                off += r.off_range(v);
            }
            if (off != 0) [[unlikely]]
                for (int64_t i = lo; i < lo + m; ++i)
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
// per vector level, so a call picks its level once, not once per run.
template <class R>
[[gnu::always_inline]] inline void magnitude_walk_body(const R& r, const Walk<3>* w) {
    w->run_inline(0, w->total(),
                  [&](const Walk<3>::Ptrs& p, const Walk<3>::Steps& s, int64_t n) __attribute__((always_inline)) {
                      if (s[0] == 1 && s[1] == 1 && s[2] == 1) return magnitude_run_body(r, p[0], p[1], p[2], n);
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
    at_vector_level<&magnitude_walk_body<R>>(std::cref(r), &w);
    return out;
}

}  // namespace brontel::math
