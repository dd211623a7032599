// rint, round and ndarray.__round__: rounding on the float itself, on the calling thread.
#include <cmath>
#include <cstdint>

#include "mathematics/mathematics.h"
#include "mathematics/unary.h"

namespace brontel::math {
namespace {

// Ties to even: the IEEE operation, as the C library's rint in the default rounding mode (the
// interpreter never changes it). Infinities, NaN and integral values come back unchanged, and a
// zero result keeps the sign of v.
struct RoundHalfEven {
    double apply(double v) const { return std::rint(v); }
};

// Ties away from zero (the C library's round: exact, keeps the sign of a zero result).
struct RoundHalfAway {
    double apply(double v) const { return std::round(v); }
};

// Binary powering, each product rounded. |n| is taken unsigned, so n = INT32_MIN is 2^31.
double int_power(double base, int32_t n) {
    uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    double p = (m & 1u) ? base : 1.0;
    double b = base;
    for (m >>= 1; m != 0; m >>= 1) {
        b = b * b;
        if (m & 1u) p = p * b;
    }
    return n < 0 ? 1.0 / p : p;
}

// round_half_away(v·F) / F: one product, one rounding, one quotient.
struct RoundScaled {
    double factor;
    double apply(double v) const { return std::round(v * factor) / factor; }
};

Result<NdArray> round_body(const NdArray& x, NDigits ndigits) {
    if (!ndigits.n) {
        BR_ASSIGN(Array out, serial_map(x.data, RoundHalfAway{}));
        return NdArray(std::move(out));
    }
    BR_ASSIGN(Array out, serial_map(x.data, RoundScaled{int_power(10.0, *ndigits.n)}));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> rint(const NdArray& x) {
    BR_ASSIGN(Array out, serial_map(x.data, RoundHalfEven{}));
    return NdArray(std::move(out));
}

Result<NdArray> round(const NdArray& x, NDigits ndigits) { return round_body(x, ndigits); }
Result<NdArray> round_method(const NdArray& a, NDigits ndigits) { return round_body(a, ndigits); }

}  // namespace brontel::math
