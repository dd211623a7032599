// The correctly rounded cube root. The C library's root is within an ulp or so of the true root;
// it is moved to the neighbour whose rounding interval holds the true root, found by comparing x
// exactly with the cube of each rounding midpoint in 192-bit integer arithmetic. A midpoint has
// 54 significant bits and its cube at least 160, so x (53 bits) never equals one: no ties.
#include <bit>
#include <cmath>
#include <cstdint>

#include "mathematics/unary_rules.h"

namespace brontel::math {
namespace {

struct Wide {
    uint64_t w[3] = {0, 0, 0};  // least significant limb first
};

Wide times(const Wide& a, uint64_t b) {
    Wide r;
    unsigned __int128 carry = 0;
    for (int i = 0; i < 3; ++i) {
        carry += (unsigned __int128)a.w[i] * b;
        r.w[i] = (uint64_t)carry;
        carry >>= 64;
    }
    return r;
}

// The shift never moves a set bit past the top limb: callers shift to a known width <= 192.
Wide shifted(const Wide& a, int s) {
    Wide r;
    const int limbs = s / 64, bits = s % 64;
    for (int i = 2; i >= limbs; --i) {
        uint64_t v = a.w[i - limbs] << bits;
        if (bits && i - limbs - 1 >= 0) v |= a.w[i - limbs - 1] >> (64 - bits);
        r.w[i] = v;
    }
    return r;
}

int width(const Wide& a) {
    for (int i = 2; i >= 0; --i)
        if (a.w[i]) return 64 * i + std::bit_width(a.w[i]);
    return 0;
}

int compare(const Wide& a, const Wide& b) {
    for (int i = 2; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

// Sign of X·2^ex − (M·2^em)^3 for positive integers X < 2^53 and M < 2^56.
int compare_with_cube(uint64_t X, int ex, uint64_t M, int em) {
    Wide cube = times(times(Wide{{M, 0, 0}}, M), M);
    const int top_x = std::bit_width(X) + ex, top_c = width(cube) + 3 * em;
    if (top_x != top_c) return top_x < top_c ? -1 : 1;
    // Same leading position: align both on the lower exponent (the wider one keeps its width).
    const int low = ex < 3 * em ? ex : 3 * em;
    return compare(shifted(Wide{{X, 0, 0}}, ex - low), shifted(cube, 3 * em - low));
}

// Integer significand and exponent of a positive finite double: v = X·2^e.
void split(double v, uint64_t& X, int& e) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const int field = int(bits >> 52);
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    if (field == 0) {
        X = frac;
        e = -1074;
    } else {
        X = frac | (uint64_t(1) << 52);
        e = field - 1075;
    }
}

}  // namespace

double cbrt_correctly_rounded(double v) {
    if (v == 0.0 || !std::isfinite(v)) return v + v;
    const double a = std::fabs(v);
    uint64_t X;
    int ex;
    split(a, X, ex);
    // The root of any positive double is a normal double between 1.7e-108 and 5.7e102, so its
    // neighbours are one step of the bit pattern away and never leave the normal range.
    double y = std::cbrt(a);
    for (int step = 0; step < 16; ++step) {
        uint64_t Y;
        int ey;
        split(y, Y, ey);
        const uint64_t bits = std::bit_cast<uint64_t>(y);
        // Above the midpoint with the next double: the root rounds up.
        if (compare_with_cube(X, ex, 2 * Y + 1, ey - 1) > 0) {
            y = std::bit_cast<double>(bits + 1);
            continue;
        }
        // Below the midpoint with the previous double, whose gap is half as wide at a power of 2.
        const bool power_of_two = Y == (uint64_t(1) << 52);
        const int below = power_of_two ? compare_with_cube(X, ex, 4 * Y - 1, ey - 2)
                                       : compare_with_cube(X, ex, 2 * Y - 1, ey - 1);
        if (below < 0) {
            y = std::bit_cast<double>(bits - 1);
            continue;
        }
        break;
    }
    return std::copysign(y, v);
}

}  // namespace brontel::math
