// The element rules of the one-argument maps: each a single call of the C library, a single IEEE
// operation, a rule on the bit pattern, or (atanh, cbrt) an exact formula of our own. The same
// rule serves the serial and the pooled road, so the values never depend on the road.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "mathematics/hypot_lanes.h"
#include "mathematics/transcendental.h"

namespace brontel::math {

inline constexpr uint64_t kSignBit = uint64_t(1) << 63;

// The rounding rules to an integral value: to -inf, to +inf, toward zero, to nearest with ties to
// even (the current rounding mode, as rint), to nearest with ties away from zero (C's round).
enum class RoundMode { floor, ceil, trunc, half_even, half_away };

// A contiguous-run kernel of one rounding rule at one vector level: out = rule(in * scale) / scale
// with scale 1 (no product, no quotient) for the plain rules; a NaN comes back with its own bits
// (a signalling one too) unless a scale quietens it. Every level gives the bits of the scalar rule
// for every input: infinities, -0.0, values beyond 2**52 (rounding.cpp).
using RoundLoop = void (*)(const double* in, double* out, int64_t n, double scale);

// The kernel of rule `m` at the level in force: picked once per call, when the rule object is
// made, never per run.
RoundLoop round_loop(RoundMode m);

// A contiguous run through a picked kernel, turned round like the two-operand passes.
void round_run(RoundLoop loop, const double* in, double* out, int64_t n, double scale = 1.0);

// The loop of a rounding rule R (which brings `apply`): contiguous runs through the kernel picked
// when the rule was made, any other run element by element.
template <class R, RoundMode M>
struct RoundingRule {
    RoundLoop loop = round_loop(M);
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        if (si == 1 && so == 1) return round_run(loop, in, out, n);
        for (int64_t i = 0; i < n; ++i) out[i * so] = static_cast<const R&>(*this).apply(in[i * si]);
    }
};

// exp, expm1, log, log1p, log2, log10, tanh, sinh and cosh: the library's call, or its steps in a vector kernel with its bits where the probe
// found them equal (transcendental.h); a run read with a step goes through a block on the stack.
// (Also cbrt's loop, below.)
template <class R, Transcendental F>
struct TranscendentalRule {
    TranscendentalLoop loop = transcendental_loop(F);
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        const auto& rule = static_cast<const R&>(*this);
        if (loop == nullptr || n < 4) {
            for (int64_t i = 0; i < n; ++i) out[i * so] = rule.apply(in[i * si]);
            return;
        }
        if (si == 1 && so == 1) return loop(in, out, n);
        constexpr int64_t kBlock = 256;
        double a[kBlock], b[kBlock];
        for (int64_t s = 0; s < n; s += kBlock) {
            const int64_t m = n - s < kBlock ? n - s : kBlock;
            for (int64_t k = 0; k < m; ++k) a[k] = in[(s + k) * si];
            loop(a, so == 1 ? out + s : b, m);
            if (so != 1)
                for (int64_t k = 0; k < m; ++k) out[(s + k) * so] = b[k];
        }
    }
};
// The C library's functions.
struct Sin {
    double apply(double v) const { return std::sin(v); }
};
struct Cos {
    double apply(double v) const { return std::cos(v); }
};
struct Tan : TranscendentalRule<Tan, Transcendental::tan> {
    double apply(double v) const { return std::tan(v); }
};
struct Sinh : TranscendentalRule<Sinh, Transcendental::sinh> {
    double apply(double v) const { return std::sinh(v); }
};
struct Cosh : TranscendentalRule<Cosh, Transcendental::cosh> {
    double apply(double v) const { return std::cosh(v); }
};
struct Tanh : TranscendentalRule<Tanh, Transcendental::tanh> {
    double apply(double v) const { return std::tanh(v); }
};
struct Exp : TranscendentalRule<Exp, Transcendental::exp> {
    double apply(double v) const { return std::exp(v); }
};
struct Log : TranscendentalRule<Log, Transcendental::log> {
    double apply(double v) const { return std::log(v); }
};
struct Log10 : TranscendentalRule<Log10, Transcendental::log10> {
    double apply(double v) const { return std::log10(v); }
};
struct Log2 : TranscendentalRule<Log2, Transcendental::log2> {
    double apply(double v) const { return std::log2(v); }
};
struct Asin : TranscendentalRule<Asin, Transcendental::asin> {
    double apply(double v) const { return std::asin(v); }
};
struct Acos : TranscendentalRule<Acos, Transcendental::acos> {
    double apply(double v) const { return std::acos(v); }
};
struct Atan : TranscendentalRule<Atan, Transcendental::atan> {
    double apply(double v) const { return std::atan(v); }
};
struct Log1p : TranscendentalRule<Log1p, Transcendental::log1p> {
    double apply(double v) const { return std::log1p(v); }
};
struct Acosh {
    double apply(double v) const { return std::acosh(v); }
};
struct Asinh {
    double apply(double v) const { return std::asinh(v); }
};
struct Expm1 : TranscendentalRule<Expm1, Transcendental::expm1> {
    double apply(double v) const { return std::expm1(v); }
};
// (re, im) -> |re + im i| without intermediate overflow: the magnitude of the module function
// `abs(x)`, the C library's hypot to the bit (hypot_lanes.h), a vector loop at every level through
// `lanes_unscaled` (a block with a lane it cannot take taken again by `lanes`); NaN from the formula
// (a part infinite or NaN) sends the pair to the library itself.
struct Hypot {
    template <class T>
    [[gnu::always_inline]] static T lanes(T re, T im) { return hypot_lanes(re, im); }
    template <bool Divide, class T>
    [[gnu::always_inline]] static T lanes_unscaled(T re, T im, PartRange<T>* range) {
        return hypot_lanes_unscaled<Divide>(re, im, range);
    }
    template <class T>
    [[gnu::always_inline]] static bool in_unscaled_range(const PartRange<T>& r) { return unscaled_range(r); }
    double apply(double re, double im) const { return hypot_lanes(re, im); }
    template <class T>
    [[gnu::always_inline]] auto off_range(T m) const { return m != m; }
    double fallback(double re, double im) const { return std::hypot(re, im); }
};

// Not the C library's atanh: this formula, in this order, is the function's definition
// (|x| > 1 and both infinities give NaN, +-1 give +-inf). A negative x in [-1, 0) takes it at -x
// and the result negated: for x near -1 the formula's quotient is near -1 and log1p of it keeps
// few digits (atanh(-1 + 2^-53) would be -18.37, not -18.71), while at -x the quotient is large.
struct Atanh {
    static double formula(double v) { return 0.5 * std::log1p((v + v) / (1.0 - v)); }
    double apply(double v) const { return v < 0.0 && v >= -1.0 ? -formula(-v) : formula(v); }
};

// The correctly rounded real cube root (cbrt.cpp), in a vector kernel that settles most elements
// by a fast exact test (transcendental_lanes.h) at the levels with fused multiply-adds.
double cbrt_correctly_rounded(double v);
struct Cbrt : TranscendentalRule<Cbrt, Transcendental::cbrt> {
    double apply(double v) const { return cbrt_correctly_rounded(v); }
};

// Single IEEE operations: the rounding ones are exact on the float itself, at any magnitude, and
// give a NaN back with its own bits (the rounding instruction would quieten a signalling one).
struct Sqrt {
    double apply(double v) const { return std::sqrt(v); }
};
struct Floor : RoundingRule<Floor, RoundMode::floor> {
    double apply(double v) const { return v != v ? v : std::floor(v); }
};
struct Ceil : RoundingRule<Ceil, RoundMode::ceil> {
    double apply(double v) const { return v != v ? v : std::ceil(v); }
};
struct Trunc : RoundingRule<Trunc, RoundMode::trunc> {
    double apply(double v) const { return v != v ? v : std::trunc(v); }
};
struct Square {
    double apply(double v) const { return v * v; }
};
struct Reciprocal {
    double apply(double v) const { return 1.0 / v; }
};
struct Deg2rad {
    double apply(double v) const { return v * 0.017453292519943295; }
};
struct Rad2deg {
    double apply(double v) const { return v * 57.29577951308232; }
};
// Two ordered comparisons: both zeros and NaN give +0.0.
struct Sign {
    double apply(double v) const { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }
};

// Rules on the bit pattern: every other bit, a NaN's payload included, is kept.
struct Abs {
    double apply(double v) const { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~kSignBit); }
};
struct Negate {
    double apply(double v) const { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ kSignBit); }
};

}  // namespace brontel::math
