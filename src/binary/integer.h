// The integer functions gcd and lcm: both elements read through the saturating integer view
// (truncation, NaN as 0, the ends clamped), integer steps in wrapping 64-bit arithmetic, the
// result back to the nearest double (0 gives +0.0).
#pragma once

#include <cstdint>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/numerics/saturate.h"

namespace brontel::binary {

// |v| in two's complement with wrap-around: |INT64_MIN| stays INT64_MIN.
inline int64_t wrapping_abs(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    return static_cast<int64_t>(v < 0 ? 0 - u : u);
}

// Euclid's loop on the wrapped absolute values with the truncating remainder, for lcm's quotient.
// With INT64_MIN among the operands the result can be negative (-2 for INT64_MIN and 6); it is 0
// only for (0, 0). INT64_MIN never meets a divisor of -1 here, and the guard makes that certain: any
// value rem -1 is 0, and INT64_MIN % -1 traps.
inline int64_t gcd_int64(int64_t A, int64_t B) {
    int64_t a = wrapping_abs(A);
    if (B == 0) return a;
    int64_t d = wrapping_abs(B);
    for (;;) {
        const int64_t r = d == -1 ? 0 : a % d;
        if (r == 0) return d;
        a = d;
        d = r;
    }
}

// |v| as an unsigned value: |INT64_MIN| is 2^63.
inline uint64_t magnitude(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    return v < 0 ? 0 - u : u;
}

// Euclid's loop on the magnitudes, unsigned, so the greatest common divisor is never negative:
// a view of INT64_MIN counts as 2^63 (gcd(-inf, 6) is 2, not -2, and gcd(-inf, 0) is 2^63).
struct Gcd {
    static double apply(double x, double y) {
        uint64_t a = magnitude(saturating_to_int64(x)), b = magnitude(saturating_to_int64(y));
        while (b != 0) {
            const uint64_t r = a % b;
            a = b;
            b = r;
        }
        return static_cast<double>(a);
    }
};

// (X / gcd) * Y, then its magnitude, the product wrapping modulo 2^64: the least common multiple
// of the magnitudes reduced modulo 2^64, never negative: where one view is INT64_MIN (and the
// other is not 0) the magnitude 2^63, as gcd counts it (lcm(-inf, 1) is 2^63, not -2^63). The
// quotient is taken in unsigned arithmetic when the divisor is -1, since INT64_MIN / -1 traps.
struct Lcm {
    static double apply(double x, double y) {
        const int64_t X = saturating_to_int64(x), Y = saturating_to_int64(y);
        if (X == 0 || Y == 0) return 0.0;
        const int64_t g = gcd_int64(X, Y);
        const uint64_t q = g == -1 ? 0 - static_cast<uint64_t>(X) : static_cast<uint64_t>(X / g);
        // A magnitude beyond INT64_MAX can only be 2^63 itself: the signed conversion serves the rest.
        const int64_t p = static_cast<int64_t>(q * static_cast<uint64_t>(Y));
        return p == INT64_MIN ? 0x1p63 : static_cast<double>(p < 0 ? -p : p);
    }
};

Result<NdArray> gcd(const NdArray& x1, const NdArray& x2);
Result<NdArray> lcm(const NdArray& x1, const NdArray& x2);

}  // namespace brontel::binary
