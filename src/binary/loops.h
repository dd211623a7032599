// Inner runs of the two-operand element rules; the contiguous forms are vectorised clones.
#pragma once

#include <cstdint>

#include "core/vector_clones.h"

namespace brontel::binary {

template <class R>
BR_VECTOR_CLONES void run_vv(const R& r, const double* __restrict a, const double* __restrict b,
                             double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], b[i]);
}

template <class R>
BR_VECTOR_CLONES void run_sv(const R& r, double s, const double* __restrict b, double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(s, b[i]);
}

template <class R>
BR_VECTOR_CLONES void run_vs(const R& r, const double* __restrict a, double s, double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], s);
}

// One operand contiguous, the other strided (a transposed operand, for instance).
template <class R>
BR_VECTOR_CLONES void run_vg(const R& r, const double* __restrict a, const double* __restrict b, int64_t sb,
                             double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i], b[i * sb]);
}

template <class R>
BR_VECTOR_CLONES void run_gv(const R& r, const double* __restrict a, int64_t sa, const double* __restrict b,
                             double* __restrict o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = r.apply(a[i * sa], b[i]);
}

template <class R>
void run_strided(const R& r, const double* a, int64_t sa, const double* b, int64_t sb, double* o, int64_t so,
                 int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i * so] = r.apply(a[i * sa], b[i * sb]);
}

// One run of a lock-step walk over (a, b, out).
template <class R>
inline void run_line(const R& r, const double* a, int64_t sa, const double* b, int64_t sb, double* o, int64_t so,
                     int64_t n) {
    if (so == 1) {
        if (sa == 1 && sb == 1) return run_vv(r, a, b, o, n);
        if (sa == 0 && sb == 1) return run_sv(r, *a, b, o, n);
        if (sa == 1 && sb == 0) return run_vs(r, a, *b, o, n);
        if (sa == 1) return run_vg(r, a, b, sb, o, n);
        if (sb == 1) return run_gv(r, a, sa, b, o, n);
    }
    run_strided(r, a, sa, b, sb, o, so, n);
}

}  // namespace brontel::binary
