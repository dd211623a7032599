// i0(x): the modified Bessel function of the first kind of order 0, element by element, as the
// partial sum of its power series. A rule on the unary map engine, of the expensive class.
#include <cstdint>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// sum over k of ((v/2)^k / k!)^2, each term from the one before: q = h / k, term = (q * q) * term.
// The series stops once sum * 1e-18 exceeds the term (a NaN comparison never stops it), and after
// k = 39 in any case, so large arguments get the 40-term partial sum (i0(100) is about 1.86e40,
// not the function's 1.07e42).
struct I0 {
    double apply(double v) const {
        const double h = v * 0.5;
        double sum = 1.0, term = 1.0;
        for (int k = 1; k <= 39; ++k) {
            const double q = h / double(k);
            term = (q * q) * term;
            sum = sum + term;
            if (sum * 1e-18 > term) break;
        }
        return sum;
    }

    // Four elements at once, each lane the steps of `apply` until its own stop, after which it
    // keeps its sum: the divisions, the costly part, then share one vector instruction.
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        int64_t e = 0;
        for (; e + 4 <= n; e += 4) {
            const V4 v = {in[e * si], in[(e + 1) * si], in[(e + 2) * si], in[(e + 3) * si]};
            const V4 h = v * 0.5;
            V4 sum = {1.0, 1.0, 1.0, 1.0}, term = sum;
            M4 active = {-1, -1, -1, -1};
            for (int k = 1; k <= 39; ++k) {
                const V4 q = h / double(k);
                const V4 t = (q * q) * term;
                const V4 s = sum + t;
                term = active ? t : term;
                sum = active ? s : sum;
                active &= ~(sum * 1e-18 > term);
                if (((active[0] | active[1]) | (active[2] | active[3])) == 0) break;
            }
            for (int l = 0; l < 4; ++l) out[(e + l) * so] = sum[l];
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
