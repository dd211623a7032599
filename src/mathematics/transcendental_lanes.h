// The C library's exp and log (GNU C library 2.36, its variant for processors with fused
// multiply-adds), bit for bit, as one body over a vector of 4 or 8 doubles. Included only by the
// files of one level's kernels (transcendental_avx2.cpp, transcendental_avx512.cpp), after their
// target pragma, each of which instantiates its own width only: every function here is a template
// of the width, so no two levels share a compiled copy.
//
// The library's steps, observed in its code (each multiply-add below is one the library fuses):
//
// exp: for 2^-54 <= |x| < 512, k = round(x 128 / ln 2) from the sum of x * (128 / ln 2) and
// 1.5 * 2^52 (fused); r = x - k ln2hi/128 - k ln2lo/128 (two fused steps); with the table's
// (tail, bits) of k mod 128, tmp = (tail + r) + r^2 (C2 + r C3) + r^4 (C4 + r C5) in the order
// below; the result scale + scale * tmp (fused), scale the table's bits plus k << 45. For 512 <=
// |x| < 1024 the same steps with the scale moved into range and back (`exp_wide`); below 2^-54
// the library's 1 + x, which the main road gives too. Infinite and NaN x, |x| >= 1024 and the
// lanes that overflow take the library's own call (its range error).
//
// log: for x in [0x1.ep-1, 0x1.109p0) a polynomial in r = x - 1 of degree 11, with r split at
// 2^27 for the leading term; for other positive normal x, x = 2^k z with z in [0x1.6p-1, 0x1.6p0),
// the table's (invc, logc) of z's interval, r = z invc - 1 (fused), hi = (k ln2hi + logc) + r and
// a degree-6 polynomial. Zero, negative, subnormal, infinite and NaN x take the library's call.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mathematics/lane_types.h"
#include "mathematics/libm_tables.h"

namespace brontel::math::tl {

template <int W>
struct V {
    typedef typename Lanes<W>::V D;
    typedef typename Lanes<W>::U U;
    typedef typename Lanes<W>::S S;
};

template <int W>
using D = typename V<W>::D;
template <int W>
using U = typename V<W>::U;
template <int W>
using S_of = typename V<W>::S;

template <int W>
[[gnu::always_inline]] inline D<W> dk(uint64_t bits) {
    return D<W>{} + std::bit_cast<double>(bits);
}

// a * b + c, rounded once.
template <int W>
[[gnu::always_inline]] inline D<W> fmadd(D<W> a, D<W> b, D<W> c) {
    if constexpr (W == 4) return (D<W>)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
    else return (D<W>)_mm512_fmadd_pd((__m512d)a, (__m512d)b, (__m512d)c);
}
// c - a * b, rounded once.
template <int W>
[[gnu::always_inline]] inline D<W> fnmadd(D<W> a, D<W> b, D<W> c) {
    if constexpr (W == 4) return (D<W>)_mm256_fnmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
    else return (D<W>)_mm512_fnmadd_pd((__m512d)a, (__m512d)b, (__m512d)c);
}

// a * b - c, rounded once.
template <int W>
[[gnu::always_inline]] inline D<W> fmsub(D<W> a, D<W> b, D<W> c) {
    if constexpr (W == 4) return (D<W>)_mm256_fmsub_pd((__m256d)a, (__m256d)b, (__m256d)c);
    else return (D<W>)_mm512_fmsub_pd((__m512d)a, (__m512d)b, (__m512d)c);
}

// table[idx] lane by lane.
template <int W>
[[gnu::always_inline]] inline U<W> gather(const uint64_t* table, U<W> idx) {
    if constexpr (W == 4)
        return (U<W>)_mm256_i64gather_epi64(reinterpret_cast<const long long*>(table), (__m256i)idx, 8);
    else return (U<W>)_mm512_i64gather_epi64((__m512i)idx, table, 8);
}

// The exact double of small integers k (|k| < 2^51).
template <int W>
[[gnu::always_inline]] inline D<W> small_to_double(typename V<W>::S k) {
    if constexpr (W == 8) return (D<W>)_mm512_cvtepi64_pd((__m512i)k);
    const D<W> shift = dk<W>(0x4338000000000000ull);
    return (D<W>)((U<W>)k + 0x4338000000000000ull) - shift;
}

// The low 32 bits of each lane times k (< 2^32), in 64 bits.
template <int W>
[[gnu::always_inline]] inline U<W> mul32(U<W> a, unsigned k) {
    if constexpr (W == 4) return (U<W>)_mm256_mul_epu32((__m256i)a, (__m256i)(U<W>{} + k));
    else return (U<W>)_mm512_mul_epu32((__m512i)a, (__m512i)(U<W>{} + k));
}

// a, b or c where j is 0, 1 or 2.
template <int W>
[[gnu::always_inline]] inline D<W> pick3(U<W> j, double a, double b, double c) {
    if constexpr (W == 8) {
        return (D<W>)_mm512_permutexvar_pd((__m512i)j, (__m512d)(D<W>{a, b, c, c, c, c, c, c}));
    } else {
        using S = typename V<W>::S;
        const S jj = (S)j;
        return jj == 0 ? D<W>{} + a : jj == 1 ? D<W>{} + b : D<W>{} + c;
    }
}

template <int W>
[[gnu::always_inline]] inline bool any(U<W> m) {
    if constexpr (W == 4) return !_mm256_testz_si256((__m256i)m, (__m256i)m);
    else return _mm512_test_epi64_mask((__m512i)m, (__m512i)m) != 0;
}

// Whether any lane of a is below b (unsigned), straight from the comparison's mask.
template <int W>
[[gnu::always_inline]] inline bool any_below(U<W> a, uint64_t b) {
    if constexpr (W == 8) return _mm512_cmplt_epu64_mask((__m512i)a, _mm512_set1_epi64((long long)b)) != 0;
    else return any<W>((U<W>)(a < b));
}

// exp's last steps, shared by exp and pow: 2^(ki/128) from the table (its tail and scaled bits)
// times the polynomial of the reduced argument r; `exp_tmp` gives the polynomial (with the
// table's tail) and the scale's bits, which the library's road for large |x| scales its own way.
template <int W>
[[gnu::always_inline]] inline D<W> exp_tmp(U<W> ki, D<W> r, U<W>* sbits) {
    using namespace libm;
    const U<W> idx = (ki & 0x7F) * 2;
    const D<W> tail = (D<W>)gather<W>(kExpTable, idx);
    *sbits = gather<W>(kExpTable + 1, idx) + (ki << 45);
    const D<W> c23 = fmadd<W>(r, dk<W>(kExpC3), dk<W>(kExpC2));
    const D<W> t = r + tail;
    const D<W> r2 = r * r;
    const D<W> c45 = fmadd<W>(r, dk<W>(kExpC5), dk<W>(kExpC4));
    D<W> tmp = fmadd<W>(c23, r2, t);
    return fmadd<W>(r2 * r2, c45, tmp);
}

template <int W>
[[gnu::always_inline]] inline D<W> exp_from_reduced(U<W> ki, D<W> r) {
    U<W> sbits;
    const D<W> tmp = exp_tmp<W>(ki, r, &sbits);
    const D<W> scale = (D<W>)sbits;
    return fmadd<W>(scale, tmp, scale);
}

// exp's road for 512 <= |x| < 1024, where 2^k may leave the exponent's range: for k > 0 the scale
// 2^-1009 of it, (scale + scale tmp) 2^1009 (fused, then rounded again); for k < 0 the scale 2^1022
// of it, y = scale + scale tmp (not fused) and, where y < 1, y rounded as (hi + lo) - 1 with hi = 1 +
// y, so that the last product 2^-1022 y, subnormal, is rounded once. The lanes off this road
// (`wide` clear) compute with the scale 1 and the factor 2^1009: no subnormal number arises there
// (whose arithmetic costs the processor a hundred cycles and more).
template <int W>
[[gnu::always_inline]] inline D<W> exp_wide(U<W> ki, D<W> tmp, U<W> sbits, U<W> wide) {
    using S = typename V<W>::S;
    const D<W> one = D<W>{} + 1.0;
    const S negk = (S)wide & ((S)(ki & 0x80000000ull) != 0);
    const U<W> sb = negk ? sbits + (1022ull << 52) : sbits - (1009ull << 52);
    const D<W> scale = wide ? (D<W>)sb : one;
    const D<W> st = scale * tmp;
    D<W> y = negk ? scale + st : fmadd<W>(scale, tmp, scale);
    const S below = negk & (y < one);
    if (any<W>((U<W>)below)) {
        const D<W> lo = (scale - y) + st;
        const D<W> hi = y + one;
        y = below ? (hi + (((one - hi) + y) + lo)) - one : y;
    }
    return y * (negk ? D<W>{} + 0x1p-1022 : D<W>{} + 0x1p1009);
}

// exp on the library's roads (every finite x below 1024 in magnitude: from 2^-54 the main road,
// below it 1 + x, which the main road gives there too, 1); `off` all ones in each lane off them
// (|x| >= 1024, infinite and NaN x) or whose result overflows. `kWide`: the caller's lanes that
// matter have |x| < 512.
// `main_off` (where given) is set where any lane is off the main road.
template <int W, bool kWide = true>
[[gnu::always_inline]] inline D<W> exp_lanes(D<W> x, U<W>* off, bool* main_off = nullptr) {
    using namespace libm;
    // |x| outside [2^-54, 512): the exponent field outside [969, 1031].
    const U<W> x2 = (U<W>)x << 1;
    *off = (U<W>)((x2 - (969ull << 53)) >= (63ull << 53));
    const D<W> shift = dk<W>(kExpShift);
    D<W> kd = fmadd<W>(x, dk<W>(kExpInvLn2N), shift);
    const U<W> ki = (U<W>)kd;
    kd = kd - shift;
    D<W> r = fmadd<W>(kd, dk<W>(kExpNegLn2HiN), x);
    r = fmadd<W>(kd, dk<W>(kExpNegLn2LoN), r);
    U<W> sbits;
    const D<W> tmp = exp_tmp<W>(ki, r, &sbits);
    const D<W> scale = (D<W>)sbits;
    D<W> y = fmadd<W>(scale, tmp, scale);
    if constexpr (kWide) {
        if (!any<W>(*off)) return y;
        if (main_off) *main_off = true;
        const U<W> wide = (U<W>)((x2 >> 53) == 0x408);
        y = wide ? exp_wide<W>(ki, tmp, sbits, wide) : y;
        *off = (U<W>)(x2 >= (0x409ull << 53)) | (wide & (U<W>)((U<W>)y == 0x7FF0000000000000ull));
    }
    return y;
}

// out[i] = body(in[i]) over the vectors of [p, end), two at a time (their chains overlap); the
// lanes any body marked in its `off`, or-ed together.
template <int W, class Body>
[[gnu::always_inline]] inline U<W> piece_pairs(const double* in, double* out, int64_t p, int64_t end, const Body& body) {
    U<W> seen = U<W>{};
    int64_t i = p;
    for (; i + 2 * W <= end; i += 2 * W) {
        D<W> x0, x1;
        std::memcpy(&x0, in + i, sizeof x0);
        std::memcpy(&x1, in + i + W, sizeof x1);
        U<W> off0, off1;
        const D<W> y0 = body(x0, &off0);
        const D<W> y1 = body(x1, &off1);
        std::memcpy(out + i, &y0, sizeof y0);
        std::memcpy(out + i + W, &y1, sizeof y1);
        seen |= off0 | off1;
    }
    for (; i < end; i += W) {
        D<W> x;
        std::memcpy(&x, in + i, sizeof x);
        U<W> off;
        const D<W> y = body(x, &off);
        std::memcpy(out + i, &y, sizeof y);
        seen |= off;
    }
    return seen;
}

// `exp_lanes` as piece_pairs' body: the main road alone, or every road noting in `main_off`
// where a lane is off the main one.
template <int W, bool kWide>
struct ExpRoads {
    bool* main_off;
    [[gnu::always_inline]] D<W> operator()(D<W> x, U<W>* off) const { return exp_lanes<W, kWide>(x, off, main_off); }
};

// exp over n elements (as `lanes_run`): a piece by the main road alone (no test per vector), and
// where any lane is off it, that piece again with every road of `exp_lanes`; the pieces after one
// that held a lane off the main road go straight to every road, until a piece holds none.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void exp_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    bool wide = false;
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        if (!wide) {
            if (!any<W>(piece_pairs<W>(in, out, p, end, ExpRoads<W, false>{nullptr}))) continue;
        }
        bool main_off = false;  // any lane off the main road
        const U<W> seen = piece_pairs<W>(in, out, p, end, ExpRoads<W, true>{&main_off});  // off every road
        if (any<W>(seen))
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> off;
                (void)exp_lanes<W>(x, &off);
                if (any<W>(off))
                    for (int l = 0; l < W; ++l)
                        if (off[l]) out[i + l] = Library(in[i + l]);
            }
        wide = main_off;
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

// log's table road for positive normal x.
template <int W>
[[gnu::always_inline]] inline D<W> log_table_road(D<W> x) {
    using namespace libm;
    using S = typename V<W>::S;
    const U<W> ix = (U<W>)x;
    const U<W> tmp = ix - 0x3FE6000000000000ull;
    const U<W> i = (tmp >> 44) & 0xFE;  // twice the interval's number
    const D<W> kd = small_to_double<W>((S)tmp >> 52);
    const D<W> z = (D<W>)(ix - (tmp & 0xFFF0000000000000ull));
    const D<W> invc = (D<W>)gather<W>(kLogTable, i);
    const D<W> logc = (D<W>)gather<W>(kLogTable + 1, i);
    const D<W> w = fmadd<W>(kd, dk<W>(kLogLn2Hi), logc);
    const D<W> r = fmadd<W>(z, invc, dk<W>(0xBFF0000000000000ull));
    const D<W> a12 = fmadd<W>(r, dk<W>(kLogA2), dk<W>(kLogA1));
    const D<W> hi = r + w;
    const D<W> r2 = r * r;
    D<W> lo = (w - hi) + r;
    lo = fmadd<W>(kd, dk<W>(kLogLn2Lo), lo);
    const D<W> r3 = r * r2;
    D<W> a34 = fmadd<W>(r, dk<W>(kLogA4), dk<W>(kLogA3));
    lo = fmadd<W>(r2, dk<W>(kLogA0), lo);
    a34 = fmadd<W>(a34, r2, a12);
    return fmadd<W>(r3, a34, lo) + hi;
}

// log's road near 1, for x in [0x1.ep-1, 0x1.109p0): where x's bits less kLogNearFrom (as unsigned
// numbers) are below kLogNearSpan.
inline constexpr uint64_t kLogNearFrom = 0x3FEE000000000000ull, kLogNearSpan = 0x3090000000000ull;

template <int W>
[[gnu::always_inline]] inline D<W> log_near_road(D<W> x) {
    using namespace libm;
    const D<W> q = x - 1.0;
    D<W> b12 = fmadd<W>(q, dk<W>(kLogB2), dk<W>(kLogB1));
    D<W> b45 = fmadd<W>(q, dk<W>(kLogB5), dk<W>(kLogB4));
    const D<W> q2 = q * q;
    D<W> b78 = fmadd<W>(q, dk<W>(kLogB8), dk<W>(kLogB7));
    b12 = fmadd<W>(q2, dk<W>(kLogB3), b12);
    b45 = fmadd<W>(q2, dk<W>(kLogB6), b45);
    const D<W> q3 = q * q2;
    D<W> p = fmadd<W>(q2, dk<W>(kLogB9), b78);
    p = fmadd<W>(q3, dk<W>(kLogB10), p);
    p = fmadd<W>(p, q3, b45);
    p = fmadd<W>(p, q3, b12);
    const D<W> c27 = dk<W>(0x41A0000000000000ull);
    const D<W> qhi = fnmadd<W>(c27, q, fmadd<W>(q, c27, q));
    const D<W> b0 = dk<W>(kLogB0);
    const D<W> qhi2 = qhi * qhi;
    const D<W> qlo = q - qhi;
    const D<W> h = fmadd<W>(qhi2, b0, q);
    D<W> l = fmadd<W>(qhi2, b0, q - h);
    l = fmadd<W>(b0 * qlo, q + qhi, l);
    return fmadd<W>(p, q3, l) + h;
}

// log on the library's two roads for positive normal x; `off` all ones in each lane on neither.
template <int W>
[[gnu::always_inline]] inline D<W> log_lanes(D<W> x, U<W>* off) {
    const U<W> ix = (U<W>)x;
    *off = (U<W>)((ix - 0x0010000000000000ull) >= 0x7FE0000000000000ull);  // not positive and normal
    const U<W> dnear = ix - kLogNearFrom;
    const D<W> far = log_table_road<W>(x);
    if (!any_below<W>(dnear, kLogNearSpan)) return far;
    const D<W> nearv = log_near_road<W>(x);
    return dnear < kLogNearSpan ? nearv : far;
}

// log2 on the library's two roads for positive normal x (its own table of 64 intervals and its own
// polynomials, with 1 / ln 2 in two parts); `off` all ones in each lane on neither.
template <int W>
[[gnu::always_inline]] inline D<W> log2_lanes(D<W> x, U<W>* off) {
    using namespace libm;
    using S = typename V<W>::S;
    const U<W> ix = (U<W>)x;
    *off = (U<W>)((ix - 0x0010000000000000ull) >= 0x7FE0000000000000ull);  // not positive and normal
    const U<W> dnear = ix - 0x3FEEA4AF00000000ull;  // below 0x210AA00000000 near 1
    const D<W> ihi = dk<W>(kLog2InvLn2Hi), ilo = dk<W>(kLog2InvLn2Lo);
    // The table road.
    const U<W> tmp = ix - 0x3FE6000000000000ull;
    const U<W> i = (tmp >> 45) & 0x7E;  // twice the interval's number
    const D<W> kd = small_to_double<W>((S)tmp >> 52);
    const D<W> z = (D<W>)(ix - (tmp & 0xFFF0000000000000ull));
    const D<W> invc = (D<W>)gather<W>(kLog2Table, i);
    const D<W> logc = (D<W>)gather<W>(kLog2Table + 1, i);
    const D<W> t0 = kd + logc;
    const D<W> r = fmadd<W>(z, invc, dk<W>(0xBFF0000000000000ull));
    const D<W> a01 = fmadd<W>(r, dk<W>(kLog2A1), dk<W>(kLog2A0));
    const D<W> t1 = ihi * r;
    const D<W> hi = t1 + t0;
    const D<W> lo0 = fmadd<W>(r, ilo, fmsub<W>(ihi, r, t1));
    const D<W> r2 = r * r;
    const D<W> lo = ((t0 - hi) + t1) + lo0;
    D<W> a23 = fmadd<W>(r, dk<W>(kLog2A3), dk<W>(kLog2A2));
    const D<W> r4 = r2 * r2;
    D<W> a45 = fmadd<W>(r, dk<W>(kLog2A5), dk<W>(kLog2A4));
    a23 = fmadd<W>(a23, r2, a01);
    a45 = fmadd<W>(a45, r4, a23);
    const D<W> far = fmadd<W>(r2, a45, lo) + hi;
    if (!any_below<W>(dnear, 0x210AA00000000ull)) return far;
    // The road near 1.
    const D<W> q = x - 1.0;
    const D<W> qhi = ihi * q;
    const D<W> q2 = q * q;
    const D<W> qlo0 = fmsub<W>(ihi, q, qhi);
    const D<W> q4 = q2 * q2;
    const D<W> b01 = fmadd<W>(q, dk<W>(kLog2B1), dk<W>(kLog2B0));
    const D<W> qlo = fmadd<W>(q, ilo, qlo0);
    const D<W> y = fmadd<W>(b01, q2, qhi);
    D<W> l = fmadd<W>(b01, q2, qhi - y) + qlo;
    const D<W> b23 = fmadd<W>(q, dk<W>(kLog2B3), dk<W>(kLog2B2));
    D<W> b45 = fmadd<W>(q, dk<W>(kLog2B5), dk<W>(kLog2B4));
    b45 = fmadd<W>(b45, q2, b23);
    const D<W> b67 = fmadd<W>(q, dk<W>(kLog2B7), dk<W>(kLog2B6));
    D<W> b89 = fmadd<W>(q, dk<W>(kLog2B9), dk<W>(kLog2B8));
    b89 = fmadd<W>(b89, q2, b67);
    b89 = fmadd<W>(b89, q4, b45);
    b89 = fmadd<W>(b89, q4, l);
    const D<W> nearv = y + b89;
    return dnear < 0x210AA00000000ull ? nearv : far;
}

// log10 as the library computes it for positive normal x (without fused multiply-adds): x =
// 2^k x' with x' in [1, 2) (in [0.5, 1) where k < 0, k then one more), the library's log of x'
// (on its table road, or near 1), and (log(x') / ln 10 + k log10(2)lo) + k log10(2)hi. The road of
// x' near 1 (x' in [0.9375, 1.0647): about a tenth of the elements of a spread of magnitudes, so
// that most vectors of 8 hold one such lane, neighbours' roads disagreeing) is apart: `log10_lanes`
// takes the table road in every lane and marks the others (`rare`), which `log10_near_lanes`
// finishes over vectors of those lanes alone (`rare_road_run`).
template <int W>
[[gnu::always_inline]] inline D<W> log10_reduce(D<W> x, D<W>* y) {
    using S = typename V<W>::S;
    const U<W> ix = (U<W>)x;
    if constexpr (W == 8) {
        // The same numbers from the exponent as a double and the comparison's mask (x < 1 is
        // k < 0 for the positive normal x this road takes).
        const __mmask8 neg = _mm512_cmp_pd_mask((__m512d)x, _mm512_set1_pd(1.0), _CMP_LT_OQ);
        const __m512d k = _mm512_getexp_pd((__m512d)x);
        *y = (D<W>)_mm512_mask_add_pd(k, neg, k, _mm512_set1_pd(1.0));
        const __m512i top = _mm512_mask_blend_epi64(neg, _mm512_set1_epi64(0x3FF0000000000000ll),
                                                    _mm512_set1_epi64(0x3FE0000000000000ll));
        return (D<W>)_mm512_ternarylogic_epi64((__m512i)ix, _mm512_set1_epi64(0x000FFFFFFFFFFFFFll), top, 0xEA);
    } else {
        const S k0 = (S)(ix >> 52) - 1023;
        const S neg = (S)((U<W>)k0 >> 63);
        *y = small_to_double<W>(k0 + neg);
        return (D<W>)((U<W>)((1023 - neg) << 52) | (ix & 0x000FFFFFFFFFFFFFull));
    }
}

template <int W>
[[gnu::always_inline]] inline D<W> log10_finish(D<W> l, D<W> y) {
    using namespace libm;
    // y log10(2)hi is exact (y has at most 11 bits, log10(2)hi 40), so the multiply-add rounds
    // the library's sum once, as its addition of the rounded product does.
    const D<W> z = l * dk<W>(kLog10Log) + y * dk<W>(kLog10ExpLo);
    return fmadd<W>(y, dk<W>(kLog10ExpHi), z);
}

// log's table for log10's x' in [0.5, 2), by row j = bits 45 to 52 of x' (the binade and log's
// interval of z, x' = 2^k z with z in [0x1.6p-1, 0x1.6p0), k = -1, 0 or 1 following from the row):
// invc 2^-k, so that x' invc 2^-k is z invc (exactly) and r needs no z, and logc + k ln2hi, the
// library's fused sum, exact (logc and ln2hi are multiples of 2^-43), so one rounding either way.
struct Log10Table {
    alignas(64) uint64_t invc[256];
    alignas(64) uint64_t w[256];
    constexpr Log10Table() : invc{}, w{} {
        const double hi = std::bit_cast<double>(libm::kLogLn2Hi);
        for (int j = 0; j < 256; ++j) {
            const uint64_t tmp = ((0x1FF00ull + j) << 45) - 0x3FE6000000000000ull;
            const int i = int(tmp >> 44) & 0xFE;
            const int k = int(int64_t(tmp) >> 52);
            const double scale = k < 0 ? 2.0 : k > 0 ? 0.5 : 1.0;
            invc[j] = std::bit_cast<uint64_t>(std::bit_cast<double>(libm::kLogTable[i]) * scale);
            w[j] = std::bit_cast<uint64_t>(std::bit_cast<double>(libm::kLogTable[i + 1]) + k * hi);
        }
    }
};
inline constexpr Log10Table kLog10Table{};

// table[idx] at 8 lanes. A gather waits for its destination register's last value (it keeps the
// lanes it does not load), which the compiler may leave as a long chain's result, the previous
// vector's: the register is zeroed first, by an idiom that waits for nothing.
template <int W>
[[gnu::always_inline]] inline U<8> gather8_anew(const uint64_t* table, U<8> idx) {
    static_assert(W == 8);
    __m512i x;
    __mmask8 k = 0xFF;
    __asm__("vpxord %x0, %x0, %x0\n\tvpgatherqq (%2, %3, 8), %0%{%1%}" : "=&v"(x), "+Yk"(k) : "r"(table), "v"(idx) : "memory");
    return (U<8>)x;
}

// log's table road for x' in [0.5, 2) at 8 lanes: the rows by x''s bits 45 and up, the base moved
// back by the exponent bits' share (0x1FF00 rows: x' >= 0.5), and k ln2lo (exact) from bits 49 to
// 52 by a permutation, in place of the conversion of k and two of its multiply-adds.
template <int W>
[[gnu::always_inline]] inline D<8> log10_table_road8(D<8> xs) {
    static_assert(W == 8, "a permutation of 16 entries needs AVX-512");
    using namespace libm;
    const U<8> ix = (U<8>)xs;
    const U<8> j = ix >> 45;
    constexpr uintptr_t kBias = 0x1FF00 * sizeof(uint64_t);
    const D<8> invc = (D<8>)gather8_anew<W>(reinterpret_cast<const uint64_t*>(uintptr_t(kLog10Table.invc) - kBias), j);
    const D<8> w = (D<8>)gather8_anew<W>(reinterpret_cast<const uint64_t*>(uintptr_t(kLog10Table.w) - kBias), j);
    const double lo2 = std::bit_cast<double>(kLogLn2Lo);
    const D<8> klo = (D<8>)_mm512_permutex2var_pd(_mm512_setr_pd(-lo2, -lo2, -lo2, 0, 0, 0, 0, 0), (__m512i)(ix >> 49),
                                                   _mm512_setr_pd(0, 0, 0, lo2, lo2, lo2, lo2, lo2));
    const D<8> r = fmadd<8>(xs, invc, dk<8>(0xBFF0000000000000ull));
    const D<8> a12 = fmadd<8>(r, dk<8>(kLogA2), dk<8>(kLogA1));
    const D<8> hi = r + w;
    const D<8> r2 = r * r;
    D<8> lo = (w - hi) + r;
    lo = lo + klo;
    const D<8> r3 = r * r2;
    D<8> a34 = fmadd<8>(r, dk<8>(kLogA4), dk<8>(kLogA3));
    lo = fmadd<8>(r2, dk<8>(kLogA0), lo);
    a34 = fmadd<8>(a34, r2, a12);
    return fmadd<8>(r3, a34, lo) + hi;
}

// Bit l of `off` set where lane l is not positive and normal, of `rare` where x' is near 1 (or the
// lane is off).
template <int W>
[[gnu::always_inline]] inline D<W> log10_lanes(D<W> x, unsigned* off, unsigned* rare) {
    const U<W> ix = (U<W>)x;
    D<W> y;
    const D<W> xs = log10_reduce<W>(x, &y);
    const U<W> dnear = (U<W>)xs - kLogNearFrom;
    if constexpr (W == 8) {
        // Each class but the positive normal numbers (NaN, zeros, infinities, subnormals,
        // negative numbers).
        *off = _mm512_fpclass_pd_mask((__m512d)x, 0xFF);
        *rare = _mm512_cmplt_epu64_mask((__m512i)dnear, _mm512_set1_epi64((long long)kLogNearSpan));
    } else {
        *off = (unsigned)_mm256_movemask_pd((__m256d)((ix - 0x0010000000000000ull) >= 0x7FE0000000000000ull));
        *rare = (unsigned)_mm256_movemask_pd((__m256d)(dnear < kLogNearSpan));
    }
    if constexpr (W == 8) return log10_finish<W>(log10_table_road8<W>(xs), y);
    else return log10_finish<W>(log_table_road<W>(xs), y);
}

// log10_lanes over two vectors at 8 lanes, the marks of both in one step: bits 0 to 7 of `rare`
// for x0's lanes, 8 to 15 for x1's (x' near 1 by the high words of x' alone: kLogNearFrom's and
// kLogNearSpan's low words are 0); `off` nonzero where a lane of either is off the roads.
template <int W>
[[gnu::always_inline]] inline void log10_lanes_pair(D<8> x0, D<8> x1, D<8>* y0, D<8>* y1, unsigned* off,
                                                    unsigned* rare) {
    static_assert(W == 8 && uint32_t(kLogNearFrom) == 0 && uint32_t(kLogNearSpan) == 0);
    D<8> t0, t1;
    const D<8> xs0 = log10_reduce<8>(x0, &t0);
    const D<8> xs1 = log10_reduce<8>(x1, &t1);
    const __m512i high = _mm512_permutex2var_epi32(
            (__m512i)xs0, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), (__m512i)xs1);
    *rare = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(high, _mm512_set1_epi32(int(kLogNearFrom >> 32))),
                                    _mm512_set1_epi32(int(kLogNearSpan >> 32)));
    *off = unsigned(_mm512_fpclass_pd_mask((__m512d)x0, 0xFF) | _mm512_fpclass_pd_mask((__m512d)x1, 0xFF));
    *y0 = log10_finish<8>(log10_table_road8<8>(xs0), t0);
    *y1 = log10_finish<8>(log10_table_road8<8>(xs1), t1);
}

// log10 of positive normal x whose x' is near 1. At 8 lanes x' is x's mantissa scaled into
// [0.75, 1.5) (x' in [0.9375, 1.0647) is its own scaling into that interval), and y the exponent
// of 1.5 x (1.5 x' lies in [1.40625, 1.6), exactly or rounded).
template <int W>
[[gnu::always_inline]] inline D<W> log10_near_lanes(D<W> x) {
    D<W> y, xs;
    if constexpr (W == 8) {
        xs = (D<W>)_mm512_getmant_pd((__m512d)x, _MM_MANT_NORM_p75_1p5, _MM_MANT_SIGN_src);
        y = (D<W>)_mm512_getexp_pd((__m512d)(x * 1.5));
    } else {
        xs = log10_reduce<W>(x, &y);
    }
    return log10_finish<W>(log_near_road<W>(xs), y);
}

// expm1 as the library computes it (the classic argument reduction by k ln 2 in two parts and a
// rational correction, with its multiply-adds fused) for 2^-54 <= |x| <= 38.8, and for positive x
// up to 709.78. Other x (tiny, large negative where the result is -1, overflowing, infinite, NaN)
// take the library's call. The library's roads of k share their steps here: k = 0 (no
// reduction) and k = 1 or -1 (0.5 ln 2 < |x| < 1.5 ln 2) reduce as the rounded quotient does with
// k in place of it (x - 0 ln2hi, x - 1 ln2hi and 1 ln2lo are the library's own values), and its
// result for k = 1 and r >= -0.25, 2 (0.5 + (r - e)), is that of k from 2 to 19, ((1 - 2^-k) -
// (e - r)) 2^k, doubling being exact, and its result for k = -1, -0.5 - 0.5 (e - r) rounded once,
// is that one's ((1 - 2) - (e - r)) 2^-1, halving being exact; the roads of k = 0, 1 with r <
// -0.25, and of k below -1 or above 56 are few steps more (`Expm1Roads`).
template <int W>
struct Expm1Parts {
    D<W> e, r, c, hxs;
    typename V<W>::S k;
};

// expm1's steps to the rational correction's quotient.
template <int W>
[[gnu::always_inline]] inline Expm1Parts<W> expm1_head(D<W> x, U<W>* off) {
    using S = typename V<W>::S;
    constexpr double kLn2Hi = 0x1.62e42feep-1, kLn2Lo = 0x1.a39ef35793c76p-33, kInvLn2 = 0x1.71547652b82fep+0;
    constexpr double kQ1 = -0x1.11111111110f4p-5, kQ2 = 0x1.a01a019fe5585p-10, kQ3 = -0x1.4ce199eaadbb7p-14,
                     kQ4 = 0x1.0cfca86e65239p-18, kQ5 = -0x1.afdb76e09c32dp-23;
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const S ax = (S)(ix & 0x7FFFFFFFFFFFFFFFull);
    // Tiny x, x from 0x1.62e42p+9 on (the range's end), and NaN; -1 (`expm1_minus_one`) for x <= -56
    // ln 2 by the leading 32 bits, -inf among them.
    *off = (U<W>)((ax < 0x3C90000000000000ll) | (((S)ix >= 0x40862E4200000000ll)) | (ax > 0x7FF0000000000000ll));
    const D<W> one = D<W>{} + 1.0;
    // k rounded from x / ln 2 (|x| >= 1.5 ln 2), or 1 or -1 (0.5 ln 2 < |x| < 1.5 ln 2), or 0.
    const D<W> kf = x * kInvLn2 + (D<W>)(sign | 0x3FE0000000000000ull);
    // Where 0.5 ln 2 < |x| < 1.5 ln 2 (the library's test of the leading 32 bits lets no x past
    // 1.5 ln 2 by less than 2^-25), the rounded quotient is already 1 or -1; below (by the same
    // bits, a few x just above 0.5 ln 2 among them) k is 0.
    const auto small = ax < 0x3FD62E4300000000ll;
    D<W> kd;
    S k;
    if constexpr (W == 8) {
        // Truncated to an integer (the lanes off the road, with no such integer, are not used).
        k = (S)_mm512_cvttpd_epi64((__m512d)kf);
        k = small ? S{} : k;
        kd = (D<W>)_mm512_cvtepi64_pd((__m512i)k);
    } else {
        kd = (D<W>)_mm256_round_pd((__m256d)kf, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        kd = small ? D<W>{} : kd;
        k = (S)((U<W>)(kd + 0x1.8p52) - 0x4338000000000000ull);
    }
    const D<W> hi = fnmadd<W>(kd, D<W>{} + kLn2Hi, x);
    const D<W> lo = kd * kLn2Lo;
    const D<W> r = hi - lo;
    const D<W> c = (hi - r) - lo;
    const D<W> hfx = r * 0.5;
    const D<W> hxs = r * hfx;
    const D<W> a = fmadd<W>(hxs, D<W>{} + kQ3, D<W>{} + kQ2);
    const D<W> b = fmadd<W>(hxs, D<W>{} + kQ5, D<W>{} + kQ4);
    const D<W> h2 = hxs * hxs;
    const D<W> c1 = fmadd<W>(hxs, D<W>{} + kQ1, one);
    const D<W> h4 = h2 * h2;
    const D<W> r1 = fmadd<W>(h4, b, fmadd<W>(h2, a, c1));
    const D<W> tt = fnmadd<W>(r1, hfx, D<W>{} + 3.0);
    const D<W> e = ((r1 - tt) / fnmadd<W>(r, tt, D<W>{} + 6.0)) * hxs;
    return Expm1Parts<W>{e, r, c, hxs, k};
}

// The lanes whose k is off the common roads (from 1 to 56, but k = 1 with r < -0.25), as a
// mask (nonzero where any).
template <int W>
[[gnu::always_inline]] inline unsigned expm1_rare(const Expm1Parts<W>& parts) {
    if constexpr (W == 8) {
        const __m512i kk = (__m512i)parts.k;
        return _mm512_cmpgt_epu64_mask(_mm512_sub_epi64(kk, _mm512_set1_epi64(1)), _mm512_set1_epi64(55)) |
               (_mm512_cmpeq_epi64_mask(kk, _mm512_set1_epi64(1)) &
                _mm512_cmp_pd_mask((__m512d)parts.r, _mm512_set1_pd(-0.25), _CMP_LT_OQ));
    } else {
        const auto k = parts.k;
        return any<W>((U<W>)(((U<W>)k - 1 > 55) | ((k == 1) & (parts.r < -0.25))));
    }
}

// Which of expm1's roads its last steps take: every one in every lane; the rare ones only for
// vectors that hold such a lane (a branch, dear where the lanes of many vectors disagree); or
// those of k from -1 to 56 only, for callers whose lanes that matter have -1.03 < x < 39 (sinh's,
// and expm1's pieces within); or every one but k = 1 with r < -0.25, for callers whose lanes that
// matter have x < 0 or x >= 2 (tanh's); or those too, but k above 56 on the road of k from 20,
// for tanh's lean step (`tanh_lean`, hyperbolic_lanes.h, says why its tanh is the same).
// `short_k` (8 lanes): those of k from -1 to 14 only (expm1's pieces with -1.03 < x < 10.05), 1 -
// 2^-k from a table of 16 in two registers, and k = 1 with r < -0.25 as the others' last
// difference with its own operands.
enum class Expm1Roads { all, branch, nonnegative, not_near_one, tanh_lean, short_k };

// expm1's result from those steps.
template <int W, Expm1Roads kRoads = Expm1Roads::branch>
[[gnu::always_inline]] inline D<W> expm1_tail(const Expm1Parts<W>& parts) {
    using S = typename V<W>::S;
    const D<W> one = D<W>{} + 1.0;
    const D<W> e = parts.e, r = parts.r, c = parts.c, hxs = parts.hxs;
    const S k = parts.k;
    const D<W> e2 = fmsub<W>(e - c, r, c) - hxs;
    const D<W> d = e2 - r;
    if constexpr (kRoads == Expm1Roads::short_k) {
        static_assert(W == 8, "the table's lookup needs AVX-512");
        // 1 - 2^-k at k mod 16 (k = -1 the last).
        const __m512d lo = _mm512_setr_pd(0.0, 0.5, 0.75, 0.875, 0x1.ep-1, 0x1.fp-1, 0x1.f8p-1, 0x1.fcp-1);
        const __m512d hi = _mm512_setr_pd(0x1.fep-1, 0x1.ffp-1, 0x1.ff8p-1, 0x1.ffcp-1, 0x1.ffep-1, 0x1.fffp-1,
                                          0x1.fff8p-1, -1.0);
        const __m512d head = _mm512_permutex2var_pd(lo, (__m512i)k, hi);
        // ((1 - 2^-k) - d) 2^k, and for k = 1 with r < -0.25 ((r + 0.5) - e2) 2.
        const __mmask8 near_one = _mm512_mask_cmp_pd_mask(_mm512_cmpeq_epi64_mask((__m512i)k, _mm512_set1_epi64(1)),
                                                          (__m512d)r, _mm512_set1_pd(-0.25), _CMP_LT_OQ);
        const __m512d a = _mm512_mask_add_pd(head, near_one, (__m512d)r, _mm512_set1_pd(0.5));
        const __m512d b = _mm512_mask_mov_pd((__m512d)d, near_one, (__m512d)e2);
        const D<W> y = (D<W>)((U<W>)(D<W>)_mm512_sub_pd(a, b) + ((U<W>)k << 52));
        return k == 0 ? r - fmsub<W>(e, r, hxs) : y;
    }
    // k from -1 to 56: ((1 - 2^-k) - d) 2^k to 19, ((r - (e2 + 2^-k)) + 1) 2^k above.
    const U<W> kshift = (U<W>)k << 52;
    // In unsigned lanes: k is any 64-bit number in the lanes off these roads (NaN, huge x).
    const D<W> s = (D<W>)((1023 - (U<W>)k) << 52);
    const D<W> vmid = (one - s) - d;
    const D<W> vbig = (r - (e2 + s)) + one;
    D<W> y = (D<W>)((U<W>)(k > 19 ? vbig : vmid) + kshift);
    if constexpr (kRoads == Expm1Roads::branch)
        if (expm1_rare<W>(parts) == 0) return y;
    if constexpr (kRoads != Expm1Roads::nonnegative) {
        // k < -1 or k > 56; k < -1 alone for tanh's lean step.
        const S wide = kRoads == Expm1Roads::tanh_lean ? S(k < -1) : S((U<W>)k + 1 > 57);
        const D<W> vwide = (D<W>)((U<W>)(one - d) + kshift) - one;
        y = wide ? vwide : y;
    }
    if constexpr (kRoads != Expm1Roads::not_near_one && kRoads != Expm1Roads::tanh_lean) y = (k == 1) & (r < -0.25) ? (e2 - (r + 0.5)) * -2.0 : y;
    return k == 0 ? r - fmsub<W>(e, r, hxs) : y;
}

// Where the library's expm1 of x gives -1 (x <= -56 ln 2 by its leading 32 bits, -inf among them,
// NaN not), -1 in place of y.
template <int W>
[[gnu::always_inline]] inline D<W> expm1_minus_one(D<W> x, D<W> y) {
    const U<W> ix = (U<W>)x;
    return (ix >= 0xC043687A00000000ull) & (ix <= 0xFFF0000000000000ull) ? D<W>{} - 1.0 : y;
}

// expm1 over a piece in two steps: its steps to the quotient for the whole piece, then the rest,
// so that the processor overlaps many elements' chains of divisions.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void expm1_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    Expm1Parts<W> parts[kPiece / W];
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        U<W> seen = U<W>{};
        bool any_off, narrow = false, short_k = false, minus_one = true;
        if constexpr (W == 8) {
            // Lanes off the roads by the extremes of the piece's bits: the largest as unsigned
            // (negative NaN), as signed (x >= 709.78, +inf and NaN) and the least |x| (below
            // 2^-54); cheaper than each vector's mask.
            __m512i most = _mm512_setzero_si512(), highest = _mm512_setzero_si512();
            __m512i least = _mm512_set1_epi64(-1);
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> unused;
                parts[(i - p) / W] = expm1_head<W>(x, &unused);
                const __m512i ix = (__m512i)x;
                most = _mm512_max_epu64(most, ix);
                highest = _mm512_max_epi64(highest, ix);
                least = _mm512_min_epu64(least, (__m512i)((U<W>)x & 0x7FFFFFFFFFFFFFFFull));  // the head's |x|
            }
            any_off = (_mm512_cmpgt_epu64_mask(most, _mm512_set1_epi64(0xFFF0000000000000ll)) |
                       _mm512_cmpge_epi64_mask(highest, _mm512_set1_epi64(0x40862E4200000000ll)) |
                       _mm512_cmplt_epu64_mask(least, _mm512_set1_epi64(0x3C90000000000000ll))) != 0;
            // Any lane whose result is -1 (x <= -56 ln 2 by the leading 32 bits).
            minus_one = _mm512_cmpge_epu64_mask(most, _mm512_set1_epi64(0xC043687A00000000ll)) != 0;
            // k from -1 to 56 in every lane, the roads of `Expm1Roads::nonnegative`: no x below
            // -0x1.0a2b23f3bab73p+0 (k = -2 from its successor on) or above 0x1.394d72518e724p+5
            // (k = 57 from its successor on), NaN and inf among them.
            narrow = (_mm512_cmpge_epu64_mask(most, _mm512_set1_epi64(0xBFF0A2B23F3BAB74ll)) |
                      _mm512_cmpge_epi64_mask(highest, _mm512_set1_epi64(0x404394D72518E725ll))) == 0;
            // And k at most 14 where x < 10.05 (x / ln 2 + 1/2 < 14.9991).
            short_k = narrow && _mm512_cmpge_epi64_mask(highest, _mm512_set1_epi64(0x402419999999999All)) == 0;
        } else {
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> off;
                parts[(i - p) / W] = expm1_head<W>(x, &off);
                seen |= off;
            }
            any_off = any<W>(seen);
        }
        // Every road in every lane: neighbouring elements' roads need not agree, and a branch on
        // them costs more than the few steps of the rare ones; but a piece's, one branch, decides
        // whether any lane takes the road of k below -1 or above 56 (or, at 8 lanes, above 14).
        if (short_k) {
            if constexpr (W == 8)
                for (int64_t i = p; i < end; i += W) {
                    const D<W> y = expm1_tail<W, Expm1Roads::short_k>(parts[(i - p) / W]);
                    std::memcpy(out + i, &y, sizeof y);
                }
        } else if (narrow) {
            for (int64_t i = p; i < end; i += W) {
                const D<W> y = expm1_tail<W, Expm1Roads::nonnegative>(parts[(i - p) / W]);
                std::memcpy(out + i, &y, sizeof y);
            }
        } else if (minus_one) {
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                const D<W> y = expm1_minus_one<W>(x, expm1_tail<W, Expm1Roads::all>(parts[(i - p) / W]));
                std::memcpy(out + i, &y, sizeof y);
            }
        } else {
            for (int64_t i = p; i < end; i += W) {
                const D<W> y = expm1_tail<W, Expm1Roads::all>(parts[(i - p) / W]);
                std::memcpy(out + i, &y, sizeof y);
            }
        }
        if (!any_off) continue;
        for (int64_t i = p; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            U<W> off;
            (void)expm1_head<W>(x, &off);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) out[i + l] = Library(in[i + l]);
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

// log1p's last steps from f = u - 1, f^2 / 2, k and k ln2lo + c: the polynomial in s = f / (2 + f)
// and the sum in the library's order.
template <int W>
[[gnu::always_inline]] inline D<W> log1p_polynomial(D<W> f, D<W> hfsq, D<W> kd, D<W> klo) {
    constexpr double kLn2Hi = 0x1.62e42feep-1;
    constexpr double kLp1 = 0x1.5555555555593p-1, kLp2 = 0x1.999999997fa04p-2, kLp3 = 0x1.2492494229359p-2,
                     kLp4 = 0x1.c71c51d8e78afp-3, kLp5 = 0x1.7466496cb03dep-3, kLp6 = 0x1.39a09d078c69fp-3,
                     kLp7 = 0x1.2f112df3e5244p-3;
    const D<W> sv = f / (f + 2.0);
    const D<W> z = sv * sv;
    const D<W> a = fmadd<W>(z, D<W>{} + kLp3, D<W>{} + kLp2);
    const D<W> b = fmadd<W>(z, D<W>{} + kLp5, D<W>{} + kLp4);
    const D<W> c9 = fmadd<W>(z, D<W>{} + kLp7, D<W>{} + kLp6);
    const D<W> z2 = z * z;
    const D<W> z4 = z2 * z2;
    const D<W> z6 = z2 * z4;
    const D<W> r = fmadd<W>(z6, c9, fmadd<W>(z4, b, fmadd<W>(z, D<W>{} + kLp1, z2 * a)));
    const D<W> sr = (r + hfsq) * sv;
    return fmsub<W>(kd, D<W>{} + kLn2Hi, (hfsq - (klo + sr)) - f);
}

// log1p as the library computes it (the classic reduction of 1 + x to 2^k u, u in [sqrt(2)/2,
// sqrt(2)), with the rounding error of 1 + x kept as c / u, and a polynomial in s = f / (2 + f),
// with its multiply-adds fused), for x > -1 and finite: tiny x; k = 0 without the reduction for
// -0.29 < x < 0.41; the reduction of 1 + x, or of x itself from 2^53; the short polynomial where
// u's leading 20 bits are those of 1 or 2. x <= -1, +inf and NaN take the library's call. The
// library's formulas for k = 0 are those for other k with k = 0 and c = 0 (k ln2hi - ((h - (0 +
// s)) - f) = f - (h - s) exactly), so one serves both; the reduction adds the offset that carries
// into the exponent where u's leading bits pass those of sqrt(2), giving the library's k and u;
// the short polynomial and tiny x are computed only for vectors that hold such a lane.
// `kBelow53`: the caller knows every lane's x below 2^53 (or does not use the lanes from there).
template <int W, bool kBelow53 = false>
[[gnu::always_inline]] inline D<W> log1p_lanes(D<W> x, U<W>* off) {
    using S = typename V<W>::S;
    constexpr double kLn2Hi = 0x1.62e42feep-1, kLn2Lo = 0x1.a39ef35793c76p-33;
    const U<W> ix = (U<W>)x;
    const S sx = (S)ix;
    const S ax = (S)(ix & 0x7FFFFFFFFFFFFFFFull);
    // x <= -1 (and -NaN), +inf and +NaN.
    *off = (U<W>)((ix >= 0xBFF0000000000000ull) | ((sx >= 0x7FF0000000000000ll)));
    const D<W> one = D<W>{} + 1.0;
    // k = 0 and f = x: -0.2929 < x < 0.41422 (by their leading 32 bits, whose bounds are doubles).
    const S k0 = (x > -0x1.2bec4p-2) & (x < 0x1.a827ap-2);
    // The reduction of 1 + x (of x from 2^53 on).
    const S big = kBelow53 ? S{} : S(sx >= 0x4340000000000000ll);
    const D<W> u = kBelow53 ? x + 1.0 : big ? x : x + 1.0;
    const U<W> t = (U<W>)u + 0x00095F6200000000ull;
    S k = (S)(t >> 52) - 1023;
    const D<W> ur = (D<W>)((t & 0x000FFFFFFFFFFFFFull) + 0x3FE6A09E00000000ull);
    const D<W> f = k0 ? x : ur - 1.0;
    k = k0 ? S{} : k;
    // The rounding error of u: 1 - (u - x) where u >= 2, x - (u - 1) below.
    const auto ge2 = u >= 2.0;
    const D<W> cnum = (ge2 ? D<W>{} + 1.0 : x) - (u - (ge2 ? x : D<W>{} + 1.0));
    const D<W> c = (kBelow53 ? k == 0 : big | (k == 0)) ? D<W>{} : cnum / u;
    const D<W> hfsq = (f * 0.5) * f;
    D<W> kd;
    if constexpr (W == 8) kd = (D<W>)_mm512_cvtepi64_pd((__m512i)k);
    else kd = small_to_double<W>(k);
    const D<W> klo = fmadd<W>(kd, D<W>{} + kLn2Lo, c);
    D<W> y = log1p_polynomial<W>(f, hfsq, kd, klo);
    // The short polynomial: u's leading 20 bits those of 1 (0x3FF00000) or of 2 (in [sqrt(2)/2,
    // 1): from 0x3FEFFFFD, where the library's (2^20 - bits) / 4 is 0).
    const S shortp = ~k0 & (S)(((U<W>)ur - 0x3FEFFFFD00000000ull) < 0x0000000400000000ull);
    if (any<W>((U<W>)shortp)) {
        const D<W> r2 = fnmadd<W>(f, D<W>{} + 0x1.5555555555555p-1, one) * hfsq;
        const D<W> short_f = fmsub<W>(kd, D<W>{} + kLn2Hi, (r2 - klo) - f);
        const D<W> exact_f = fmadd<W>(kd, D<W>{} + kLn2Hi, klo);
        y = shortp ? (f == 0.0 ? exact_f : short_f) : y;
    }
    const S tiny = ax < 0x3E20000000000000ll;
    if (any<W>((U<W>)tiny)) {
        const D<W> tinyv = ax < 0x3C90000000000000ll ? x : fnmadd<W>(x * x, D<W>{} + 0.5, x);
        y = tiny ? tinyv : y;
    }
    return y;
}

// 1 / u rounded once, at 8 lanes, without a division: the processor's 14-bit estimate, two
// Newton steps (an error below 2^-56 before the second's rounding, so within 0.625 units of the last
// place) and a last step y + y (1 - u y) whose residual is exact. That last step rounds 1 / u -
// u (1 / u - y)^2; a midpoint m of the result's grid lies that close below 1 / u only where 2^106 -
// B (2M + 1) is 1 (B u's significand, m = (2M + 1) 2^-54 scaled), and the only divisor of 2^106 -
// 1 among 53-bit significands is 2^53 - 1, whose estimate 1/2 rounds the first step's halfway value
// down to 1/2 again; rounded up there, the first step lands on the right neighbour and every
// exponent of that significand gives the quotient's bits (checked with 2^20 significands below it
// at 2001 exponents). (log1p's lean lanes never meet it: such u is on the short polynomial's road.)
template <int W>
[[gnu::always_inline]] inline D<W> reciprocal(D<W> u) {
    static_assert(W == 8, "the estimate and the rounding's control need AVX-512");
    const __m512d one = _mm512_set1_pd(1.0), uu = (__m512d)u;
    __m512d y = _mm512_rcp14_pd(uu);
    y = _mm512_fmadd_round_pd(y, _mm512_fnmadd_pd(uu, y, one), y, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    y = _mm512_fmadd_pd(y, _mm512_fnmadd_pd(uu, y, one), y);
    return (D<W>)_mm512_fmadd_pd(y, _mm512_fnmadd_pd(uu, y, one), y);
}

// log1p's steps for the lanes of the common roads at 8 lanes (x from -1 to 2^53, off the short
// polynomial and tiny x: a caller checks each piece, see `log1p_run`), with `log1p_lanes`' steps but
// these: the rounding error of u = 1 + x as x + (1 - u), exact for every such x as the library's
// two forms (1 - u is exact from u = 2^53 down to u = 1/2, and below u = 1 + x exactly), a value
// that is 0 or a power of 2 (x and 1 are multiples of x's unit, or of 2^-54 where x lies from 0.41
// to 1/2, and u rounds their sum to at most twice that unit), so its quotient by u is the error
// times u's rounded reciprocal (`reciprocal`), exactly. `*hfsq`: f^2 / 2, whose least value tells
// a piece's short-polynomial and tiny lanes (|f| below 2^-18 holds both).
template <int W>
[[gnu::always_inline]] inline D<W> log1p_lean(D<W> x, D<W>* hfsq_out) {
    static_assert(W == 8, "64-bit lanes' exponents and masks need AVX-512");
    constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
    const D<W> one = D<W>{} + 1.0;
    // Off k = 0 with f = x (-0.2929 < x < 0.41422).
    const __mmask8 reduced = _knot_mask8(_mm512_mask_cmp_pd_mask(
        _mm512_cmp_pd_mask((__m512d)x, _mm512_set1_pd(-0x1.2bec4p-2), _CMP_GT_OQ), (__m512d)x,
        _mm512_set1_pd(0x1.a827ap-2), _CMP_LT_OQ));
    const D<W> u = x + 1.0;
    const U<W> t = (U<W>)u + 0x00095F6200000000ull;
    const D<W> ur = (D<W>)((t & 0x000FFFFFFFFFFFFFull) + 0x3FE6A09E00000000ull);
    const D<W> f = (D<W>)_mm512_mask_sub_pd((__m512d)x, reduced, (__m512d)ur, (__m512d)one);
    // k as a double: the exponent of t, a positive normal double for every u from 2^-53 to 2^53.
    const D<W> kd = (D<W>)_mm512_maskz_getexp_pd(reduced, (__m512d)t);
    const D<W> c = kd == 0.0 ? D<W>{} : (x + (one - u)) * reciprocal<W>(u);
    const D<W> hfsq = (f * 0.5) * f;
    *hfsq_out = hfsq;
    const D<W> klo = fmadd<W>(kd, D<W>{} + kLn2Lo, c);
    return log1p_polynomial<W>(f, hfsq, kd, klo);
}

// log1p over n elements with 8 lanes (as `lanes_run`): each piece by `log1p_lean`, and again in full
// (with its lanes off the road) where the extremes of its bits show a lane off the lean one's
// roads: the largest as unsigned (x <= -1 and negative NaN), as signed (x from 2^53, +inf and NaN),
// and the least f^2 / 2 (below 2^-37 where |f| < 2^-18).
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void log1p_run(const double* in, double* out, int64_t n) {
    static_assert(W == 8, "64-bit lanes' extremes need AVX-512");
    {
        constexpr int64_t kPiece = 256;
        const int64_t whole = n - n % W;
        for (int64_t p = 0; p < whole; p += kPiece) {
            const int64_t end = whole - p < kPiece ? whole : p + kPiece;
            __m512i most = _mm512_setzero_si512();
            __m512i least = _mm512_set1_epi64(-1);
            for (int64_t i = p; i < end; i += W) {
                D<W> x, hfsq;
                std::memcpy(&x, in + i, sizeof x);
                const D<W> y = log1p_lean<W>(x, &hfsq);
                std::memcpy(out + i, &y, sizeof y);
                most = _mm512_max_epu64(most, (__m512i)_mm512_add_pd((__m512d)x, _mm512_set1_pd(1.0)));
                least = _mm512_min_epu64(least, (__m512i)hfsq);
            }
            if ((_mm512_cmpge_epu64_mask(most, _mm512_set1_epi64(0x4340000000000000ll)) |
                 _mm512_cmplt_epu64_mask(least, _mm512_set1_epi64(0x3DA0000000000000ll))) == 0)
                continue;
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> off;
                const D<W> y = log1p_lanes<W>(x, &off);
                std::memcpy(out + i, &y, sizeof y);
                if (any<W>(off))
                    for (int l = 0; l < W; ++l)
                        if (off[l]) out[i + l] = Library(in[i + l]);
            }
        }
        for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
    }
}

// The library's tanh, sinh and cosh: the classic formulas over its expm1 and exp (compiled
// without fused multiply-adds), h = 0.5 with x's sign. Infinite and NaN x, and the lanes whose exp
// or expm1 argument is off those bodies' roads (|x| >= 1024 and overflow for exp), take the library's call.
// tanh and sinh in two steps (`checked_staged_run`, hyperbolic_lanes.h): expm1's steps to its quotient for the argument each
// needs (`*_first`), then the rest of expm1 and their own formula (`*_second`).
template <int W>
[[gnu::always_inline]] inline Expm1Parts<W> tanh_first(D<W> x) {
    const U<W> ix = (U<W>)x;
    const D<W> ax = (D<W>)(ix & 0x7FFFFFFFFFFFFFFFull);
    // expm1's own roads hold 2|x| for 1 <= |x| <= 22 and -2|x| for 2^-55 <= |x| < 1; other lanes'
    // results (its `off` among them) are not used.
    U<W> unused;
    return expm1_head<W>(ax >= 1.0 ? ax + ax : ax * -2.0, &unused);
}

template <int W>
[[gnu::always_inline]] inline D<W> tanh_second(D<W> x, const Expm1Parts<W>& parts, U<W>* off) {
    using S = typename V<W>::S;
    const D<W> t = expm1_tail<W, Expm1Roads::not_near_one>(parts);
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const S ax = (S)(ix ^ sign);  // the library's tests of the leading 32 bits, as 64-bit ones
    const S ge1 = ax >= 0x3FF0000000000000ll;
    // One division for either formula, 2 / (t + 2) or -t / (t + 2): the same operation per lane.
    const D<W> q = (ge1 ? D<W>{} + 2.0 : (D<W>)((U<W>)t ^ 0x8000000000000000ull)) / (t + 2.0);
    D<W> z = ge1 ? 1.0 - q : q;
    z = ax >= 0x4036000000000000ll ? D<W>{} + 1.0 : z;  // 1 - 1e-300
    z = (D<W>)((U<W>)z ^ sign);
    *off = (U<W>)(ax >= 0x7FF0000000000000ll);
    const S tiny = ax < 0x3C80000000000000ll;
    if (any<W>((U<W>)tiny)) z = tiny ? (1.0 + x) * x : z;
    return z;
}

template <int W>
[[gnu::always_inline]] inline Expm1Parts<W> sinh_first(D<W> x) {
    // |x| from 2^-28 to 22, the only lanes whose expm1 is used, lies on expm1's own roads.
    U<W> unused;
    return expm1_head<W>((D<W>)((U<W>)x & 0x7FFFFFFFFFFFFFFFull), &unused);
}

template <int W>
[[gnu::always_inline]] inline D<W> sinh_second(D<W> x, const Expm1Parts<W>& parts, U<W>* off) {
    using S = typename V<W>::S;
    const D<W> t = expm1_tail<W, Expm1Roads::nonnegative>(parts);
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const S ax = (S)(ix ^ sign);  // the library's tests of the leading 32 bits, as 64-bit ones
    const D<W> h = (D<W>)(sign | 0x3FE0000000000000ull);
    const S large = ax >= 0x4036000000000000ll;
    U<W> off2 = U<W>{};
    // One division for either formula, t t / (t + 1) or t / (1 + t).
    const S below = ax < 0x3FF0000000000000ll;
    const D<W> q = (below ? t * t : t) / (t + 1.0);
    D<W> y = below ? h * ((t + t) - q) : h * (q + t);
    if (any<W>((U<W>)large)) {
        const D<W> e = exp_lanes<W>((D<W>)ax, &off2);
        y = large ? e * h : y;
    }
    // From 0x1.62e42p+9 to the overflow's edge (by the leading 32 bits, to the last x whose result
    // is finite by all 64): w = exp(|x| / 2) on exp's main road, (h w) w.
    const S top = ax >= 0x40862E4200000000ll;
    const S twice = top & (ax <= 0x408633CE8FB9F87Dll);
    if (any<W>((U<W>)twice)) {
        U<W> unused;
        const D<W> w = exp_lanes<W, false>((D<W>)ax * 0.5, &unused);
        y = twice ? (h * w) * w : y;
    }
    *off = (U<W>)(top & ~twice) | ((U<W>)large & ~(U<W>)top & off2);
    return ax < 0x3E30000000000000ll ? x : y;
}

// cosh for |x| > 0.5 ln 2 (exp's body); `rare` all ones in each lane nearer 0, whose road (over
// expm1's body) `cosh_near0_lanes` (hyperbolic_lanes.h) takes, gathered into whole vectors by `cosh_run`.
template <int W>
[[gnu::always_inline]] inline D<W> cosh_lanes(D<W> x, U<W>* off, U<W>* rare) {
    const U<W> ix = (U<W>)x;
    const U<W> hx = (ix >> 32) & 0x7FFFFFFF;
    const D<W> ax = (D<W>)(ix & 0x7FFFFFFFFFFFFFFFull);
    const auto small = hx <= 0x3FD62E42;
    U<W> off2;
    const D<W> e = exp_lanes<W>(ax, &off2);
    const D<W> mid = e * 0.5 + 0.5 / e;
    *rare = (U<W>)small;
    D<W> y = hx > 0x4035FFFF ? 0.5 * e : mid;
    // From 0x1.62e42p+9 to the overflow's edge: w = exp(|x| / 2) on exp's main road, (0.5 w) w.
    const U<W> top = (U<W>)(hx > 0x40862E41);
    const U<W> twice = top & (U<W>)((U<W>)ax <= 0x408633CE8FB9F87Dull);
    if (any<W>(twice)) {
        U<W> unused;
        const D<W> w = exp_lanes<W, false>(ax * 0.5, &unused);
        y = twice ? (0.5 * w) * w : y;
    }
    *off = (top & ~twice) | (~(U<W>)small & ~top & off2);
    return y;
}

// Columns 0, 2 and 3 of the rows of 4 doubles table[4 row .. 4 row + 3], lane by lane: one load
// of each row and a transposition, cheaper than a gather per column on processors whose gathers
// are slow (the microcode of some Xeons makes each many times dearer).
template <int W>
[[gnu::always_inline]] inline void rows4_of(const uint64_t* table, const uint64_t* k, D<W>* c0, D<W>* c2, D<W>* c3) {
    const double* t = reinterpret_cast<const double*>(table);
    if constexpr (W == 4) {
        const __m256d r0 = _mm256_loadu_pd(t + 4 * k[0]), r1 = _mm256_loadu_pd(t + 4 * k[1]);
        const __m256d r2 = _mm256_loadu_pd(t + 4 * k[2]), r3 = _mm256_loadu_pd(t + 4 * k[3]);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        *c0 = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x20);
        *c2 = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x31);
        *c3 = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x31);
    } else {
        auto pair = [t](uint64_t a, uint64_t b) __attribute__((always_inline)) {
            return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(t + 4 * a)), _mm256_loadu_pd(t + 4 * b), 1);
        };
        const __m512d z0 = pair(k[0], k[1]), z1 = pair(k[2], k[3]), z2 = pair(k[4], k[5]), z3 = pair(k[6], k[7]);
        const __m512i i02 = _mm512_setr_epi64(0, 4, 8, 12, 2, 6, 10, 14), i3 = _mm512_setr_epi64(3, 7, 11, 15, 3, 7, 11, 15);
        const __m512d a02 = _mm512_permutex2var_pd(z0, i02, z1), b02 = _mm512_permutex2var_pd(z2, i02, z3);
        const __m512d a3 = _mm512_permutex2var_pd(z0, i3, z1), b3 = _mm512_permutex2var_pd(z2, i3, z3);
        *c0 = (D<W>)_mm512_shuffle_f64x2(a02, b02, 0x44);
        *c2 = (D<W>)_mm512_shuffle_f64x2(a02, b02, 0xEE);
        *c3 = (D<W>)_mm512_shuffle_f64x2(a3, b3, 0x44);
    }
}

template <int W>
[[gnu::always_inline]] inline void rows4(const uint64_t* table, U<W> row, D<W>* c0, D<W>* c2, D<W>* c3) {
    alignas(64) uint64_t k[W];
    std::memcpy(k, &row, sizeof row);
    rows4_of<W>(table, k, c0, c2, c3);
}

// Both columns of the rows of 2 words table[2 row], table[2 row + 1], lane by lane (as `rows4`).
template <int W>
[[gnu::always_inline]] inline void rows2(const uint64_t* table, U<W> row, U<W>* c0, U<W>* c1) {
    alignas(64) uint64_t k[W];
    std::memcpy(k, &row, sizeof row);
    const double* t = reinterpret_cast<const double*>(table);
    if constexpr (W == 4) {
        const __m256d za = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2 * k[0])), _mm_loadu_pd(t + 2 * k[2]), 1);
        const __m256d zb = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2 * k[1])), _mm_loadu_pd(t + 2 * k[3]), 1);
        *c0 = (U<W>)_mm256_unpacklo_pd(za, zb);
        *c1 = (U<W>)_mm256_unpackhi_pd(za, zb);
    } else {
        auto quad = [t](uint64_t a, uint64_t b, uint64_t c, uint64_t d) __attribute__((always_inline)) {
            __m512d z = _mm512_castpd128_pd512(_mm_loadu_pd(t + 2 * a));
            z = _mm512_insertf64x2(z, _mm_loadu_pd(t + 2 * b), 1);
            z = _mm512_insertf64x2(z, _mm_loadu_pd(t + 2 * c), 2);
            return _mm512_insertf64x2(z, _mm_loadu_pd(t + 2 * d), 3);
        };
        const __m512d za = quad(k[0], k[2], k[4], k[6]), zb = quad(k[1], k[3], k[5], k[7]);
        *c0 = (U<W>)_mm512_unpacklo_pd(za, zb);
        *c1 = (U<W>)_mm512_unpackhi_pd(za, zb);
    }
}

// pow on the library's main road: x positive and normal, |y| in [2^-65, 2^63), and the product
// y log(x) with |y log(x)| in [2^-54, 512), where the library takes log(x) as hi + tail from its
// own table (invc, logc, logctail of 128 intervals of [0x1.69555p-1, 0x1.69555p0)) and
// polynomial, y hi + (y tail + the rounding error of y hi) as ehi + elo, and exp(ehi + elo) by
// exp's steps with elo added to the reduced argument. `off` all ones in each lane on no such
// road (negative, subnormal, zero, infinite or NaN x, tiny or huge y, a product that is tiny or
// that may overflow or underflow), which take the library's call.
template <int W>
[[gnu::always_inline]] inline D<W> pow_lanes(D<W> x, D<W> y, U<W>* off, const double* xp = nullptr, int64_t sx = 0) {
    using namespace libm;
    using S = typename V<W>::S;
    const U<W> ix = (U<W>)x;
    const U<W> iy = (U<W>)y;
    // x's top 12 bits outside [1, 0x7FE] (not positive and normal), y's exponent field outside
    // [0x3BE, 0x43D] (|y| outside [2^-65, 2^63)).
    U<W> bad = (U<W>)((ix - (1ull << 52)) >= (0x7FEull << 52)) | (U<W>)(((iy << 1) - (0x3BEull << 53)) >= (0x80ull << 53));
    // log(x) as hi + tail.
    const U<W> tmp = ix - 0x3FE6955500000000ull;
    const U<W> i = (tmp >> 45) & 0x7F;
    const D<W> kd = small_to_double<W>((S)tmp >> 52);
    const D<W> z = (D<W>)(ix - (tmp & 0xFFF0000000000000ull));
    D<W> invc, logc, logctail;
    if (xp != nullptr) {
        // The rows' numbers from x in memory by the integer units, which the vector arithmetic
        // leaves idle, rather than out of the vector register on the shuffle port.
        uint64_t k[W];
        for (int l = 0; l < W; ++l) k[l] = ((std::bit_cast<uint64_t>(xp[l * sx]) - 0x3FE6955500000000ull) >> 45) & 0x7F;
        rows4_of<W>(kPowTable, k, &invc, &logc, &logctail);
    } else {
        rows4<W>(kPowTable, i, &invc, &logc, &logctail);
    }
    const D<W> t1 = fmadd<W>(kd, dk<W>(kPowLn2Hi), logc);
    const D<W> lo1 = fmadd<W>(kd, dk<W>(kPowLn2Lo), logctail);
    const D<W> r = fmadd<W>(z, invc, dk<W>(0xBFF0000000000000ull));
    D<W> ar = r * dk<W>(kPowA0);
    const D<W> a12 = fmadd<W>(r, dk<W>(kPowA2), dk<W>(kPowA1));
    const D<W> a34 = fmadd<W>(r, dk<W>(kPowA4), dk<W>(kPowA3));
    const D<W> t2 = r + t1;
    const D<W> ar2 = r * ar;
    const D<W> ar3 = r * ar2;
    const D<W> lo3 = fmsub<W>(ar, r, ar2);
    const D<W> lo2 = (t1 - t2) + r;
    D<W> a56 = fmadd<W>(r, dk<W>(kPowA6), dk<W>(kPowA5));
    const D<W> hi = t2 + ar2;
    const D<W> lo4 = (t2 - hi) + ar2;
    a56 = fmadd<W>(a56, ar2, a34);
    const D<W> q = fmadd<W>(ar2, a56, a12);
    const D<W> lo = fmadd<W>(ar3, q, ((lo1 + lo2) + lo3) + lo4);
    const D<W> lhi = hi + lo;
    const D<W> ltail = (hi - lhi) + lo;
    // y log(x) as ehi + elo.
    const D<W> ehi = y * lhi;
    const D<W> elo = fmadd<W>(y, ltail, fmsub<W>(lhi, y, ehi));
    bad |= (U<W>)((((U<W>)ehi << 1) - (0x3C9ull << 53)) >= (0x3Full << 53));  // |ehi| outside [2^-54, 512)
    *off = bad;
    // exp(ehi + elo).
    const D<W> shift = dk<W>(kExpShift);
    D<W> ekd = fmadd<W>(ehi, dk<W>(kExpInvLn2N), shift);
    const U<W> ki = (U<W>)ekd;
    ekd = ekd - shift;
    D<W> er = fmadd<W>(ekd, dk<W>(kExpNegLn2HiN), ehi);
    er = fmadd<W>(ekd, dk<W>(kExpNegLn2LoN), er);
    er = elo + er;
    return exp_from_reduced<W>(ki, er);
}

// The correctly rounded cube root of normal x, |x| = 2^(3k) x' with x' = m 2^j in [1, 8), m in
// [1, 2), j in {0, 1, 2}, r = cbrt(x') in [1, 2), u = 2^-53. The steps and why they are close enough:
// - z0 = p(m) 2^(-j/3), p of degree 4 in m: |z0 r - 1| <= d0 = 2^-14.5 (p's own error is 2^-14.70 at
//   most; with its evaluation's roundings the check measures 2^-14.70 on m every 2^-20, 2^-24 by
//   hand, and the ends; a smooth function of m but for roundings near 2^-52).
// - y0 = x' z0^2, e = 1 - y0 z0 (fused): with E = 1 - y0 z0 exact, y0 = x' z0^2 (1 + a), |a| <= 2u,
//   so (z0 r)^3 = (1 - E) / (1 + a), |E| <= 3.01 d0 <= 2^-12.9, and r = y0 G (1 + a)^(-1/3) with
//   G = (1 - E)^(-2/3) = 1 + 2E/3 + 5E^2/9 + ... (the later coefficients below 1/2, falling).
// - g = e (2/3 + 5e/9) is G - 1 within 2^-39.69 (the series' rest 0.5 |E|^3 / (1 - |E|), the
//   roundings of e and g under 2^-64); y = y0 + y0 g is r (1 + ey), |ey| <= 2^-39.6, and
//   inv = zz/3 + (zz/3) g is 1 / (3r^2) (1 + ri), |ri| <= 2^-39.6 (zz = z0^2 = r^-2 (1 - E)^(2/3)
//   (1 + a)^(-2/3), with the roundings of zz, 1/3 and the products).
// - d = x' - y^3 from yy = y^2 and its exact error yyl (fused): x' - yy y, then minus yyl y, each
//   rounded once: within 2u |D| + 2^-103 of D = r^3 - y^3, |D| <= 2^-34.99.
// - c = d inv against the exact correction r - y = D / (r^2 + r y + y^2): D / 3r^2 = (r - y)
//   (1 + ey + ey^2/3), so |c - (r - y)| <= |r - y| (|ey| + |ri| + 2u + ...) <= 2^-38.6 2^-38.6
//   = 2^-77.2 (the d error's 2^-103 term adds below 2^-104).
// So y + c is within B = 2^-77 of r (measured: 2^-78.7). With T = 2^-75: y + (c - T) and y + (c + T)
// (c -+ T rounded once, within 2^-91.5) lie below and above r, and where the two round alike so
// does r (rounding is monotonic). The others, about one element in 2^22 (an interval of 2T in each
// unit of 2^-52), and zero, subnormal, infinite and NaN x take the exact comparison in 192-bit
// integers (`cbrt_correctly_rounded`). |c| <= 2^-38.5 for every normal x: no further test.
// tests/native/cbrt_bound_check.cpp measures d0, |c| and |y + c - r| against these bounds.
constexpr double kCbrtGuessBound = 0x1.6a09e667f3bcdp-15;  // 2^-14.5
constexpr double kCbrtBound = 0x1p-77;
constexpr double kCbrtMargin = 0x1p-75;
static_assert(kCbrtMargin >= kCbrtBound + 0x1p-91);

// z0 = p(m) 2^(-j/3), p of m^(-1/3) on [1, 2] (minimax in relative error).
template <int W>
[[gnu::always_inline]] inline D<W> cbrt_guess(D<W> m, U<W> j) {
    D<W> p = fmadd<W>(D<W>{} + 0x1.d46f746543428p-6, m, D<W>{} + -0x1.c5185a6ddbf70p-3);
    p = fmadd<W>(p, m, D<W>{} + 0x1.64164cb785c71p-1);
    p = fmadd<W>(p, m, D<W>{} + -0x1.2c41e07f154d3p+0);
    p = fmadd<W>(p, m, D<W>{} + 0x1.ab858fa62b7c6p+0);
    return p * pick3<W>(j, 1.0, 0x1.965fea53d6e3dp-1, 0x1.428a2f98d728bp-1);
}

// y, d and inv (above) from x' and z0; the root is y + d inv.
template <int W>
struct CbrtStep {
    D<W> y, d, inv;
};
template <int W>
[[gnu::always_inline]] inline CbrtStep<W> cbrt_step(D<W> xs, D<W> z0) {
    const D<W> zz = z0 * z0;
    const D<W> y0 = xs * zz;
    const D<W> e = fnmadd<W>(y0, z0, D<W>{} + 1.0);
    const D<W> g = fmadd<W>(e, D<W>{} + 5.0 / 9.0, D<W>{} + 2.0 / 3.0) * e;
    const D<W> y = fmadd<W>(y0, g, y0);
    const D<W> i0 = zz * (1.0 / 3.0);
    const D<W> yy = y * y;
    const D<W> yyl = fmsub<W>(y, y, yy);
    return {y, fnmadd<W>(yyl, y, fnmadd<W>(yy, y, xs)), fmadd<W>(i0, g, i0)};
}

// The rounded root where it is settled (above), with `upper` equal to it; `upper` differs otherwise.
template <int W>
[[gnu::always_inline]] inline D<W> cbrt_rounded(D<W> xs, D<W> m, U<W> j, D<W>* upper) {
    const CbrtStep<W> s = cbrt_step<W>(xs, cbrt_guess<W>(m, j));
    *upper = s.y + fmadd<W>(s.d, s.inv, D<W>{} + kCbrtMargin);
    return s.y + fmadd<W>(s.d, s.inv, D<W>{} - kCbrtMargin);
}

template <int W>
[[gnu::always_inline]] inline D<W> cbrt_lanes(D<W> x, U<W>* off) {
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    if constexpr (W == 8) {
        // The same numbers from the exponent e as a double and the significand m: k = floor(e / 3)
        // from (e + 0.5) / 3, whose fraction (1/6, 1/2 or 5/6) no rounding here moves past an
        // integer; j = e - 3k exactly; x' = m 2^j and the root times 2^k by scaling, exact.
        const __m512d xv = (__m512d)x;
        const __mmask8 special = _mm512_fpclass_pd_mask(xv, 0xBF);  // zero, subnormal, infinite, NaN
        const __m512d ed = _mm512_getexp_pd(xv);
        const __m512d kd = _mm512_roundscale_pd(_mm512_fmadd_pd(ed, _mm512_set1_pd(1.0 / 3.0), _mm512_set1_pd(1.0 / 6.0)),
                                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d jd = _mm512_fnmadd_pd(kd, _mm512_set1_pd(3.0), ed);
        const __m512d m = _mm512_getmant_pd(xv, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
        const D<W> xs = (D<W>)_mm512_scalef_pd(m, jd);
        const U<W> j = (U<W>)_mm512_cvttpd_epi64(jd);
        D<W> upper;
        const D<W> sum = cbrt_rounded<W>(xs, (D<W>)m, j, &upper);
        const __mmask8 settled = _mm512_mask_cmp_pd_mask((__mmask8)~special, (__m512d)sum, (__m512d)upper, _CMP_EQ_OQ);
        *off = (U<W>)_mm512_movm_epi64((__mmask8)~settled);
        return (D<W>)((U<W>)_mm512_scalef_pd((__m512d)sum, kd) | sign);
    } else {
        const U<W> field = (ix >> 52) & 0x7FF;
        U<W> bad = (U<W>)((field - 1) >= 2046);
        // e = field - 1023 = 3 (k - 342) + j with f = field + 3: k = f / 3, j = f mod 3.
        const U<W> f = field + 3;
        const U<W> k3 = mul32<W>(f, 43691) >> 17;
        const U<W> j = f - k3 * 3;
        const D<W> m = (D<W>)((ix & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
        const D<W> xs = (D<W>)((U<W>)m + (j << 52));
        D<W> upper;
        const D<W> sum = cbrt_rounded<W>(xs, m, j, &upper);
        bad |= (U<W>)(sum != upper);
        *off = bad;
        // 2^k, k = k3 - 342 in [-341, 341].
        const D<W> scale = (D<W>)((k3 - 342 + 1023) << 52);
        return (D<W>)((U<W>)(sum * scale) | sign);
    }
}

// A body given by its address as piece_pairs' body.
template <int W, D<W> (*Body)(D<W>, U<W>*)>
struct BodyOf {
    [[gnu::always_inline]] D<W> operator()(D<W> x, U<W>* off) const { return Body(x, off); }
};

// out[i] = f(in[i]) for i < n (in and out do not overlap): pieces of 256 elements in blocks of W
// lanes; the last n mod W elements, and each lane off the body's roads, by the library's own call
// (`Library`), the latter in a second pass over each piece that holds any, so the loop over the
// blocks makes no call and keeps its constants in registers.
template <int W, D<W> (*Body)(D<W>, U<W>*), double (*Library)(double)>
[[gnu::always_inline]] inline void lanes_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        if (!any<W>(piece_pairs<W>(in, out, p, end, BodyOf<W, Body>{}))) continue;
        for (int64_t i = p; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            U<W> off;
            (void)Body(x, &off);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) out[i + l] = Library(in[i + l]);
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

// W elements of p from i (s = 1), or p[0] in every lane (s = 0) with its bits: a sum with 0.0 would
// turn -0.0 into +0.0, which atan2 tells apart.
template <int W>
[[gnu::always_inline]] inline D<W> load(const double* p, int64_t s, int64_t i) {
    D<W> v;
    if (s == 0) v = (D<W>)(U<W>{} + std::bit_cast<uint64_t>(*p));
    else std::memcpy(&v, p + i, sizeof v);
    return v;
}

// out[i] = pow(a[i * sa], b[i * sb]) for i < n, sa and sb each 0 (one number) or 1 (in and out
// do not overlap): as `lanes_run`, with the library's pow on the lanes off `pow_lanes`' road.
template <int W>
[[gnu::always_inline]] inline void pow_run(const double* a, int64_t sa, const double* b, int64_t sb, double* out,
                                           int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        U<W> seen = U<W>{};
        int64_t i = p;
        // Two blocks at a time: the body is one long chain of dependent steps.
        for (; i + 2 * W <= end; i += 2 * W) {
            // x a few pages ahead: the rows' numbers read x element by element, which leaves
            // fewer loads free to keep the stream from memory going (the address as a number:
            // it may lie past the array).
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(a) + uintptr_t((i + 512) * sa) * sizeof(double);
            __builtin_prefetch(reinterpret_cast<const void*>(ahead));
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + W * sizeof(double) * sa));
            U<W> off0, off1;
            const D<W> y0 = pow_lanes<W>(load<W>(a, sa, i), load<W>(b, sb, i), &off0, a + i * sa, sa);
            const D<W> y1 = pow_lanes<W>(load<W>(a, sa, i + W), load<W>(b, sb, i + W), &off1, a + (i + W) * sa, sa);
            std::memcpy(out + i, &y0, sizeof y0);
            std::memcpy(out + i + W, &y1, sizeof y1);
            seen |= off0 | off1;
        }
        for (; i < end; i += W) {
            U<W> off;
            const D<W> y = pow_lanes<W>(load<W>(a, sa, i), load<W>(b, sb, i), &off);
            std::memcpy(out + i, &y, sizeof y);
            seen |= off;
        }
        if (!any<W>(seen)) continue;
        for (int64_t i = p; i < end; i += W) {
            U<W> off;
            (void)pow_lanes<W>(load<W>(a, sa, i), load<W>(b, sb, i), &off);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) out[i + l] = std::pow(a[(i + l) * sa], b[(i + l) * sb]);
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = std::pow(a[i * sa], b[i * sb]);
}

}  // namespace brontel::math::tl
