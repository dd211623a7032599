// The one-argument maps on the engine, the complex formulas of the ten complex-aware ones, and
// absolute value and negation (the module function and the two slots).
#include <cmath>
#include <limits>

#include "mathematics/complex_unary.h"
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "mathematics/unary_rules.h"

namespace brontel::math {
namespace {

using pool::Cost;

// The complex formulas, evaluated as written: no scaling and no special cases (but in the square
// root, the tangents and the zero products below), so they overflow early where the real road
// does not.
struct SinCos {
    double s, c;
    explicit SinCos(double v) : s(std::sin(v)), c(std::cos(v)) {}
};

// x * y, but where both are NaN (a sine or cosine of an infinite part times an exp, sinh or cosh
// of a NaN one) the NaN of `x`: the machine's product gives the NaN of the operand that the
// compiler happened to put first, which it may swap from one build to the next, or from one copy
// of a formula to another. Each product below names the factor whose NaN the formula has given.
// On x86 the machine's own rule does it: the product's destination is its first operand.
inline double nan_of_first(double x, double y) {
#if defined(__x86_64__)
    asm("mulsd %1, %0" : "+x"(x) : "x"(y));
    return x;
#else
    return x != x ? x : x * y;
#endif
}
// x + y, the NaN of `x` where both are NaN.
inline double sum_nan_of_first(double x, double y) {
#if defined(__x86_64__)
    asm("addsd %1, %0" : "+x"(x) : "x"(y));
    return x;
#else
    return x != x ? x : x + y;
#endif
}

// s * big where s is the sine of a part: an exact zero sine (of a zero part) times an overflowed
// factor is that zero, not NaN (exp of 1000+0j is inf+0j, as the real road gives); every other
// product is the plain one, bit for bit. Where both are NaN, the sine's NaN (`KeepBig`: big's).
template <bool KeepBig = false>
inline double times_sine(double big, double s) {
    if (s == 0.0 && std::isinf(big)) return std::signbit(big) != std::signbit(s) ? -0.0 : 0.0;
    return KeepBig ? nan_of_first(big, s) : nan_of_first(s, big);
}

// cosh x and sinh x overflow from |x| = 710.48 on, where cosh x times a sine or cosine need not
// (cosh(710.6+1j) is 1.1e308+1.7e308j, not inf+infj). Up to |x| = 1420, where e^(|x|/2) itself
// overflows, the product is taken as f times e^(|x|/2) / 2 times e^(|x|/2): `beyond_cosh` tells
// when, `big_times` gives cosh x * f, or sinh x * f when `odd`.
inline bool beyond_cosh(double x) { return std::fabs(x) > 710.4758600739439 && std::fabs(x) < 1420.0; }
inline double big_times(double x, double f, bool odd) {
    const double h = std::exp(std::fabs(x) * 0.5);
    return ((odd && x < 0 ? -f : f) * (0.5 * h)) * h;
}

// The rules below that call exp, sinh or cosh of one part take, in their block form, the values
// of a whole block from the vector kernels (the library's bits, transcendental.h) and give them to
// the same formula as `apply`; the kernels' lanes off their road are the library's own call. The
// block's output parts hold those values until each element's result replaces them.
struct HyperbolicKernels {
    TranscendentalLoop sinh = transcendental_loop(Transcendental::sinh);
    TranscendentalLoop cosh = transcendental_loop(Transcendental::cosh);
    // sinh and cosh of `x` into `sh` and `ch`; false where there are no kernels.
    bool run(const double* x, double* sh, double* ch, int64_t n) const {
        if (sinh == nullptr || cosh == nullptr) return false;
        sinh(x, sh, n);
        cosh(x, ch, n);
        return true;
    }
};
// F(a, b, sinh y, cosh y) with y the part that is `Y` (0 the real one, 1 the imaginary one), and
// `apply` with the library's sinh and cosh.
template <class F, int Y>
struct WithHyperbolic : HyperbolicKernels {
    ComplexValue apply(double a, double b) const {
        const double y = Y == 0 ? a : b;
        return F::with(a, b, std::sinh(y), std::cosh(y));
    }
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (!run(Y == 0 ? a : b, o, q, n)) return apply_each(*this, a, b, o, q, n);
        for (int64_t i = 0; i < n; ++i) {
            const ComplexValue v = F::with(a[i], b[i], o[i], q[i]);
            o[i] = v.re;
            q[i] = v.im;
        }
    }
};
struct SinRule {
    static ComplexValue with(double a, double b, double sh, double ch) {
        SinCos t(a);
        if (beyond_cosh(b)) return {big_times(b, t.s, false), big_times(b, t.c, true)};
        return {times_sine(ch, t.s), nan_of_first(sh, t.c)};
    }
};
struct CosRule {
    static ComplexValue with(double a, double b, double sh, double ch) {
        SinCos t(a);
        if (beyond_cosh(b)) return {big_times(b, t.c, false), -big_times(b, t.s, true)};
        return {nan_of_first(t.c, ch), -times_sine(sh, t.s)};
    }
};
struct SinhRule {
    static ComplexValue with(double a, double b, double sh, double ch) {
        SinCos t(b);
        if (beyond_cosh(a)) return {big_times(a, t.c, true), big_times(a, t.s, false)};
        return {nan_of_first(t.c, sh), times_sine<true>(ch, t.s)};
    }
};
struct CoshRule {
    static ComplexValue with(double a, double b, double sh, double ch) {
        SinCos t(b);
        if (beyond_cosh(a)) return {big_times(a, t.c, false), big_times(a, t.s, true)};
        return {nan_of_first(t.c, ch), times_sine(sh, t.s)};
    }
};
struct ComplexSin : WithHyperbolic<SinRule, 1> {};
struct ComplexCos : WithHyperbolic<CosRule, 1> {};
struct ComplexSinh : WithHyperbolic<SinhRule, 0> {};
struct ComplexCosh : WithHyperbolic<CoshRule, 0> {};

// The quotient (p + qi) / (c + di), the module's complex division (complex_divide's steps, the
// same bits): the tangents of an infinite or NaN part, which follow the formulas sin / cos and
// sinh / cosh. The parts there are mostly NaN, and where a sum or a product meets two NaN, which
// one it gives is fixed here (`nan_of_first`) as each of the two quotients has given it: the
// operand as written, but in tanh's the sum of the numerator's product and its other part.
template <bool TanhOrder>
ComplexValue quotient(ComplexValue n, ComplexValue d) {
    const auto mul = [](double x, double y) { return nan_of_first(x, y); };
    const auto add = [](double x, double y) { return sum_nan_of_first(x, y); };
    const double xr = n.re, xi = n.im, yr = d.re, yi = d.im;
    const double ar = std::fabs(yr), ai = std::fabs(yi);
    if (ar >= ai) {
        if (ar == 0) return {xr / ar, xi / ar};
        const double rat = yi / yr, scl = 1.0 / add(yr, mul(yi, rat));
        const double sum = TanhOrder ? add(mul(xi, rat), xr) : add(xr, mul(xi, rat));
        return {mul(sum, scl), mul(xi - mul(xr, rat), scl)};
    }
    const double rat = yr / yi, scl = 1.0 / add(yi, mul(yr, rat));
    const double sum = TanhOrder ? add(xi, mul(xr, rat)) : add(mul(xr, rat), xi);
    return {mul(sum, scl), mul(mul(xi, rat) - xr, scl)};
}
// An infinite large part with a finite other part: the limit, +-1 on that part's axis with the
// other part a zero of the sign of sin(2y), where the quotient would be inf / inf.
inline bool cosh_overflows(double v) { return std::fabs(v) > 710.4758600739439; }
// tanh(a + bi) of finite parts by Kahan's formulas: with t = tan b, s = sinh a, beta = 1 + t^2,
// the value is (beta sqrt(1 + s^2) s, t) / (1 + beta s^2), no difference of nearly equal products
// (the quotient of sinh by cosh lost the imaginary part: tanh(30+1j) gave 7.7e-17j for 1.6e-26j,
// tanh(5+1j) kept 12 digits of it). From |a| = 22 on, tanh a is 1 to the last bit and the
// imaginary part is 4 sin b cos b e^(-2|a|), which underflows to a zero of that sign.
// Kahan's formulas where |a| < 22, s the sinh of a.
inline ComplexValue near_tanh(double b, double s) {
    const double t = std::tan(b), beta = 1.0 + t * t, rho = std::sqrt(1.0 + s * s);
    const double denom = 1.0 + beta * s * s;
    return {(beta * rho * s) / denom, t / denom};
}
ComplexValue finite_tanh(double a, double b) {
    if (std::fabs(a) >= 22.0) {
        const double e = std::exp(-std::fabs(a));
        const SinCos t(b);
        return {std::copysign(1.0, a), 4.0 * t.s * t.c * e * e};
    }
    return near_tanh(b, std::sinh(a));
}
// Whether tanh(a + bi) is `near_tanh(b, sinh a)`.
inline bool tanh_near(double a, double b) { return std::fabs(a) < 22.0 && std::isfinite(b); }
// The block form of tanh (and, the parts exchanged, tan): sinh of a whole block of the real parts
// from the kernel, which takes every element of finite parts with |a| < 22.
struct ComplexTanh {
    TranscendentalLoop sinh = transcendental_loop(Transcendental::sinh);
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (sinh == nullptr) return apply_each(*this, a, b, o, q, n);
        sinh(a, o, n);
        for (int64_t i = 0; i < n; ++i) {
            const ComplexValue v = tanh_near(a[i], b[i]) ? near_tanh(b[i], o[i]) : apply(a[i], b[i]);
            o[i] = v.re;
            q[i] = v.im;
        }
    }
    ComplexValue apply(double a, double b) const {
        if (std::isfinite(a) && std::isfinite(b)) return finite_tanh(a, b);
        if (cosh_overflows(a) && std::isfinite(b)) {
            const SinCos t(b);
            return {std::copysign(1.0, a), std::copysign(0.0, t.s * t.c)};
        }
        return quotient<true>(ComplexSinh{}.apply(a, b), ComplexCosh{}.apply(a, b));
    }
};
// tan(a + bi) is tanh(b + ai) with its parts exchanged.
struct ComplexTan {
    TranscendentalLoop sinh = transcendental_loop(Transcendental::sinh);
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (sinh == nullptr) return apply_each(*this, a, b, o, q, n);
        sinh(b, q, n);
        for (int64_t i = 0; i < n; ++i) {
            ComplexValue v;
            if (tanh_near(b[i], a[i])) {
                const ComplexValue h = near_tanh(a[i], q[i]);
                v = {h.im, h.re};
            } else {
                v = apply(a[i], b[i]);
            }
            o[i] = v.re;
            q[i] = v.im;
        }
    }
    ComplexValue apply(double a, double b) const {
        if (std::isfinite(a) && std::isfinite(b)) {
            const ComplexValue h = finite_tanh(b, a);
            return {h.im, h.re};
        }
        if (cosh_overflows(b) && std::isfinite(a)) {
            const SinCos t(a);
            return {std::copysign(0.0, t.s * t.c), std::copysign(1.0, b)};
        }
        return quotient<false>(ComplexSin{}.apply(a, b), ComplexCos{}.apply(a, b));
    }
};
struct ComplexExp {
    TranscendentalLoop exp = transcendental_loop(Transcendental::exp);
    ComplexValue apply(double a, double b) const { return with(a, b, std::exp(a)); }
    // e^a of a whole block from the kernel.
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (exp == nullptr) return apply_each(*this, a, b, o, q, n);
        exp(a, o, n);
        for (int64_t i = 0; i < n; ++i) {
            const ComplexValue v = with(a[i], b[i], o[i]);
            o[i] = v.re;
            q[i] = v.im;
        }
    }
    // (e = exp(a))
    static ComplexValue with(double a, double b, double e) {
        SinCos t(b);
        if (std::isinf(e) && std::isfinite(a)) {
            // e^a overflows from a = 709.79 on, where e^a cos b or e^a sin b need not (exp of
            // 710+1j is 1.207e308+infj, not inf+infj): each part times e^(a/2) twice.
            // Beyond a = 1419.6 e^(a/2) overflows too; a zero sine then keeps its zero there.
            const double h = std::exp(a * 0.5);
            return {(t.c * h) * h, times_sine(h, times_sine(h, t.s))};
        }
        return {nan_of_first(t.c, e), times_sine(e, t.s)};
    }
};
// a*a + b*b - 1 to about 2^-100 of the terms: each square split into its rounded value and the
// exact error of the rounding (fma), the sum taken with its own rounding errors (2Sum) kept.
inline double two_sum_error(double x, double y, double s) {
    const double yy = s - x;
    return (x - (s - yy)) + (y - yy);
}
inline double sum_of_squares_minus_one(double a, double b) {
    const double pa = a * a, ea = std::fma(a, a, -pa);
    const double pb = b * b, eb = std::fma(b, b, -pb);
    const double t1 = pa - 1.0, e1 = two_sum_error(pa, -1.0, t1);
    const double t2 = t1 + pb, e2 = two_sum_error(t1, pb, t2);
    return t2 + (((e1 + e2) + ea) + eb);
}
// b*b + a*a, b's NaN where both parts are NaN.
inline double squares(double a, double b) {
    return sum_nan_of_first(b * b, a * a);
}
// log |z| as 0.5 * log(b*b + a*a), but for three ranges of |z| where that sum would give inf,
// -inf or lost digits:
// - near 1 (the sum in [0.5, 2)), where the rounded sum carries an error of 2^-53 into a log that
//   tends to 0: 0.5 * log1p(a*a + b*b - 1) with the sum taken exactly enough (log(0.99999999+0j)
//   was -1.0000000094736443e-08, not -1.0000000100247595e-08);
// - beyond about 1e154 or under 1e-154 (the sum outside the normal range): log(hypot);
// - where hypot itself is subnormal, and so has fewer digits: both parts scaled by 2^54 first
//   (log(5e-324+5e-324j) was -744.44, the log of 5e-324, not -744.09);
// - where hypot of finite parts overflows: both parts halved first (log(1e308+1.5e308j) was inf,
//   not 709.79).
// An infinite part makes |z| infinite whatever the other part is, a NaN too (C's clog: log of
// inf+nanj and nan+infj is inf+nanj, not nan+nanj).
inline double log_magnitude(double a, double b) {
    constexpr double kMin = std::numeric_limits<double>::min(), kMax = std::numeric_limits<double>::max();
    constexpr double kLn2 = 0.6931471805599453;
    const double s = squares(a, b);
    if (s >= 0.5 && s < 2.0) return 0.5 * std::log1p(sum_of_squares_minus_one(a, b));
    if (s == s && !(s >= kMin && s <= kMax) && (a != 0 || b != 0)) {
        const double h = std::hypot(a, b);
        if (h < kMin) return std::log(std::hypot(a * 0x1p54, b * 0x1p54)) - 54.0 * kLn2;
        if (h > kMax && std::isfinite(a) && std::isfinite(b)) return std::log(std::hypot(a * 0.5, b * 0.5)) + kLn2;
        return std::log(h);
    }
    if (s != s && (std::isinf(a) || std::isinf(b))) return std::numeric_limits<double>::infinity();
    return 0.5 * std::log(s);
}
// log_magnitude of a whole block: the log of the sums of squares and the log1p of those near 1
// (gathered) each taken by the kernel in one call, and the rest element by element. False where
// there are no kernels. The angles likewise, by atan2's kernel.
struct LogKernels {
    TranscendentalLoop log = transcendental_loop(Transcendental::log);
    TranscendentalLoop log1p = transcendental_loop(Transcendental::log1p);
    PowerLoop atan2 = arctan2_loop();
    // q[i] = atan2(b[i], a[i]), the library's bits, by the kernel where there is one.
    void angles(const double* a, const double* b, double* q, int64_t n) const {
        if (atan2 != nullptr) return atan2(b, 1, a, 1, q, n);
        for (int64_t i = 0; i < n; ++i) q[i] = std::atan2(b[i], a[i]);
    }
    bool magnitudes(const double* a, const double* b, double* out, int64_t n) const {
        if (log == nullptr || log1p == nullptr) return false;
        constexpr double kMin = std::numeric_limits<double>::min(), kMax = std::numeric_limits<double>::max();
        double sums[kComplexBlock], close[kComplexBlock], logs[kComplexBlock];
        uint16_t at_close[kComplexBlock], at_other[kComplexBlock];
        int64_t nc = 0, no = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double s = squares(a[i], b[i]);
            sums[i] = s;
            if (s >= 0.5 && s < 2.0) {
                close[nc] = sum_of_squares_minus_one(a[i], b[i]);
                at_close[nc++] = uint16_t(i);
            } else if ((s == s && !(s >= kMin && s <= kMax) && (a[i] != 0 || b[i] != 0)) ||
                       (s != s && (std::isinf(a[i]) || std::isinf(b[i])))) {
                at_other[no++] = uint16_t(i);
            }
        }
        // The log of every sum (the few on the other roads are replaced below), but none where
        // all are near 1, as on the unit circle.
        if (nc < n) {
            log(sums, out, n);
            for (int64_t i = 0; i < n; ++i) out[i] = 0.5 * out[i];
        }
        if (nc == n) {  // all near 1: in order, no scatter
            log1p(close, out, n);
            for (int64_t i = 0; i < n; ++i) out[i] = 0.5 * out[i];
        } else if (nc > 0) {
            log1p(close, logs, nc);
            for (int64_t k = 0; k < nc; ++k) out[at_close[k]] = 0.5 * logs[k];
        }
        for (int64_t k = 0; k < no; ++k) out[at_other[k]] = log_magnitude(a[at_other[k]], b[at_other[k]]);
        return true;
    }
};
struct ComplexLog : LogKernels {
    ComplexValue apply(double a, double b) const { return {log_magnitude(a, b), std::atan2(b, a)}; }
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (!magnitudes(a, b, o, n)) return apply_each(*this, a, b, o, q, n);
        angles(a, b, q, n);
    }
};
// Divided by ln 10, not multiplied by its reciprocal.
struct ComplexLog10 : LogKernels {
    static constexpr double kLn10 = 2.302585092994046;
    ComplexValue apply(double a, double b) const { return {log_magnitude(a, b) / kLn10, std::atan2(b, a) / kLn10}; }
    void block(const double* a, const double* b, double* o, double* q, int64_t n) const {
        if (!magnitudes(a, b, o, n)) return apply_each(*this, a, b, o, q, n);
        angles(a, b, q, n);
        for (int64_t i = 0; i < n; ++i) {
            o[i] = o[i] / kLn10;
            q[i] = q[i] / kLn10;
        }
    }
};
// The stable form: t = sqrt((|a| + |z|) / 2) is the larger part of the root and |b| / (2t) the
// smaller, so neither part loses digits to a cancellation; operands near either end of the range
// are scaled by an even power of two first, so |z| neither overflows nor loses bits to
// subnormals. An infinite b gives (inf, b) whatever a is. b < 0 is the ordinary comparison: an
// imaginary part of -0.0 keeps the upper root, (-4, -0.0) giving (0, 2).
struct ComplexSqrt {
    ComplexValue apply(double a, double b) const {
        constexpr double kBig = 0x1p1021, kTiny = 0x1p-1021, kInf = std::numeric_limits<double>::infinity();
        if (std::isinf(b)) return {kInf, b};
        if (a == 0 && b == 0) return {0.0, 0.0};
        const bool negative = b < 0;  // before the scaling, which may take a subnormal b to -0.0
        double scale = 1.0;
        if (std::fabs(a) > kBig || std::fabs(b) > kBig) {
            a *= 0.25;
            b *= 0.25;
            scale = 2.0;
        } else if (std::fabs(a) < kTiny && std::fabs(b) < kTiny) {
            a *= 0x1p54;
            b *= 0x1p54;
            scale = 0x1p-27;
        }
        const double t = std::sqrt((std::fabs(a) + std::hypot(a, b)) * 0.5);
        const double u = a == 0 ? t : 0.5 * (std::fabs(b) / t);
        if (a >= 0) return {t * scale, (negative ? -u : u) * scale};
        return {u * scale, (negative ? -t : t) * scale};
    }
};
template <class R>
Result<NdArray> real_map(const NdArray& x, Cost c) {
    BR_ASSIGN(Array out, unary_map(x.data, c, R{}));
    return NdArray(std::move(out));
}

template <class R, class C>
Result<NdArray> complex_aware(const NdArray& x, Cost c) {
    if (x.is_complex()) return complex_map(x, C{});
    return real_map<R>(x, c);
}

template <class R>
Result<NdArray> serial(const Array& a) {
    BR_ASSIGN(Array out, serial_map(a, R{}));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> sin(const NdArray& x) { return complex_aware<Sin, ComplexSin>(x, Cost::expensive); }
Result<NdArray> cos(const NdArray& x) { return complex_aware<Cos, ComplexCos>(x, Cost::expensive); }
Result<NdArray> tan(const NdArray& x) { return complex_aware<Tan, ComplexTan>(x, Cost::expensive); }
Result<NdArray> sinh(const NdArray& x) { return complex_aware<Sinh, ComplexSinh>(x, Cost::expensive); }
Result<NdArray> cosh(const NdArray& x) { return complex_aware<Cosh, ComplexCosh>(x, Cost::expensive); }
Result<NdArray> tanh(const NdArray& x) { return complex_aware<Tanh, ComplexTanh>(x, Cost::expensive); }
Result<NdArray> exp(const NdArray& x) { return complex_aware<Exp, ComplexExp>(x, Cost::expensive); }
Result<NdArray> log(const NdArray& x) { return complex_aware<Log, ComplexLog>(x, Cost::expensive); }
Result<NdArray> log10(const NdArray& x) { return complex_aware<Log10, ComplexLog10>(x, Cost::expensive); }
Result<NdArray> sqrt(const NdArray& x) { return complex_aware<Sqrt, ComplexSqrt>(x, Cost::medium); }

Result<NdArray> log2(const NdArray& x) { return real_map<Log2>(x, Cost::expensive); }
Result<NdArray> asin(const NdArray& x) { return real_map<Asin>(x, Cost::expensive); }
Result<NdArray> acos(const NdArray& x) { return real_map<Acos>(x, Cost::expensive); }
Result<NdArray> atan(const NdArray& x) { return real_map<Atan>(x, Cost::expensive); }
Result<NdArray> log1p(const NdArray& x) { return real_map<Log1p>(x, Cost::expensive); }
Result<NdArray> acosh(const NdArray& x) { return real_map<Acosh>(x, Cost::expensive); }
Result<NdArray> asinh(const NdArray& x) { return real_map<Asinh>(x, Cost::expensive); }
Result<NdArray> atanh(const NdArray& x) { return real_map<Atanh>(x, Cost::expensive); }
Result<NdArray> expm1(const NdArray& x) { return real_map<Expm1>(x, Cost::expensive); }
Result<NdArray> cbrt(const NdArray& x) { return real_map<Cbrt>(x, Cost::expensive); }
Result<NdArray> floor(const NdArray& x) { return real_map<Floor>(x, Cost::cheap); }
Result<NdArray> ceil(const NdArray& x) { return real_map<Ceil>(x, Cost::cheap); }
Result<NdArray> trunc(const NdArray& x) { return real_map<Trunc>(x, Cost::cheap); }
Result<NdArray> square(const NdArray& x) { return real_map<Square>(x, Cost::cheap); }
Result<NdArray> reciprocal(const NdArray& x) { return real_map<Reciprocal>(x, Cost::cheap); }
Result<NdArray> deg2rad(const NdArray& x) { return real_map<Deg2rad>(x, Cost::cheap); }
Result<NdArray> rad2deg(const NdArray& x) { return real_map<Rad2deg>(x, Cost::cheap); }
Result<NdArray> sign(const NdArray& x) { return real_map<Sign>(x, Cost::cheap); }

// The magnitude of Python's `abs(a)` (the slot `ndarray.__abs__`, `abs_slot` below): the rounded
// root of the rounded sum of the rounded squares, wherever that sum lies within 2^-960 ... 2^1000
// (the root within 2^-480 ... 2^500); elsewhere a square overflowed or lost its digits
// (abs(1e-300+1e300j) was inf), or a part is infinite or NaN, and hypot of the parts gives the
// magnitude, as the module function's does.
struct PlainMagnitude {
    double apply(double re, double im) const { return std::sqrt(re * re + im * im); }
    int off_range(double m) const { return !((m >= 0x1p-480) & (m <= 0x1p500)); }
    double fallback(double re, double im) const { return std::hypot(re, im); }
};

// The module function `abs(x)`: the sign bit cleared by the engine for a real array; for a complex
// one the C library's hypot of the parts (`Hypot`), which neither overflows nor flushes where a
// square would (1e200+1e200j), a vector loop on the calling thread.
Result<NdArray> abs(const NdArray& x) {
    if (!x.is_complex()) return real_map<Abs>(x, Cost::cheap);
    BR_ASSIGN(Array out, complex_to_real_map(x, Hypot{}));
    return NdArray(std::move(out));
}

// The slot `ndarray.__abs__` (Python's `abs(a)`): serial, the interpreter lock held.
Result<NdArray> abs_slot(const NdArray& a) {
    if (!a.is_complex()) return serial<Abs>(a.data);
    BR_ASSIGN(Array out, complex_to_real_map(a, PlainMagnitude{}));
    return NdArray(std::move(out));
}

// Each part with its own serial layout.
Result<NdArray> negative(const NdArray& a) {
    BR_ASSIGN(Array re, serial_map(a.data, Negate{}));
    if (!a.is_complex()) return NdArray(std::move(re));
    BR_ASSIGN(Array im, serial_map(*a.imag, Negate{}));
    return NdArray(std::move(re), std::move(im));
}

}  // namespace brontel::math
