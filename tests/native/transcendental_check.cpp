// The exp, expm1, log, log1p, log2, log10, tanh, sinh and cosh kernels of every vector level this processor has against the C library, and the
// cube root's against the exact one of cbrt.cpp, bit for bit: inputs drawn over every exponent,
// the edges where the library changes road (for exp 2^-54, 512 and 1024 in magnitude, the ends of
// the range of finite nonzero results, subnormal results and ties between them, the points where
// x 128 / ln 2 lies halfway between integers; for log the ends of the interval about 1 with its own polynomial, the edges of the
// table's intervals, 1 plus or minus a few units), subnormals, +-0, +-inf and NaN with payloads;
// for the cube root the cubes of doubles and of the midpoints between them, and their neighbours.
// pow's pairs are drawn likewise (draw_pow).
// atan's and atan2's are drawn over their roads likewise (draw_atan, draw_atan2); tan's arguments on each of its roads (draw_tan).
// Arguments: the function (exp, expm1, log, log1p, log2, log10, tanh, sinh, cosh, cbrt, atan, asin, acos, tan, pow or atan2, default all) and the number of inputs per function
// and level (default 1 << 21); a longer run passes 1000000000 or more. Prints the count checked per
// function and level, whether the probe accepts each kernel, and "ok", or the first input that
// differs and exits 1.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/numerics/vector_level.h"
#include "mathematics/transcendental.h"
#include "mathematics/unary_rules.h"

using namespace brontel;
using namespace brontel::math;

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int64_t in(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
    double unit() { return double(next() >> 11) * 0x1p-53; }
};

double with_exponent(Rng& r, int64_t e, bool sign = true) {
    const uint64_t bits = r.next() & (sign ? 0x800FFFFFFFFFFFFFull : 0x000FFFFFFFFFFFFFull);
    e = e < 0 ? 0 : e > 2047 ? 2047 : e;
    return std::bit_cast<double>(bits | (uint64_t(e) << 52));
}

double step(Rng& r, double v) {  // v moved by up to 3 units in the last place either way
    for (int64_t k = r.in(-3, 3); k != 0; k += k < 0 ? 1 : -1) v = std::nextafter(v, k < 0 ? -INFINITY : INFINITY);
    return v;
}

const double kSpecial[] = {INFINITY, -INFINITY, NAN, -NAN, 0.0, -0.0, std::bit_cast<double>(0x7FF4000000000001ull),
                           std::bit_cast<double>(0xFFF8000000000123ull), std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull)};

// exp's road for 512 <= |x| < 1024, where the scale leaves the exponent's range: subnormal results,
// those next to the least normal one (where the road rounds y < 1 apart) and to the least
// subnormal, results near a tie between subnormals (x = log((m + 1/2) 2^-1074)), and the ends of
// the road, overflow among them.
double draw_exp_wide(Rng& r) {
    const double sign = r.next() & 1 ? 1.0 : -1.0;
    switch (r.next() % 6) {
        case 0: return -708.39641853226408 - r.unit() * 36.75;
        case 1: return step(r, -708.39641853226408 + (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(10, 44))));
        case 2: return step(r, -745.13321910194122 + (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(10, 44))));
        case 3: {
            const long double m = std::ldexp((long double)(r.next() >> 12), -int(r.in(0, 52))) + 0.5L;
            return step(r, double(std::log(m) - 1074.0L * 0.693147180559945309417232121458176568L));
        }
        case 4: return sign * (512.0 + r.unit() * 233.2);
        default: {
            static const double e[] = {512.0, 709.782712893384, 0x1.62e42fefa39efp+9, 0x1p10, 745.13321910194122};
            return step(r, sign * e[r.next() % 5] + (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(10, 50))));
        }
    }
}

double draw_exp(Rng& r, int k) {
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 2047));
        case 2:  // every finite nonzero result, half of them from 512 in magnitude
            return r.next() & 1 ? (r.unit() * 2.0 - 1.0) * 746.0 : draw_exp_wide(r);
        case 3: return (r.unit() * 2.0 - 1.0) * 16.0;
        case 4: return with_exponent(r, 1023 + r.in(-60, 2));  // |x| < 8, every magnitude down to 2^-60
        case 5: {  // the road edges
            static const double e[] = {0x1p-54, 0x1p9, 0x1p10, 709.782712893384, 745.1332191019411, 708.39641853226408,
                                       -708.39641853226408, -745.13321910194122, 0x1p-53,
                                       // expm1's: 0.5 ln 2, 1.5 ln 2, 38.8, -0.25, k = 19/20 and 56/57
                                       0x1.62e42fefa39efp-2, 0x1.0a2b23f3bab73p+0, 0x1.36879p+5, 0.25, 13.5, 14.2,
                                       39.16, 38.5,
                                       // tanh's, sinh's and cosh's: 22, 2^-28, 2^-55, their overflow
                                       22.0, 0x1p-28, 0x1p-55, 710.4758600739439,
                                       // expm1's k = 1 with r = -0.25, and the leading 32 bits
                                       // of its tests of 0.5 ln 2 and 1.5 ln 2
                                       0x1.c5c85fdf473dep-2, 0x1.62e43p-2, 0x1.0a2b2p+0};
            const double v = e[r.next() % 24];
            return step(r, r.next() & 1 ? v : -v);
        }
        case 6: {  // x 128 / ln 2 near a half integer
            const double n = double(r.in(-94000, 90000)) + 0.5;
            return step(r, n * 0.0054152123481245725);
        }
        case 7: return with_exponent(r, r.in(0, 40));  // subnormal and tiny
        case 8: return double(r.in(-745, 709)) + (r.next() & 1 ? 0.0 : r.unit() * 0x1p-20);
        default: return kSpecial[r.next() % 9];
    }
}

// Doubles x in [1, 8) whose cube root lies within about 2^-22 units in the last place of a
// midpoint m = M 2^-53 between doubles (M odd): m^3 within 2^-22 units of x's own of a double,
// found by walking M by 2 away from each end of the three binades of x (M^3 mod 2^128 by its
// forward differences, against x's unit there, 2^(107 + b) in M^3's). The cube root's kernel errs
// most at those ends (its first guess is least close there, the root near 2 most of all, where the
// walks are longest), so these are the inputs that a margin below its error bound gets wrong.
// Their number grows with `steps`.
std::vector<double>& cbrt_near_ties() {
    static std::vector<double> found;
    return found;
}

void find_cbrt_near_ties(uint64_t steps) {
    using u128 = unsigned __int128;
    struct Walk {
        long double from;  // the root where the walk starts
        int dir, b;        // its direction; x in [2^b, 2^(b+1))
        uint64_t share;    // steps / share steps
    };
    static const Walk walks[] = {{1.0L, 1, 0, 12},
                                 {1.2599210498948731648L, -1, 0, 12},
                                 {1.2599210498948731648L, 1, 1, 12},
                                 {1.5874010519681994748L, -1, 1, 3},
                                 {1.5874010519681994748L, 1, 2, 3},
                                 {2.0L, -1, 2, 3}};
    for (const Walk& w : walks) {
        uint64_t a = std::min(uint64_t(w.from * 0x1p53L), (uint64_t(1) << 54) - 1) | 1;
        const u128 A = a, S = u128(int64_t(2 * w.dir));  // the step, modulo 2^128
        const u128 unit = (u128(1) << (107 + w.b)) - 1, near = u128(1) << (85 + w.b);
        u128 f = A * A * A, d1 = 3 * A * A * S + 3 * A * S * S + S * S * S, d2 = 6 * A * S * S + 6 * S * S * S;
        const u128 d3 = 6 * S * S * S;
        for (uint64_t i = 0; i < steps / w.share; ++i, a += 2 * w.dir) {
            const u128 low = f & unit;
            if (low < near || unit - low < near) {
                const long double m = (long double)a * 0x1p-53L;
                cbrt_near_ties().push_back(double(m * m * m));  // within 2^-11 units of m^3: its nearest
            }
            f += d1;
            d1 += d2;
            d2 += d3;
        }
    }
}

double draw_cbrt(Rng& r, int k) {
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 2047));
        case 2: return (r.unit() * 2.0 - 1.0) * 100.0;
        case 3: {  // cubes of doubles of few bits, and their neighbours: exact roots and near-midpoints
            const double y = std::ldexp(double(r.next() >> r.in(11, 46)), int(r.in(-300, 300)));
            return step(r, y * y * y) * (r.next() & 1 ? 1.0 : -1.0);
        }
        case 4: {  // near a tie: cubes of the midpoints between doubles, rounded, and the nearest found
            double c;
            if (r.next() & 1 && !cbrt_near_ties().empty()) {
                c = cbrt_near_ties()[r.next() % cbrt_near_ties().size()];
            } else {
                const long double h = 1.0L + (long double)(r.next() >> 12) * 0x1p-52L + 0x1p-53L;  // exact
                c = double(h * h * h);
            }
            return step(r, std::ldexp(c, int(3 * r.in(-300, 300)))) * (r.next() & 1 ? 1.0 : -1.0);
        }
        case 5: return with_exponent(r, r.in(0, 3));  // subnormal, least normal
        case 6: return step(r, std::ldexp(1.0, int(r.in(-1074, 1023))));  // powers of 2 and neighbours
        case 7: return with_exponent(r, 2046);
        case 8: return std::ldexp(r.unit() + 1.0, int(r.in(-1022, 1023)));
        default: return kSpecial[r.next() % 9];
    }
}

// tanh's, sinh's and cosh's: in a block of one kind (`band` >= 0), every input near one of the edges
// where a whole piece's road changes (sinh's 2^-28 and 22 to 38, where expm1's roads end; tanh's
// 19 to 22, where its result turns 1; cosh's 22) or where cosh's lanes change road (0.5 ln 2), or
// ordinary inputs with a rare NaN or infinity, so that a piece holds no other input off the common
// road; elsewhere as exp's.
double draw_hyperbolic(Rng& r, int k, int band) {
    if (band < 0 || k != 3) return draw_exp(r, k);
    const double sign = r.next() & 1 ? 1.0 : -1.0;
    switch (band % 5) {
        case 0: return sign * std::ldexp(1.0 + r.unit(), int(r.in(-29, -28)));
        case 1: return sign * (18.5 + r.unit() * 22.0);
        case 2: return sign * step(r, r.next() & 1 ? 22.0 : 0x1p-28);
        case 3: return r.next() % 64 == 0 ? kSpecial[r.next() % 4 == 0 ? 6 : r.next() % 2] : sign * r.unit() * 4.0;
        // cosh's 0.5 ln 2 by its leading 32 bits, 0x3FD62E42 on one road and 0x3FD62E43 on the other.
        default: return sign * std::bit_cast<double>(0x3FD62E4200000000ull + (r.next() >> 31));
    }
}

// expm1's: in a block of one kind, inputs from 64 units below the last x of k = -1 below 0 or of k
// = 56 above, where a whole piece's road changes, to a block's own distance beyond (8 units to
// 2^52); elsewhere as exp's.
double draw_expm1(Rng& r, int k, int band) {
    if (band >= 0 && k == 2 && band % 2 == 1) {
        // A block within -1.03 < x < 10.05, where a piece takes only the roads of k from -1 to 14:
        // uniform, or near those roads' edges (0.5 ln 2 either way, 1.5 ln 2, k = 1 with r = -0.25,
        // (j + 1/2) ln 2 for j to 13, the bound).
        if (r.next() & 1) return -1.03 + r.unit() * 11.08;
        static const double e[] = {0x1.62e42fefa39efp-2, -0x1.62e42fefa39efp-2, 0x1.0a2b23f3bab73p+0,
                                   0x1.c5c85fdf473dep-2, 0x1.62e43p-2, 0x1.0a2b2p+0, 0x1.4p3, 0x1.4199999999996p3};
        const uint64_t j = r.next() % 22;
        return step(r, j < 8 ? e[j] : (double(j - 7) + 0.5) * 0x1.62e42fefa39efp-1);
    }
    if (band < 0 || k != 3) return draw_exp(r, k);
    const uint64_t edge = band % 2 == 0 ? 0xBFF0A2B23F3BAB73ull : 0x404394D72518E724ull;
    const int64_t beyond = int64_t(8) << (7 * (band / 2 % 8));
    return std::bit_cast<double>(edge + uint64_t(r.in(-64, beyond)));
}

double draw_log1p(Rng& r, int k) {
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 2047));
        case 2: return r.unit() * 2.0 - 1.0;
        case 3: return (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(0, 64)));
        case 4: {  // the edges: 2^-29, 2^-54, -0.2929, 0.41422, 2^53, sqrt(2) - 1 and its half, -1
            static const double e[] = {0x1p-29, 0x1p-54, -0x1.2bec4p-2, 0x1.a827ap-2, 0x1p53, 0x1.6a09ep0 - 1.0,
                                       0x1.6a09ep-1 - 1.0, -1.0, 0x1.2bec4p-2};
            return step(r, e[r.next() % 9] * (r.next() & 1 ? 1.0 : -1.0));
        }
        case 5:  // 1 + x a power of 2, or its predecessor (the significand whose reciprocal is hardest)
            if (r.next() & 1) return step(r, std::ldexp(0x1.fffffffffffffp0, int(r.in(-60, 80))) - 1.0);
            return std::ldexp(1.0, int(r.in(-60, 80))) - 1.0;
        case 6: {  // u's leading 20 bits near those of 1 and 2 (the short polynomial's edges among them)
            const uint64_t m = r.next() & 3 ? r.next() >> 44 : 0xFFFFC + (r.next() & 3);
            return step(r, std::ldexp(1.0 + double(m) * 0x1p-20, int(r.in(-60, 80))) - 1.0);
        }
        case 7: return r.unit() * 100.0;
        // A whole piece from 2^20 units below 2^53 to a distance above of its block's (8 units to
        // 2^45), where a piece's road changes.
        case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 77:
            return std::bit_cast<double>(0x4340000000000000ull + uint64_t(r.in(-(1 << 20), int64_t(8) << (6 * (k - 70)))));
        case 8: return std::ldexp(r.unit() + 1.0, int(r.in(-1074, 1023)));
        default: return kSpecial[r.next() % 9];
    }
}

double draw_log(Rng& r, int k) {
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 2047), false);
        case 2: return 0x1.ep-1 + r.unit() * (0x1.09p0 - 0x1.ep-1);  // the road about 1
        case 3: return 1.0 + (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(4, 60)));
        case 4: {  // the edges of the road about 1 and of the table's intervals, up to 2^40 units from them, and (log10's x') their multiples by powers of 2
            static const double e[] = {0x1.ep-1, 0x1.09p0, 0x1.ea4afp-1, 0x1.0b559p0, 0.5, 2.0, 0x1.109p0};
            double v = r.next() & 1 ? e[r.next() % 7]
                                    : std::ldexp(0x1.6p-1 + double(r.in(0, 128)) * 0x1p-8 * 1.375, int(r.in(-1074, 1023)));
            if (r.next() & 1) {
                const uint64_t d = r.next() >> (64 - r.in(1, 40));
                v = std::bit_cast<double>(r.next() & 1 ? std::bit_cast<uint64_t>(v) + d : std::bit_cast<uint64_t>(v) - d);
            }
            if (r.next() & 1) v = std::ldexp(v, int(r.in(-60, 60)));
            return step(r, v);
        }
        case 5: return with_exponent(r, r.in(0, 1), false);  // subnormal, the least normal
        case 6: return r.unit() * 8.0;
        case 7: return std::ldexp(1.0, int(r.in(-1074, 1023))) * (r.next() & 1 ? 1.0 : r.unit() + 0.5);
        case 8: return step(r, 1.0);
        default: return kSpecial[r.next() % 9];
    }
}

// atan's inputs: every exponent, each road's ends (A, 1/16, 1, 16, E) and each table interval's
// (the half-integers of 256 u, below 1 and, through 1/u, above), subnormals, huge and special.
double draw_atan(Rng& r, int k) {
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 2047));
        case 2: return (r.unit() * 2.0 - 1.0) * 2.0;
        case 3: return (r.unit() * 2.0 - 1.0) * 40.0;
        case 4: return with_exponent(r, 1023 + r.in(-40, 60));
        case 5: {
            static const double e[] = {0x1.bb67ap-27, 0x1p-4, 1.0, 16.0, 0x1.49ff2p52};
            return step(r, e[r.next() % 5] * (r.next() & 1 ? 1.0 : -1.0));
        }
        case 6: {  // the ends of each table interval, u and 1/u (a block of these lies wholly on the table)
            const double e = double(2 * r.in(16, 255) + 1) / 512.0;
            return step(r, (r.next() & 1 ? e : 1.0 / e) * (r.next() & 1 ? 1.0 : -1.0));
        }
        case 7: return with_exponent(r, r.in(0, 40));
        case 8: return with_exponent(r, r.in(2000, 2046));
        default: return kSpecial[r.next() % 9];
    }
}

// tan's arguments: every exponent, each road's edges by |x| (g1 .. g5, 2^-1022), the edges of
// the table's rows, the doubles nearest the multiples of pi/2 up to beyond 1e8 (a tiny reduced
// argument: the odd multiples give the library's double-double division) and their neighbours,
// the reduced argument about g2 and pi/4 (where the road and the multiple's parity change),
// subnormals and the special values. In a block of one kind (`band` >= 0) the tiny kind is
// arguments of at most g2 in magnitude (g2 itself and the units below it among them), where a whole
// piece takes the polynomial road alone, with a rare one beyond g2 (ordinary, NaN or infinite).
double draw_tan(Rng& r, int k, int band) {
    constexpr double kHalfPi = 0x1.921fb54442d18p0;
    if (band >= 0 && k == 7) {
        const double sign = r.next() & 1 ? 1.0 : -1.0;
        // One in 64, 512 or 4096 by the block: most pieces with one or more, or with none.
        const uint64_t c = r.next() % (uint64_t(64) << (band % 3 * 3));
        if (c == 0) {
            const uint64_t d = r.next() % 3;
            if (d == 0) return kSpecial[r.next() % 9];
            return d == 1 ? sign * std::bit_cast<double>(0x3FAF212D00000001ull + uint64_t(r.in(0, 2))) : (r.unit() * 2.0 - 1.0) * 25.0;
        }
        if (c < 8) return sign * std::bit_cast<double>(0x3FAF212D00000000ull - uint64_t(r.in(0, 2)));
        return with_exponent(r, r.in(0, 1023 - 6));
    }
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(1023 - 60, 1023 + 28));
        case 2: return (r.unit() * 2.0 - 1.0) * 25.0;
        case 3: {  // next to a multiple of pi/2, from 1 to about 2^27
            const double m = std::floor(std::ldexp(1.0 + r.unit(), int(r.in(0, 26))));
            return step(r, m * kHalfPi) * (r.next() & 1 ? 1.0 : -1.0);
        }
        case 4: {  // a road's edge, next to it or within 2^-7 of it
            static const double e[] = {0x1.b096cp-27, 0x1.f212dp-5, 0x1.92f1ap-1, 25.0, 1e8, 0x1p-1022, kHalfPi, 0.0};
            const double v = e[r.next() % 8] * (r.next() & 1 ? 1.0 : 1.0 + (r.unit() - 0.5) * 0x1p-6);
            return step(r, v) * (r.next() & 1 ? 1.0 : -1.0);
        }
        case 5: {  // a row's edge, about 0 or about a multiple of pi/2
            const double e = (double(r.in(0, 186)) + 15.5) / 256.0, m = double(r.in(0, 40)) * kHalfPi;
            return step(r, r.next() & 1 ? m + e : m - e) * (r.next() & 1 ? 1.0 : -1.0);
        }
        case 6: return std::ldexp(0.5 + 0.5 * r.unit(), int(r.in(5, 28))) * (r.next() & 1 ? 1.0 : -1.0);
        case 7: return with_exponent(r, r.in(0, 1023 - 26));  // subnormal and tiny
        case 8: {  // the reduced argument about g2 or pi/4
            static const double d[] = {0x1.f212dp-5, -0x1.f212dp-5, 0x1.921fb54442d18p-1, -0x1.921fb54442d18p-1};
            const double m = std::floor(std::ldexp(1.0 + r.unit(), int(r.in(0, 26))));
            return step(r, m * kHalfPi + d[r.next() % 4] * (1.0 + (r.unit() - 0.5) * 0x1p-20));
        }
        default: return kSpecial[r.next() % 9];
    }
}

// asin's and acos's inputs: every exponent below 1 (down to subnormals), uniform over [-1, 1] and near 1, each
// edge of its roads (2^-26, 0.125, 0.25, 0.5, 0.75, 0.921875, 0.953125, 0.96875, 1) and of every
// interval of its table (a step of 2^-7 in the high word), 1 - 2^-k, and beyond 1; acos's 2^-55.
double draw_asin(Rng& r, int k) {
    const double s = r.next() & 1 ? 1.0 : -1.0;
    switch (k) {
        case 0: return std::bit_cast<double>(r.next());
        case 1: return with_exponent(r, r.in(0, 1023));
        case 2: return r.unit() * 2.0 - 1.0;
        case 3: return s * (0.96875 + r.unit() * 0.03125);
        case 4: {
            static const double e[] = {0x1p-26, 0.125, 0.25, 0.5, 0.75, 0.921875, 0.953125, 0.96875, 1.0, 0x1p-55};
            return s * step(r, e[r.next() % 10]);
        }
        case 5: return s * step(r, std::bit_cast<double>(uint64_t(0x3FC00000 + 0x2000 * r.in(0, 384)) << 32));
        case 6: return s * step(r, 1.0 - std::ldexp(1.0, -int(r.in(1, 53))));
        case 7: return s * (0.125 + r.unit() * 0.875);
        case 8: return with_exponent(r, r.in(1023, 2047));
        default: return kSpecial[r.next() % 9];
    }
}

// atan2's pairs: both operands over every exponent; quotients |y/x| at each road's end (1/16,
// 1) and each table interval's, in every quadrant; exponents apart by about 57 (the library's
// shortcuts) and operands near 2^+-500 (its scaling), subnormal, zero, infinite and NaN in
// either place and both.
void draw_atan2(Rng& r, int k, double& y, double& x) {
    auto quadrant = [&] {
        if (r.next() & 1) y = -y;
        if (r.next() & 1) x = -x;
        if (r.next() & 1) std::swap(x, y);
    };
    switch (k) {
        case 0: y = std::bit_cast<double>(r.next()), x = std::bit_cast<double>(r.next()); return;
        case 1: y = with_exponent(r, r.in(0, 2047)), x = with_exponent(r, r.in(0, 2047)); return;
        case 2: {
            x = (r.unit() + 0.5) * std::ldexp(1.0, int(r.in(-20, 20)));
            static const double e[] = {0x1p-4, 1.0};
            y = step(r, x * (r.next() & 1 ? e[r.next() % 2] : double(2 * r.in(15, 256) + 1) / 512.0));
            quadrant();
            return;
        }
        case 3: {  // ordinary pairs, one operand in eight a signed zero (a block of these has no other road)
            x = (r.unit() * 2.0 - 1.0) * 100.0, y = (r.unit() * 2.0 - 1.0) * 100.0;
            const uint64_t z = r.next() % 16;
            if (z < 2) (z ? x : y) = r.next() & 1 ? 0.0 : -0.0;
            return;
        }
        case 4: {  // exponents 55 .. 59 apart, either way, far from the scaling's ends (kind 1 has the rest)
            const int64_t e = r.in(1023 - 440, 1023 + 440), d = r.in(55, 59);
            y = with_exponent(r, e), x = with_exponent(r, e - d < 0 ? e + d : e - d);
            if (r.next() & 1) std::swap(x, y);
            return;
        }
        case 5: {  // near 2^-500 and 2^500, and subnormal
            const int64_t e = r.next() % 3 == 0 ? r.in(0, 40) : (r.next() & 1 ? 523 : 1523) + r.in(-40, 40);
            y = with_exponent(r, e), x = with_exponent(r, e + r.in(-56, 56));
            return;
        }
        case 6: x = (r.unit() * 2.0 - 1.0), y = x * (r.unit() * 0x1p-4); quadrant(); return;
        case 7: x = (r.unit() * 2.0 - 1.0), y = step(r, x); quadrant(); return;  // |y| = |x| and near
        case 8:
            y = r.next() & 1 ? kSpecial[r.next() % 9] : with_exponent(r, r.in(0, 2047));
            x = r.next() & 1 ? kSpecial[r.next() % 9] : (r.unit() * 2.0 - 1.0) * 10.0;
            if (r.next() & 1) std::swap(x, y);
            return;
        default: y = kSpecial[r.next() % 9], x = kSpecial[r.next() % 9]; return;
    }
}

// pow's pairs: every exponent of both, bases next to 1 with large exponents, products y log(x)
// on both sides of each edge of exp's road (2^-54, 512, 1024, overflow, underflow), the edges of
// y's road (2^-65, 2^63), exact powers of 2, negative bases with integer and half-integer
// exponents, subnormal bases and the special values in either place.
void draw_pow(Rng& r, int k, double& x, double& y) {
    switch (k) {
        case 0: x = std::bit_cast<double>(r.next()), y = std::bit_cast<double>(r.next()); return;
        case 1: x = with_exponent(r, r.in(1, 2046), false), y = with_exponent(r, r.in(0x3A0, 0x450)); return;
        case 2: x = 0x1.69555p-1 + r.unit() * 0x1.69555p-1, y = (r.unit() * 2.0 - 1.0) * 100.0; return;
        case 3:
            x = step(r, 1.0 + (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, -int(r.in(20, 53))));
            y = (r.unit() * 2.0 - 1.0) * std::ldexp(1.0, int(r.in(0, 62)));
            return;
        case 4: {
            static const double e[] = {0x1p-54, 0x1p9, 0x1p10, 709.782712893384, -745.13321910194122,
                                       -708.39641853226408, 0x1p-53, -0x1p-54};
            x = with_exponent(r, r.in(1, 2046), false);
            const double l = std::log(x);
            y = l == 0.0 ? 1.0 : step(r, e[r.next() % 8] / l * (1.0 + (r.unit() - 0.5) * 0x1p-30));
            return;
        }
        case 5:
            x = double(r.in(-20, 20)) * (r.next() & 1 ? 1.0 : r.unit());
            y = double(r.in(-60, 60)) * (r.next() & 1 ? 1.0 : 0.5);
            return;
        case 6: x = with_exponent(r, 0, false), y = (r.unit() * 2.0 - 1.0) * 2.0; return;
        case 7:
            x = with_exponent(r, r.in(1, 2046), false);
            y = step(r, (r.next() & 1 ? 0x1p-65 : 0x1p63) * (r.next() & 1 ? 1.0 : -1.0));
            return;
        case 8: x = std::ldexp(1.0, int(r.in(-1022, 1023))), y = (r.unit() * 2.0 - 1.0) * 1100.0; return;
        default:
            x = r.next() & 1 ? kSpecial[r.next() % 9] : with_exponent(r, r.in(0, 2047));
            y = r.next() & 1 ? kSpecial[r.next() % 9] : (r.unit() * 2.0 - 1.0) * 10.0;
            return;
    }
}

// pow's kernels (atan2's with `atan2` set); every fourth block with one number as either operand.
int check_pow(uint64_t count, bool atan2 = false) {
#if defined(BR_HAVE_X86_KERNELS)
    const VectorLevel found = detail::detect_level();
    struct Level {
        const char* name;
        PowerLoop loop;
        bool present;
    } levels[] = {{"avx2", atan2 ? &atan2_run_avx2 : &pow_run_avx2, found >= VectorLevel::avx2},
                  {"avx512", atan2 ? &atan2_run_avx512 : &pow_run_avx512, found >= VectorLevel::avx512}};
    const char* fn = atan2 ? "atan2" : "pow";
    auto library = [atan2](double a, double b) { return atan2 ? std::atan2(a, b) : std::pow(a, b); };
    constexpr int64_t kBlock = 4096;
    std::vector<double> x(kBlock), y(kBlock), want(kBlock), got(kBlock);
    for (const Level& lv : levels) {
        if (!lv.present) continue;
        Rng r{count * 0x2545F4914F6CDD1Dull + (atan2 ? 211 : 101)};
        uint64_t done = 0;
        while (done < count) {
            const int64_t n = int64_t(std::min<uint64_t>(kBlock, count - done));
            const uint64_t block = done / kBlock;
            const int band = block % 2 == 0 ? -1 : int(block / 20);
            for (int64_t i = 0; i < n; ++i) {
                const int kind = block % 2 == 0 ? int((done + uint64_t(i)) % 10) : int(block / 2 % 10);
                if (atan2) draw_atan2(r, kind, x[i], y[i]);
                else draw_pow(r, kind, x[i], y[i]);
            }
            const int64_t skip = int64_t(block % 3);
            const int64_t sa = block % 4 == 3 && block % 8 == 3 ? 0 : 1, sb = block % 4 == 3 && sa == 1 ? 0 : 1;
            for (int64_t i = skip; i < n; ++i) want[i] = library(x[sa ? i : skip], y[sb ? i : skip]);
            lv.loop(x.data() + skip, sa, y.data() + skip, sb, got.data() + skip, n - skip);
            for (int64_t i = skip; i < n; ++i) {
                if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i])) {
                    std::fprintf(stderr, "%s %s(%a, %a): library %a, ours %a\n", lv.name, fn, x[sa ? i : skip],
                                 y[sb ? i : skip], want[i], got[i]);
                    return 1;
                }
            }
            done += uint64_t(n);
        }
        std::printf("%s %s: %" PRIu64 " inputs, probe %s\n", lv.name, fn, count,
                    (atan2 ? arctan2_agrees(lv.loop) : power_agrees(lv.loop)) ? "accepts" : "refuses");
    }
#else
    (void)count;
#endif
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : uint64_t(1) << 21;
    struct Kernel {
        const char* level;
        const char* fn;
        Transcendental f;
        TranscendentalLoop loop;
        int index;
    };
    std::vector<Kernel> kernels;
#if defined(BR_HAVE_X86_KERNELS)
    const VectorLevel found = detail::detect_level();
    static const char* const names[] = {"exp", "log", "cbrt", "log2", "log10", "expm1", "tanh", "sinh", "cosh", "log1p",
                                        "atan", "asin", "acos", "tan"};
    static constexpr TranscendentalLoop avx2[] = {&exp_run_avx2, &log_run_avx2, &cbrt_run_avx2, &log2_run_avx2,
                                                  &log10_run_avx2, &expm1_run_avx2, &tanh_run_avx2, &sinh_run_avx2,
                                                  &cosh_run_avx2, &log1p_run_avx2, &atan_run_avx2, &asin_run_avx2,
                                                  &acos_run_avx2, &tan_run_avx2};
    static constexpr TranscendentalLoop avx512[] = {&exp_run_avx512, &log_run_avx512, &cbrt_run_avx512,
                                                    &log2_run_avx512, &log10_run_avx512, &expm1_run_avx512,
                                                    &tanh_run_avx512, &sinh_run_avx512, &cosh_run_avx512,
                                                    &log1p_run_avx512, &atan_run_avx512, &asin_run_avx512,
                                                    &acos_run_avx512, &tan_run_avx512};
    for (int f = 0; f < 14; ++f) {
        if (which != "all" && which != names[f]) continue;
        const Transcendental t = Transcendental(f);
        if (found >= VectorLevel::avx2) kernels.push_back({"avx2", names[f], t, avx2[f], 1});
        if (found >= VectorLevel::avx512) kernels.push_back({"avx512", names[f], t, avx512[f], 2});
    }
#endif
    if ((which == "all" || which == "pow") && check_pow(count) != 0) return 1;
    if ((which == "all" || which == "atan2") && check_pow(count, true) != 0) return 1;
    if (which == "all" || which == "cbrt") {
        find_cbrt_near_ties(std::min<uint64_t>(std::max<uint64_t>(count * 64, uint64_t(1) << 28), uint64_t(1) << 33));
        std::printf("cbrt: %zu inputs next to a tie\n", cbrt_near_ties().size());
    }
    constexpr int64_t kBlock = 4096;
    constexpr int kKinds = 10;
    std::vector<double> x(kBlock), want(kBlock), got(kBlock);
    for (const Kernel& k : kernels) {
        Rng r{count * 0x2545F4914F6CDD1Dull + 7 + uint64_t(k.f)};
        uint64_t done = 0;
        while (done < count) {
            const int64_t n = int64_t(std::min<uint64_t>(kBlock, count - done));
            const uint64_t block = done / kBlock;
            const int band = block % 2 == 0 ? -1 : int(block / 20);
            for (int64_t i = 0; i < n; ++i) {
                const int kind = block % 2 == 0 ? int((done + uint64_t(i)) % kKinds) : int(block / 2 % kKinds);
                switch (k.f) {
                    case Transcendental::exp: x[i] = draw_exp(r, kind), want[i] = std::exp(x[i]); break;
                    case Transcendental::log: x[i] = draw_log(r, kind), want[i] = std::log(x[i]); break;
                    case Transcendental::log2: x[i] = draw_log(r, kind), want[i] = std::log2(x[i]); break;
                    case Transcendental::log10: x[i] = draw_log(r, kind), want[i] = std::log10(x[i]); break;
                    case Transcendental::expm1: x[i] = draw_expm1(r, kind, band), want[i] = std::expm1(x[i]); break;
                    case Transcendental::tanh: x[i] = draw_hyperbolic(r, kind, band), want[i] = std::tanh(x[i]); break;
                    case Transcendental::sinh: x[i] = draw_hyperbolic(r, kind, band), want[i] = std::sinh(x[i]); break;
                    case Transcendental::cosh: x[i] = draw_hyperbolic(r, kind, band), want[i] = std::cosh(x[i]); break;
                    case Transcendental::log1p:
                        x[i] = draw_log1p(r, band >= 0 && kind == 7 && band % 2 ? 70 + band / 2 % 8 : kind), want[i] = std::log1p(x[i]);
                        break;
                    case Transcendental::atan: x[i] = draw_atan(r, kind), want[i] = std::atan(x[i]); break;
                    case Transcendental::asin: x[i] = draw_asin(r, kind), want[i] = std::asin(x[i]); break;
                    case Transcendental::acos: x[i] = draw_asin(r, kind), want[i] = std::acos(x[i]); break;
                    case Transcendental::tan: x[i] = draw_tan(r, kind, band), want[i] = std::tan(x[i]); break;
                    default: x[i] = draw_cbrt(r, kind), want[i] = cbrt_correctly_rounded(x[i]); break;
                }
            }
            const int64_t skip = int64_t(block % 3);
            k.loop(x.data() + skip, got.data() + skip, n - skip);
            for (int64_t i = skip; i < n; ++i) {
                if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i])) {
                    std::fprintf(stderr, "%s %s(%a): library %a, ours %a\n", k.level, k.fn, x[i], want[i], got[i]);
                    return 1;
                }
            }
            done += uint64_t(n);
        }
        std::printf("%s %s: %" PRIu64 " inputs, probe %s\n", k.level, k.fn, count,
                    transcendental_agrees(k.f, k.loop) ? "accepts" : "refuses");
    }
    std::printf("ok\n");
    return 0;
}
