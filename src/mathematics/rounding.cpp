// Rounding to an integral value, on the float itself:
// - `round_run`, the contiguous-run kernels of floor, ceil, trunc and rint (the rules of
//   unary_rules.h call it), one per vector level, chosen from a PerLevel table;
// - the module functions rint and round and the method ndarray.__round__, which never use the
//   pool (floor, ceil and trunc, which fix also names, are maps of maps.cpp).
// Every NaN comes back with its own bits, a signalling one too, except where a rule multiplies
// first (round at a decimal position): that product is an IEEE operation and quietens it.
#include <cmath>
#include <cstdint>

#include "core/serial_runs.h"
#include "core/vector_level.h"
#include "mathematics/mathematics.h"
#include "mathematics/unary.h"
#include "mathematics/unary_rules.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::math {
namespace {

// A NaN comes back with its own bits (a signalling one too, which the rounding instructions would
// quieten); any other value is rounded.
double round_one(RoundMode m, double v) {
    if (v != v) return v;
    switch (m) {
        case RoundMode::floor: return std::floor(v);
        case RoundMode::ceil: return std::ceil(v);
        case RoundMode::trunc: return std::trunc(v);
        default: return std::rint(v);
    }
}

#if defined(BR_HAVE_X86_KERNELS)
// The rounding instructions' immediate: the direction, or the current mode for rint; floor, ceil
// and trunc do not report inexact results, as the C library's functions do not.
constexpr int round_imm(RoundMode m) {
    switch (m) {
        case RoundMode::floor: return _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        case RoundMode::ceil: return _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
        case RoundMode::trunc: return _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        default: return _MM_FROUND_CUR_DIRECTION;
    }
}

// Only the ordered lanes are rounded; a NaN lane keeps the input's bits. The tail is one masked
// load and store, which touch no element beyond the run.
template <RoundMode M>
BR_TARGET_AVX512 inline __m512d round8(__m512d x) {
    const __mmask8 ordered = _mm512_cmp_pd_mask(x, x, _CMP_ORD_Q);
    return _mm512_mask_roundscale_pd(x, ordered, x, round_imm(M));
}

template <RoundMode M>
BR_TARGET_AVX512 void round_avx512(const double* in, double* out, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, round8<M>(_mm512_loadu_pd(in + i)));
    if (i < n) {
        const __mmask8 k = __mmask8((1u << (n - i)) - 1);
        _mm512_mask_storeu_pd(out + i, k, round8<M>(_mm512_maskz_loadu_pd(k, in + i)));
    }
}

template <RoundMode M>
BR_TARGET_AVX2 void round_avx2(const double* in, double* out, int64_t n) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
        _mm256_storeu_pd(out + i, _mm256_blendv_pd(_mm256_round_pd(x, round_imm(M)), x, nan));
    }
    for (; i < n; ++i) out[i] = round_one(M, in[i]);
}

#endif

template <RoundMode M>
void round_baseline(const double* in, double* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = round_one(M, in[i]);
}

using RoundLoop = void (*)(const double*, double*, int64_t);

template <RoundMode M>
constexpr PerLevel<RoundLoop> kRoundLoops{
#if defined(BR_HAVE_X86_KERNELS)
        round_baseline<M>, round_avx2<M>, round_avx512<M>
#else
        round_baseline<M>, round_baseline<M>, round_baseline<M>
#endif
};

// Ties to even: the IEEE operation, as the C library's rint in the default rounding mode (the
// interpreter never changes it). Infinities, NaN (with its bits) and integral values come back
// unchanged, and a zero result keeps the sign of v.
struct RoundHalfEven : RoundingRule<RoundHalfEven, RoundMode::half_even> {
    double apply(double v) const { return v != v ? v : std::rint(v); }
};

// Ties away from zero (the C library's round: exact, keeps the sign of a zero result). A NaN
// comes back with its own bits (the library's round quietens a signalling one).
struct RoundHalfAway {
    double apply(double v) const { return v != v ? v : std::round(v); }
};

// Binary powering, each product rounded. |n| is taken unsigned, so n = INT32_MIN is 2^31.
double int_power(double base, int32_t n) {
    uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    double p = (m & 1u) ? base : 1.0;
    double b = base;
    for (m >>= 1; m != 0; m >>= 1) {
        b = b * b;
        if (m & 1u) p = p * b;
    }
    return n < 0 ? 1.0 / p : p;
}

// round_half_away(v·F) / F: one product, one rounding, one quotient. A NaN stays NaN, quietened
// by the product when it was a signalling one.
struct RoundScaled {
    double factor;
    double apply(double v) const { return std::round(v * factor) / factor; }
};

Result<NdArray> round_body(const NdArray& x, NDigits ndigits) {
    if (!ndigits.n) {
        BR_ASSIGN(Array out, serial_map(x.data, RoundHalfAway{}));
        return NdArray(std::move(out));
    }
    BR_ASSIGN(Array out, serial_map(x.data, RoundScaled{int_power(10.0, *ndigits.n)}));
    return NdArray(std::move(out));
}

}  // namespace

// Turned round like the two-operand passes: a pass starts on the lines the last one left cached.
void round_run(RoundMode m, const double* in, double* out, int64_t n) {
    const PerLevel<RoundLoop>& loops = m == RoundMode::floor ? kRoundLoops<RoundMode::floor>
                                       : m == RoundMode::ceil ? kRoundLoops<RoundMode::ceil>
                                       : m == RoundMode::trunc ? kRoundLoops<RoundMode::trunc>
                                                               : kRoundLoops<RoundMode::half_even>;
    const RoundLoop loop = loops.pick();
    serial_runs(n, [&](int64_t lo, int64_t hi) { loop(in + lo, out + lo, hi - lo); });
}

Result<NdArray> rint(const NdArray& x) {
    BR_ASSIGN(Array out, serial_map(x.data, RoundHalfEven{}));
    return NdArray(std::move(out));
}

Result<NdArray> round(const NdArray& x, NDigits ndigits) { return round_body(x, ndigits); }
Result<NdArray> round_method(const NdArray& a, NDigits ndigits) { return round_body(a, ndigits); }

}  // namespace brontel::math
