// i0(x): the modified Bessel function of the first kind of order 0, element by element: its power
// series where that converges within 40 terms, a Chebyshev expansion beyond. A rule on the unary
// map engine, of the expensive class.
#include <cmath>
#include <cstdint>
#include <iterator>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// Chebyshev coefficients (Clenshaw's, as tabulated in Cephes) of exp(-x) sqrt(x) I0(x) for
// x > 8, in the variable 32/x - 2, highest order first.
constexpr double kLarge[] = {
    -7.233180487874754e-18, -4.830504485944182e-18, 4.46562142029676e-17,   3.461222867697461e-17,
    -2.8276239805165836e-16, -3.425485619677219e-16, 1.7725601330565263e-15, 3.8116806693526224e-15,
    -9.554846698828307e-15, -4.150569347287222e-14, 1.54008621752141e-14,   3.8527783827421426e-13,
    7.180124451383666e-13,  -1.7941785315068062e-12, -1.3215811840447713e-11, -3.1499165279632416e-11,
    1.1889147107846439e-11, 4.94060238822497e-10,   3.3962320257083865e-09, 2.266668990498178e-08,
    2.0489185894690638e-07, 2.8913705208347567e-06, 6.889758346916825e-05,  0.0033691164782556943,
    0.8044904110141088,
};

constexpr double kMaxDouble = 1.7976931348623157e308;

// I0 of a magnitude the series below cannot reach in 40 terms (x above about 23.8, or NaN or
// inf): exp(x) times the expansion over sqrt(x). Past the range of exp the factor is taken in two
// halves, so the value overflows only where I0 itself does (above about 713.98).
double i0_large(double x) {
    if (std::isinf(x)) return x;
    double b0 = kLarge[0], b1 = 0.0, b2 = 0.0;
    const double t = 32.0 / x - 2.0;
    for (size_t i = 1; i < std::size(kLarge); ++i) {
        b2 = b1;
        b1 = b0;
        b0 = t * b1 - b2 + kLarge[i];
    }
    const double c = 0.5 * (b0 - b2);
    if (const double e = std::exp(x); e <= kMaxDouble) return e * c / std::sqrt(x);
    const double e = std::exp(0.5 * x);
    return e * (c / std::sqrt(x)) * e;
}

// From |v| = 30 on the series cannot stop within 39 steps (at 30 the 39th term is still 1e-13 of
// the sum, and the share grows with |v|), so those elements skip it.
constexpr double kSeriesEnd = 30.0;

// sum over k of ((v/2)^k / k!)^2, each term from the one before: q = h / k, term = (q * q) * term,
// until sum * 1e-18 exceeds the term. Where that takes more than 39 steps (and for NaN, which never
// stops it) the partial sum is short of the function, and the expansion above gives the value.
struct I0 {
    double apply(double v) const {
        if (std::fabs(v) >= kSeriesEnd) return i0_large(std::fabs(v));
        const double h = v * 0.5;
        double sum = 1.0, term = 1.0;
        for (int k = 1; k <= 39; ++k) {
            const double q = h / double(k);
            term = (q * q) * term;
            sum = sum + term;
            if (sum * 1e-18 > term) return sum;
        }
        return i0_large(std::fabs(v));
    }

    // Four elements at once, each lane the steps of `apply` until its own stop, after which it
    // keeps its sum: the divisions, the costly part, then share one vector instruction.
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        int64_t e = 0;
        for (; e + 4 <= n; e += 4) {
            const V4 v = {in[e * si], in[(e + 1) * si], in[(e + 2) * si], in[(e + 3) * si]};
            const V4 h = v * 0.5;
            V4 sum = {1.0, 1.0, 1.0, 1.0}, term = sum;
            const M4 past = (v >= kSeriesEnd) | (v <= -kSeriesEnd);
            M4 active = ~past;
            for (int k = 1; k <= 39; ++k) {
                if (((active[0] | active[1]) | (active[2] | active[3])) == 0) break;
                const V4 q = h / double(k);
                const V4 t = (q * q) * term;
                const V4 s = sum + t;
                term = active ? t : term;
                sum = active ? s : sum;
                active &= ~(sum * 1e-18 > term);
            }
            for (int l = 0; l < 4; ++l)
                out[(e + l) * so] = (active[l] | past[l]) ? i0_large(std::fabs(v[l])) : sum[l];
        }
        for (; e < n; ++e) out[e * so] = apply(in[e * si]);
    }
};

}  // namespace

Result<NdArray> i0(const NdArray& x) {
    BR_ASSIGN(Array out, unary_map(x.data, pool::Cost::expensive, I0{}));
    return NdArray(std::move(out));
}

}  // namespace brontel::math
