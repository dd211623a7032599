// Integer views of a float element: truncation toward zero, range-tested before any cast (a cast
// of an out-of-range float is undefined behaviour), NaN read as 0, the ends clamped.
#pragma once

#include <cstdint>
#include <limits>

namespace brontel {

// NaN gives 0; 2^63 and above (+inf included) give INT64_MAX; -2^63 and below (-inf included)
// give INT64_MIN; everything else is truncated toward zero.
inline int64_t saturating_to_int64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// NaN and everything below 1 (negatives included) give 0; 2^64 and above give UINT64_MAX.
inline uint64_t saturating_to_uint64(double x) {
    if (!(x >= 1.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

}  // namespace brontel
