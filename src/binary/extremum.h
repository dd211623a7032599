// The extremum and floating-point composition functions maximum, minimum, copysign, ldexp and
// arctan2: real parts only, float64 results, the interpreter lock held.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "mathematics/transcendental.h"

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

// a * 2^n with n the exponent b truncated toward zero (NaN counts as 0), rounded once, as C's
// scalbn gives it: the factor is split into at most three powers of two that are each normal, so
// no factor overflows or vanishes on its own (ldexp(0.5, 1024) is 2^1023, ldexp(1, -1074) is
// 5e-324, ldexp(0, 2000) is 0 and ldexp(inf, -2000) is inf). Beyond +-1023 a first step of 2^1023
// or 2^-969 is taken (twice at most); the product can round there only where it is already below
// 2^-1022, and then the rest of the factor is below 2^-53, so the result rounds to zero either way
// and nothing is rounded twice. Every exponent beyond +-2200 gives what +-2200 gives (an infinity
// or a zero, or a zero times it), so b is clamped there in floating point (no out-of-range
// conversion).
// The bounds are members rather than literals: against a literal bound GCC moves the conversion
// into both arms of the clamp and the loop turns into blends; against a value it keeps the plain
// minimum and maximum.
struct Ldexp {
    double top = 2200.0, bottom = -2200.0;
    // 2^k, -1022 <= k <= 1023: the pattern (k + 1023) << 52.
    static double power_of_two(int32_t k) {
        return std::bit_cast<double>(static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52);
    }
    // The first steps: 1023 above 1023, -969 below -1022, else 0. Masks rather than a choice,
    // which the vectoriser would take for control flow.
    static int32_t step(int32_t n) { return (-int32_t(n > 1023) & 1023) + (-int32_t(n < -1022) & -969); }
    double apply(double a, double b) const {
        double t = b == b ? b : 0.0;
        t = t < top ? t : top;
        t = t > bottom ? t : bottom;
        int32_t n = static_cast<int32_t>(t);
        const int32_t k1 = step(n);
        n -= k1;
        const int32_t k2 = step(n);
        n -= k2;
        return a * power_of_two(k1) * power_of_two(k2) * power_of_two(n);
    }
    // The common case: an exponent that truncates to -1022 ... 1023, whose power of two is one
    // normal factor, so `apply` takes no first step and its product is this one.
    double near_top = 1024.0, near_bottom = -1023.0;
    static bool small_first(double) { return true; }
    bool small_second(double b) const { return (b < near_top) & (b > near_bottom); }
    double apply_small(double a, double b) const {
        double t = b < near_top ? b : 1023.0;  // a NaN or far exponent: some value, never used
        t = t > near_bottom ? t : -1022.0;
        return a * power_of_two(static_cast<int32_t>(t));
    }
};

// The C library's atan2 with y first, its result unchanged; contiguous runs through its vector
// kernel where the probe found its bits (mathematics/transcendental.h).
struct Arctan2 {
    math::PowerLoop pair_loop = math::arctan2_loop();
    static double apply(double y, double x) { return std::atan2(y, x); }
};

Result<NdArray> maximum(const NdArray& x1, const NdArray& x2);
Result<NdArray> minimum(const NdArray& x1, const NdArray& x2);
Result<NdArray> copysign(const NdArray& x1, const NdArray& x2);
Result<NdArray> ldexp(const NdArray& x1, const NdArray& x2);
Result<NdArray> arctan2(const NdArray& y, const NdArray& x);

}  // namespace brontel::binary
