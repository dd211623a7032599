// The NaN-ignoring and closeness functions fmax, fmin, hypot, nextafter and isclose: real parts
// only, float64 results, the interpreter lock held.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel::binary {

// One operand's bits, NaN treated as missing: a NaN x1 gives x2 (so two NaNs give x2's), a NaN
// x2 gives x1, ties (+0.0 against -0.0 included) give x1. Written as selects so the loops
// vectorise with the same bits; the hardware maximum alone would give ties and NaN to x2.
struct Fmax {
    static double apply(double a, double b) {
        double r = b <= a ? a : b;
        r = b != b ? a : r;
        return a != a ? b : r;
    }
};
struct Fmin {
    static double apply(double a, double b) {
        double r = a <= b ? a : b;
        r = b != b ? a : r;
        return a != a ? b : r;
    }
};

// The C library's hypot.
struct Hypot {
    static double apply(double a, double b) { return std::hypot(a, b); }
};

// The neighbour of x toward y, a step of x's bit pattern by +-1: from a zero to the smallest
// subnormal of the direction's sign; equal operands give y's bits; any NaN gives the one quiet
// NaN 0x7FF8000000000000 (std::nextafter would pass an operand's NaN on).
struct NextAfter {
    static double apply(double x, double y) {
        const uint64_t ux = std::bit_cast<uint64_t>(x);
        const bool up = y > x, down = x > y;
        const bool zero = (ux << 1) == 0;
        const bool negative = (ux >> 63) != 0;
        // away from zero when going up from a positive x or down from a negative one
        const uint64_t step = up != negative ? ux + 1 : ux - 1;
        const uint64_t from_zero = up ? uint64_t{1} : (uint64_t{1} << 63) | 1;
        uint64_t r = zero ? from_zero : step;
        r = up || down ? r : std::bit_cast<uint64_t>(y);
        r = x != x || y != y ? uint64_t{0x7FF8000000000000} : r;
        return std::bit_cast<double>(r);
    }
};

// NumPy's test: 1.0 where |x - y| <= atol + rtol * |y| and y is finite, or where x == y; else
// +0.0. Two roundings in the tolerance (the build never fuses the multiply-add), an ordered test
// (NaN is close to nothing), the tolerances used as given, only the second operand scaling them.
// An infinite y is close only to itself; an infinite x is close to a finite y where the tolerance
// is infinite too (an infinite atol, or rtol * |y| overflowing).
struct IsClose {
    double rtol, atol;
    bool holds(double x, double y) const {
        const double d = std::fabs(x - y);
        const double t = atol + rtol * std::fabs(y);
        constexpr double inf = std::numeric_limits<double>::infinity();
        return ((d <= t) & (std::fabs(y) < inf)) | (x == y);
    }
    double apply(double x, double y) const { return holds(x, y) ? 1.0 : 0.0; }
};

Result<NdArray> fmax(const NdArray& x1, const NdArray& x2);
Result<NdArray> fmin(const NdArray& x1, const NdArray& x2);
Result<NdArray> hypot(const NdArray& x1, const NdArray& x2);
Result<NdArray> nextafter(const NdArray& x1, const NdArray& x2);
Result<NdArray> isclose(const NdArray& a, const NdArray& b, double rtol, double atol);

}  // namespace brontel::binary
