// The extremum and floating-point composition functions maximum, minimum, copysign, ldexp and
// arctan2: real parts only, float64 results, the interpreter lock held.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/array.h"
#include "core/error.h"

namespace brontel::binary {

// The result is always one operand's bits. A tie (+0.0 against -0.0 included) and a NaN in x1
// give x2; a NaN in x2 gives x1; two NaNs give x1's. This is the hardware maximum (which returns
// its second source on ties and NaN) followed by a select on an unordered result, unlike fmax,
// whose ties give x1.
struct Maximum {
    static double apply(double a, double b) {
        const double r = a > b ? a : b;
        return r != r ? a : r;
    }
};
struct Minimum {
    static double apply(double a, double b) {
        const double r = a < b ? a : b;
        return r != r ? a : r;
    }
};

// Magnitude bits of a, sign bit of b: no arithmetic, so NaN payloads pass unchanged and the sign
// of a zero or a NaN in b counts.
struct CopySign {
    static double apply(double a, double b) {
        constexpr uint64_t sign = uint64_t{1} << 63;
        return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & ~sign) | (std::bit_cast<uint64_t>(b) & sign));
    }
};

// a * p, p = 2^n with n the exponent b truncated toward zero (NaN counts as 0): exactly 2^n for
// -1023 <= n <= 1023 (2^-1023 is subnormal), +inf above and +0.0 below, the factor that repeated
// squaring of 2.0 reaches. It is formed apart from a, so it overflows or vanishes on its own:
// ldexp(0.5, 1024) is inf and ldexp(4, -1024) is 0, where std::ldexp would give a representable
// product. Every exponent beyond +-1024 gives the factor of +-1024, so b is clamped there in
// floating point (no out-of-range conversion) and p is built from its biased exponent e:
// e << 52 for e >= 1, 2^-1023 (the bit below the exponent field) for e = 0, 0 for e = -1.
// The bounds are members rather than literals: against a literal bound GCC moves the conversion
// into both arms of the clamp and the loop turns into blends; against a value it keeps the plain
// minimum and maximum.
struct Ldexp {
    double top = 1024.0, bottom = -1024.0;
    double apply(double a, double b) const {
        double t = b == b ? b : 0.0;
        t = t < top ? t : top;
        t = t > bottom ? t : bottom;
        const int64_t e = static_cast<int64_t>(static_cast<int32_t>(t)) + 1023;
        const uint64_t bits = e > 0 ? static_cast<uint64_t>(e) << 52 : static_cast<uint64_t>(e + 1) << 51;
        return std::bit_cast<double>(bits) * a;
    }
};

// The C library's atan2 with y first, its result unchanged.
struct Arctan2 {
    static double apply(double y, double x) { return std::atan2(y, x); }
};

Result<NdArray> maximum(const NdArray& x1, const NdArray& x2);
Result<NdArray> minimum(const NdArray& x1, const NdArray& x2);
Result<NdArray> copysign(const NdArray& x1, const NdArray& x2);
Result<NdArray> ldexp(const NdArray& x1, const NdArray& x2);
Result<NdArray> arctan2(const NdArray& y, const NdArray& x);

}  // namespace brontel::binary
