// clip(a, a_min, a_max) and ndarray.clip: each element limited to [a_min, a_max], on the calling
// thread.
#include <cmath>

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
};

}  // namespace

Result<NdArray> clip(const NdArray& a, double a_min, double a_max) {
    BR_ASSIGN(Array out, serial_map(a.data, Clip{a_min, a_max}));
    return NdArray(std::move(out));
}

Result<NdArray> clip_method(const NdArray& a, double a_min, double a_max) { return clip(a, a_min, a_max); }

}  // namespace brontel::math
