// i0(x): the modified Bessel function of the first kind of order 0, element by element, as the
// partial sum of its power series. A rule on the unary map engine, of the expensive class.
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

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
};

}  // namespace

Result<NdArray> i0(const NdArray& x) {
    BR_ASSIGN(Array out, unary_map(x.data, pool::Cost::expensive, I0{}));
    return NdArray(std::move(out));
}

}  // namespace brontel::math
