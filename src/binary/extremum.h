// The extremum and floating-point composition functions maximum, minimum, copysign, ldexp and
// arctan2: real parts only, float64 results, the interpreter lock held.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/array.h"
#include "core/error.h"
#include "core/saturate.h"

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

// 2^n exactly for -1023 <= n <= 1023 (2^-1023 is subnormal), +inf above and +0.0 below: the
// power that repeated squaring of 2.0 reaches, which overflows or vanishes on its own.
inline double power_of_two(int32_t n) {
    if (n > 1023) return std::numeric_limits<double>::infinity();
    if (n < -1023) return 0.0;
    if (n == -1023) return 0x1p-1023;
    return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
}

// a * 2^n with n the truncated exponent of b (NaN gives 0, the ends clamped to 32 bits). The
// factor is formed apart from a, so ldexp(0.5, 1024) is inf and ldexp(4, -1024) is 0 where
// std::ldexp would scale a step by step and stay in range.
struct Ldexp {
    static double apply(double a, double b) { return power_of_two(saturating_to_int32(b)) * a; }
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
