// Rounding to an integral value, on the float itself:
// - `round_loop`/`round_run`, the contiguous-run kernels of floor, ceil, trunc, rint and round (the
//   rules of unary_rules.h pick one when they are made), one per vector level, from PerLevel tables;
// - the module functions rint and round and the method ndarray.__round__, which never use the
//   pool (floor, ceil and trunc, which fix also names, are maps of maps.cpp).
// Every NaN comes back with its own bits, a signalling one too, except where a rule multiplies
// first (round at a decimal position): that product is an IEEE operation and quietens it.
#include <cmath>
#include <cstdint>

#include "core/walk/serial_runs.h"
#include "core/numerics/vector_level.h"
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "mathematics/unary_rules.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::math {
namespace {

// C's round (ties away from zero), bit for bit: below 2**52 the integral part comes from the
// conversion (its sign put back, so -0.3 gives -0.0) and x - t is exact, so one comparison with a
// half decides the step away from zero; NaN, the infinities and every larger magnitude (all
// integral) come back as they are.
inline double round_half_away(double v) {
    if (!(std::fabs(v) < 0x1p52)) return v;
    double t = std::copysign(double(int64_t(v)), v);
    if (std::fabs(v - t) >= 0.5) t += std::copysign(1.0, v);
    return t;
}

// A NaN comes back with its own bits (a signalling one too, which the rounding instructions would
// quieten); any other value is rounded.
template <RoundMode M>
inline double round_one(double v) {
    if (v != v) return v;
    switch (M) {
        case RoundMode::floor: return std::floor(v);
        case RoundMode::ceil: return std::ceil(v);
        case RoundMode::trunc: return std::trunc(v);
        case RoundMode::half_away: return round_half_away(v);
        default: return std::rint(v);
    }
}

// The rule on v (plain), on v * 1 (the product only quietens a signalling NaN: round at decimal
// position 0), on v * scale divided back (any), or on v / scale multiplied back (divide: a
// position left of the point, scale a whole power of ten), as the scalar rule computes it.
enum class Scale { plain, one, any, divide };

template <RoundMode M, Scale S>
inline double round_scaled(double v, double scale) {
    if constexpr (S == Scale::any) return round_one<M>(v * scale) / scale;
    if constexpr (S == Scale::divide) return round_one<M>(v / scale) * scale;
    if constexpr (S == Scale::one) return round_one<M>(v * scale);  // scale is 1, unknown to the compiler
    return round_one<M>(v);
}

#if defined(BR_HAVE_X86_KERNELS)
// The rounding instructions' immediate: the direction, or the current mode for rint; floor, ceil
// and trunc do not report inexact results, as the C library's functions do not. Ties away from
// zero start from the value truncated.
constexpr int round_imm(RoundMode m) {
    switch (m) {
        case RoundMode::floor: return _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        case RoundMode::ceil: return _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
        case RoundMode::trunc:
        case RoundMode::half_away: return _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        default: return _MM_FROUND_CUR_DIRECTION;
    }
}

// Only the ordered lanes are rounded; a NaN lane keeps the input's bits. Ties away from zero: the
// truncated value steps one away from zero where the exact remainder x - t is at least a half (an
// infinity's remainder is NaN and never steps).
template <RoundMode M>
BR_TARGET_AVX512 inline __m512d round8(__m512d x) {
    const __mmask8 ordered = _mm512_cmp_pd_mask(x, x, _CMP_ORD_Q);
    const __m512d t = _mm512_mask_roundscale_pd(x, ordered, x, round_imm(M));
    if constexpr (M == RoundMode::half_away) {
        const __m512d sign = _mm512_set1_pd(-0.0);
        const __mmask8 step = _mm512_cmp_pd_mask(_mm512_andnot_pd(sign, _mm512_sub_pd(x, t)),
                                                 _mm512_set1_pd(0.5), _CMP_GE_OQ);
        const __m512d one = _mm512_or_pd(_mm512_and_pd(x, sign), _mm512_set1_pd(1.0));
        return _mm512_mask_add_pd(t, step, t, one);
    }
    return t;
}

template <RoundMode M, Scale S>
BR_TARGET_AVX512 inline __m512d round8_scaled(__m512d x, __m512d s) {
    if constexpr (S == Scale::any) return _mm512_div_pd(round8<M>(_mm512_mul_pd(x, s)), s);
    if constexpr (S == Scale::divide) return _mm512_mul_pd(round8<M>(_mm512_div_pd(x, s)), s);
    if constexpr (S == Scale::one) return round8<M>(_mm512_mul_pd(x, s));
    return round8<M>(x);
}

template <RoundMode M, Scale S>
BR_TARGET_AVX512 void round_avx512(const double* in, double* out, int64_t n, double scale) {
    const __m512d s = _mm512_set1_pd(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, round8_scaled<M, S>(_mm512_loadu_pd(in + i), s));
    if (i < n) {
        const __mmask8 k = __mmask8((1u << (n - i)) - 1);
        _mm512_mask_storeu_pd(out + i, k, round8_scaled<M, S>(_mm512_maskz_loadu_pd(k, in + i), s));
    }
}

template <RoundMode M>
BR_TARGET_AVX2 inline __m256d round4(__m256d x) {
    const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
    __m256d t = _mm256_round_pd(x, round_imm(M));
    if constexpr (M == RoundMode::half_away) {
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m256d step =
            _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(x, t)), _mm256_set1_pd(0.5), _CMP_GE_OQ);
        const __m256d one = _mm256_or_pd(_mm256_and_pd(x, sign), _mm256_set1_pd(1.0));
        t = _mm256_blendv_pd(t, _mm256_add_pd(t, one), step);
    }
    return _mm256_blendv_pd(t, x, nan);
}

template <RoundMode M, Scale S>
BR_TARGET_AVX2 void round_avx2(const double* in, double* out, int64_t n, double scale) {
    const __m256d s = _mm256_set1_pd(scale);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        if constexpr (S == Scale::any)
            _mm256_storeu_pd(out + i, _mm256_div_pd(round4<M>(_mm256_mul_pd(x, s)), s));
        else if constexpr (S == Scale::divide)
            _mm256_storeu_pd(out + i, _mm256_mul_pd(round4<M>(_mm256_div_pd(x, s)), s));
        else if constexpr (S == Scale::one)
            _mm256_storeu_pd(out + i, round4<M>(_mm256_mul_pd(x, s)));
        else
            _mm256_storeu_pd(out + i, round4<M>(x));
    }
    for (; i < n; ++i) out[i] = round_scaled<M, S>(in[i], scale);
}

#endif

template <RoundMode M, Scale S>
void round_baseline(const double* in, double* out, int64_t n, double scale) {
    for (int64_t i = 0; i < n; ++i) out[i] = round_scaled<M, S>(in[i], scale);
}

template <RoundMode M, Scale S>
constexpr PerLevel<RoundLoop> kRoundLoops = BR_PER_LEVEL((round_baseline<M, S>), (round_avx2<M, S>), (round_avx512<M, S>));

// Ties to even: the IEEE operation, as the C library's rint in the default rounding mode (the
// interpreter never changes it). Infinities, NaN (with its bits) and integral values come back
// unchanged, and a zero result keeps the sign of v.
struct RoundHalfEven : RoundingRule<RoundHalfEven, RoundMode::half_even> {
    double apply(double v) const { return round_one<RoundMode::half_even>(v); }
};

// Ties away from zero (the C library's round: exact, keeps the sign of a zero result). A NaN
// comes back with its own bits (the library's round quietens a signalling one).
struct RoundHalfAway : RoundingRule<RoundHalfAway, RoundMode::half_away> {
    double apply(double v) const { return round_one<RoundMode::half_away>(v); }
};

// base^m by binary powering, each product rounded.
double unsigned_power(double base, uint32_t m) {
    double p = (m & 1u) ? base : 1.0;
    double b = base;
    for (m >>= 1; m != 0; m >>= 1) {
        b = b * b;
        if (m & 1u) p = p * b;
    }
    return p;
}

// round_half_away(v·F) / F: one product, one rounding, one quotient. A NaN stays NaN, quietened
// by the product when it was a signalling one.
struct RoundScaled {
    double factor;
    // A factor of 1 (decimal position 0) needs no quotient: the product alone gives every bit.
    RoundLoop loop = factor == 1.0 ? kRoundLoops<RoundMode::half_away, Scale::one>.pick()
                                   : kRoundLoops<RoundMode::half_away, Scale::any>.pick();
    double apply(double v) const { return round_scaled<RoundMode::half_away, Scale::any>(v, factor); }
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        if (si == 1 && so == 1) return round_run(loop, in, out, n, factor);
        for (int64_t i = 0; i < n; ++i) out[i * so] = apply(in[i * si]);
    }
};

// Left of the point, round_half_away(v / P) * P with P = 10^|n|: P is exact up to 10^22, where the
// reciprocal 10^n is not, so v·10^n missed the nearest whole number of tens, hundreds, ... (1e15 +
// 94 gave 1e15 + 100 at n = -1) and the quotient by it gave no multiple at all (81231.185 at
// n = -5 gave 99999.99999999999). Beyond 308 digits P is inf and every element NaN, as before.
struct RoundDivided {
    double power;
    RoundLoop loop = kRoundLoops<RoundMode::half_away, Scale::divide>.pick();
    double apply(double v) const { return round_scaled<RoundMode::half_away, Scale::divide>(v, power); }
    void run(const double* in, int64_t si, double* out, int64_t so, int64_t n) const {
        if (si == 1 && so == 1) return round_run(loop, in, out, n, power);
        for (int64_t i = 0; i < n; ++i) out[i * so] = apply(in[i * si]);
    }
};

Result<NdArray> round_body(const NdArray& x, NDigits ndigits) {
    if (!ndigits.n) {
        BR_ASSIGN(Array out, serial_map(x.data, RoundHalfAway{}));
        return NdArray(std::move(out));
    }
    const int32_t n = *ndigits.n;
    if (n < 0) {
        BR_ASSIGN(Array out, serial_map(x.data, RoundDivided{unsigned_power(10.0, 0u - uint32_t(n))}));
        return NdArray(std::move(out));
    }
    BR_ASSIGN(Array out, serial_map(x.data, RoundScaled{unsigned_power(10.0, uint32_t(n))}));
    return NdArray(std::move(out));
}

}  // namespace

RoundLoop round_loop(RoundMode m) {
    switch (m) {
        case RoundMode::floor: return kRoundLoops<RoundMode::floor, Scale::plain>.pick();
        case RoundMode::ceil: return kRoundLoops<RoundMode::ceil, Scale::plain>.pick();
        case RoundMode::trunc: return kRoundLoops<RoundMode::trunc, Scale::plain>.pick();
        case RoundMode::half_away: return kRoundLoops<RoundMode::half_away, Scale::plain>.pick();
        default: return kRoundLoops<RoundMode::half_even, Scale::plain>.pick();
    }
}

// Turned round like the two-operand passes: a pass starts on the lines the last one left cached.
void round_run(RoundLoop loop, const double* in, double* out, int64_t n, double scale) {
    serial_runs(n, [&](int64_t lo, int64_t hi) { loop(in + lo, out + lo, hi - lo, scale); });
}

Result<NdArray> rint(const NdArray& x) {
    BR_ASSIGN(Array out, serial_map(x.data, RoundHalfEven{}));
    return NdArray(std::move(out));
}

Result<NdArray> round(const NdArray& x, NDigits ndigits) { return round_body(x, ndigits); }
Result<NdArray> round_method(const NdArray& a, NDigits ndigits) { return round_body(a, ndigits); }

}  // namespace brontel::math
