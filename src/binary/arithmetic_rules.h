// Element rules of the arithmetic families. Each is a single IEEE double operation (or one call
// of the C library), applied once per result element with the first operand's element as x.
#pragma once

#include <cmath>

#include "mathematics/transcendental.h"

namespace brontel::binary {

struct Add {
    static double apply(double x, double y) { return x + y; }
};
struct Subtract {
    static double apply(double x, double y) { return x - y; }
};
struct Multiply {
    static double apply(double x, double y) { return x * y; }
};
struct Divide {
    static double apply(double x, double y) { return x / y; }
};
// The library's pow; contiguous runs through its vector kernel where the probe found its bits
// (mathematics/transcendental.h).
struct Power {
    math::PowerLoop pair_loop = math::power_loop();
    static double apply(double x, double y) { return std::pow(x, y); }
};
// fmod: exact, the sign of the dividend, no correction toward the divisor's sign.
struct Remainder {
    static double apply(double x, double y) { return std::fmod(x, y); }
};

// The rule with its operands exchanged: the reflected operators get the right-hand array first
// and still compute left OP right.
template <class R>
struct Reflected {
    static double apply(double x, double y) { return R::apply(y, x); }
};

}  // namespace brontel::binary
