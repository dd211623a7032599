// clip(a, a_min, a_max) and ndarray.clip: each element limited to [a_min, a_max], on the calling
// thread.
#include <cmath>
#include <cstdint>

#include "core/vector_level.h"
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

// Two steps, each keeping its input unless it lies beyond the bound: !(x <= lo) and !(t >= hi) are
// true for a NaN on either side, so a NaN element stays NaN and a NaN bound leaves its side open.
// An element equal to a bound takes the bound's value (for zeros, the bound's sign), and with
// lo > hi every number becomes hi.
struct Clip {
    double lo, hi;
    double apply(double x) const {
        const double t = !(x <= lo) ? x : lo;
        return !(t >= hi) ? t : hi;
    }
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const;
};

// The same two selects, each a vector compare (not-less-or-equal, not-greater-or-equal: true when
// unordered) and blend.
[[gnu::always_inline]] inline void clip_body(double lo, double hi, const double* __restrict in, double* __restrict out,
                                             int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double t = !(x <= lo) ? x : lo;
        out[i] = !(t >= hi) ? t : hi;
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
