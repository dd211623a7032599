// clip(a, a_min, a_max) and ndarray.clip: each element limited to [a_min, a_max], on the calling
// thread.
#include <cmath>
#include <cstdint>

#include "core/vector_level.h"
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

// Two steps, each falling back to its input when it yields NaN: a NaN element becomes lo when
// lo < hi and hi otherwise, a NaN bound leaves its side open, and with lo > hi everything is hi.
struct Clip {
    double lo, hi;
    double apply(double x) const {
        double t = x > lo ? x : lo;
        if (std::isnan(t)) t = x;
        double r = t < hi ? t : hi;
        if (std::isnan(r)) r = t;
        return r;
    }
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const;
};

// A step yields NaN only when its bound is NaN (x > lo and t < hi are false for a NaN element, which
// then takes the bound), so the fallbacks are decided once per call: each step is the bare select,
// a vector maximum or minimum, or left out.
[[gnu::always_inline]] inline void clip_body(double lo, double hi, const double* __restrict in, double* __restrict out,
                                             int64_t n) {
    const bool lower = lo == lo, upper = hi == hi;
    if (lower && upper) {
        for (int64_t i = 0; i < n; ++i) {
            const double x = in[i];
            const double t = x > lo ? x : lo;
            out[i] = t < hi ? t : hi;
        }
    } else if (lower) {
        for (int64_t i = 0; i < n; ++i) out[i] = in[i] > lo ? in[i] : lo;
    } else if (upper) {
        for (int64_t i = 0; i < n; ++i) out[i] = in[i] < hi ? in[i] : hi;
    } else {
        for (int64_t i = 0; i < n; ++i) out[i] = in[i];
    }
}

void Clip::run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
    if (si == 1 && so == 1) return at_vector_level<&clip_body>(lo, hi, in, out, n);
    for (int64_t i = 0; i < n; ++i) out[i * so] = apply(in[i * si]);
}

}  // namespace

Result<NdArray> clip(const NdArray& a, double a_min, double a_max) {
    BR_ASSIGN(Array out, serial_map(a.data, Clip{a_min, a_max}));
    return NdArray(std::move(out));
}

Result<NdArray> clip_method(const NdArray& a, double a_min, double a_max) { return clip(a, a_min, a_max); }

}  // namespace brontel::math
