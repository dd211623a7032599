// clip(a, a_min, a_max) and ndarray.clip: each element limited to [a_min, a_max], on the calling
// thread.
#include <cmath>
#include <cstdint>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

// Two steps, each keeping its input unless it lies beyond the bound: !(x <= lo) and !(t >= hi) are
// true for a NaN on either side, so a NaN element stays NaN and a NaN bound leaves its side open.
// An element equal to a bound takes the bound's value (for zeros, the bound's sign), and with
// lo > hi every number becomes hi. The map engine compiles the rule's loops once per vector
// level, where each select is a vector compare (true when unordered) and blend.
struct Clip {
    double lo, hi;
    double apply(double x) const {
        const double t = !(x <= lo) ? x : lo;
        return !(t >= hi) ? t : hi;
    }
};

}  // namespace

Result<NdArray> clip(const NdArray& a, Bound a_min, Bound a_max) {
    BR_ASSIGN(Array out, serial_map(a.data, Clip{a_min.v, a_max.v}));
    return NdArray(std::move(out));
}

Result<NdArray> clip_method(const NdArray& a, Bound a_min, Bound a_max) { return clip(a, a_min, a_max); }

}  // namespace brontel::math
