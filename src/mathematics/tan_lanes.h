// The C library's tan (GNU C library 2.36, its variant for processors with fused multiply-adds),
// bit for bit, as one body over a vector of 4 or 8 doubles. Included, like
// transcendental_lanes.h, only by the files of one level's kernels after their target pragma.
//
// The library's roads by w = |x|, observed in its code (each multiply-add below is one it fuses):
//
// - w <= g1 (about 1.26e-8): x itself.
// - w <= g2 (about 0.0608): x + (x x^2) p(x^2), p of degree 4 from d3 .. d11.
// - w <= g3 (about 0.787): the table xfg at i = trunc(256 w - 15.5): with z = w - x_i and
//   pz = z + z^3 (e0 + z^2 e1), tan = f_i + pz (f_i + g_i) / (g_i - pz), the sign of x put back.
// - w <= g4 (25): x reduced by k pi/2 (k = x 2/pi rounded by the shift 1.5 * 2^52), pi/2 in three
//   parts, to a + da; w <= g5 (1e8): in four parts, a + da then renormalised. With n = k mod 2
//   and y = |a|: for y <= g2 the polynomial again on a, plus da (tan, n even), or -1 / (a + t) by
//   the library's double-double division (cot, n odd); above g2 the table at y, with da added
//   to z, and for odd n cot = g_i - pz (f_i + g_i) / (f_i + pz), negated.
// - Beyond g5 (the reduction by the library's branred), infinities and NaN: the lane takes the
//   library's own call.
//
// The version read has no accuracy checks and no slower second stage: each road ends where
// written above. Every lane computes the reduction by three parts, the polynomial and the table
// road, whose one division also gives the first quotient 1 / (a + t) of the odd polynomial road;
// the reduction by four parts and the second quotient of that road run only when a lane of the
// block needs them. Below g1 the polynomial road gives x itself (its term is below half a unit of
// x, of x's sign), so that road serves the smallest arguments too.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "mathematics/libm_tables.h"
#include "mathematics/transcendental_lanes.h"

namespace brontel::math::tl {

// Columns 0, 1 and 2 of the rows of 4 doubles table[4 row .. 4 row + 3], lane by lane, at 4 lanes
// (as `rows4`; 8 lanes gather).
template <int W>
[[gnu::always_inline]] inline void rows3(const uint64_t* table, U<W> row, D<W>* c0, D<W>* c1, D<W>* c2) {
    static_assert(W == 4);
    alignas(64) uint64_t k[W];
    std::memcpy(k, &row, sizeof row);
    const double* t = reinterpret_cast<const double*>(table);
    const __m256d r0 = _mm256_loadu_pd(t + 4 * k[0]), r1 = _mm256_loadu_pd(t + 4 * k[1]);
    const __m256d r2 = _mm256_loadu_pd(t + 4 * k[2]), r3 = _mm256_loadu_pd(t + 4 * k[3]);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    *c0 = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x20);
    *c1 = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x20);
    *c2 = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x31);
}

// trunc(v) as the table's row, v's from the table road in [0, 186); any other lane's (a NaN, a
// negative or a huge value, whose row is not used) brought into the table.
template <int W>
[[gnu::always_inline]] inline U<W> tan_row(D<W> v) {
    if constexpr (W == 4) {
        const __m128i i = _mm_min_epu32(_mm256_cvttpd_epi32((__m256d)v), _mm_set1_epi32(185));
        return (U<W>)_mm256_cvtepu32_epi64(i);
    } else {
        return (U<W>)_mm512_min_epu64(_mm512_cvttpd_epi64((__m512d)v), _mm512_set1_epi64(185));
    }
}

// Whether a < b (ordered) in any lane (tested on a mask register where there are some).
template <int W>
[[gnu::always_inline]] inline bool any_lt(D<W> a, D<W> b) {
    if constexpr (W == 8) return _mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_LT_OQ) != 0;
    else return _mm256_movemask_pd(_mm256_cmp_pd((__m256d)a, (__m256d)b, _CMP_LT_OQ)) != 0;
}

// Whether a <= b (ordered) in any lane whose n is not 0.
template <int W>
[[gnu::always_inline]] inline bool any_le_odd(D<W> a, D<W> b, typename V<W>::S n) {
    if constexpr (W == 8)
        return _mm512_mask_cmp_pd_mask(_mm512_test_epi64_mask((__m512i)n, (__m512i)n), (__m512d)a, (__m512d)b, _CMP_LE_OQ) != 0;
    else return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd((__m256d)a, (__m256d)b, _CMP_LE_OQ), (__m256d)(n != 0))) != 0;
}

template <int W>
[[gnu::always_inline]] inline D<W> dabs(D<W> v) {
    return (D<W>)((U<W>)v & 0x7FFFFFFFFFFFFFFFull);
}

// tan on the library's roads for |x| <= g5; `off` all ones in each lane beyond (or infinite, or NaN).
template <int W>
[[gnu::always_inline]] inline D<W> tan_lanes(D<W> x, U<W>* off) {
    using namespace libm;
    using S = typename V<W>::S;
    const D<W> w = dabs<W>(x);
    *off = (U<W>)(!(w <= dk<W>(kTanG5)));
    const D<W> zero = D<W>{}, one = D<W>{} + 1.0;
    // The reduction by pi/2 in three parts.
    const D<W> toint = dk<W>(kTanToint);
    // Below g3 the roads take x itself, unreduced: k = 0 there gives a = x, da = +0 and n = 0.
    const S near = (S)(w <= dk<W>(kTanG3));
    const D<W> t = near ? toint : fmadd<W>(x, dk<W>(kTanHpinv), toint);
    const D<W> xn = t - toint;
    S n = (S)((U<W>)t & 1);
    D<W> t1 = fnmadd<W>(xn, dk<W>(kTanMp1), x);
    t1 = fnmadd<W>(xn, dk<W>(kTanMp2), t1);
    D<W> a = fnmadd<W>(xn, dk<W>(kTanMp3), t1);
    D<W> da = fnmadd<W>(xn, dk<W>(kTanMp3), t1 - a);
    const S big = (S)(w > dk<W>(kTanG4));
    if (any_lt<W>(dk<W>(kTanG4), w)) {
        // In four parts, then a + da renormalised.
        const D<W> pp3 = dk<W>(kTanPp3), pp4 = dk<W>(kTanPp4);
        const D<W> u = fnmadd<W>(xn, pp3, t1);
        const D<W> du = fnmadd<W>(xn, pp3, t1 - u);
        const D<W> b = fnmadd<W>(xn, pp4, u);
        const D<W> db = du + fnmadd<W>(xn, pp4, u - b);
        const D<W> s = b + db;
        const D<W> e = dabs<W>(b) > dabs<W>(db) ? (b - s) + db : (db - s) + b;
        a = big ? s : a;
        da = big ? e : da;
    }
    // (k = 0 gives a = x but for x = -0, whose t1 is +0.)
    a = near ? x : a;
    // |a|, and da with a's sign taken off; the results' factor sy (+-1) as a sign to put on.
    const U<W> sign = (U<W>)a & 0x8000000000000000ull;
    const D<W> ya = dabs<W>(a);
    const D<W> yya = (D<W>)((U<W>)da ^ sign);
    // The polynomial road.
    const D<W> a2 = a * a;
    D<W> p = fmadd<W>(a2, dk<W>(kTanD11), dk<W>(kTanD9));
    p = fmadd<W>(a2, p, dk<W>(kTanD7));
    p = fmadd<W>(a2, p, dk<W>(kTanD5));
    p = fmadd<W>(a2, p, dk<W>(kTanD3));
    const D<W> a3 = a * a2;
    const D<W> unreduced = fmadd<W>(a3, p, x);
    const D<W> t2 = fmadd<W>(a3, p, da);
    const D<W> sum = a + t2;
    const S small = (S)(ya <= dk<W>(kTanG2));
    const S cot = small & (n != 0);
    // The table road.
    D<W> xi, fi, gi;
    const U<W> row = tan_row<W>(fmadd<W>(ya, dk<W>(0x4070000000000000ull), dk<W>(kTanMfftnhf)));
    if constexpr (W == 8) {
        // Gathered: at 8 lanes here cheaper than rows loaded and transposed (measured).
        const U<W> at = row * 4;
        xi = (D<W>)gather<W>(kTanTable, at);
        fi = (D<W>)gather<W>(kTanTable + 1, at);
        gi = (D<W>)gather<W>(kTanTable + 2, at);
    } else {
        rows3<W>(kTanTable, row, &xi, &fi, &gi);
    }
    const D<W> z = (ya - xi) + yya;
    const D<W> z2 = z * z;
    const D<W> pz = fmadd<W>(z * z2, fmadd<W>(z2, dk<W>(kTanE1), dk<W>(kTanE0)), z);
    const D<W> num = (fi + gi) * pz;
    const D<W> den = n != 0 ? pz + fi : gi - pz;
    const D<W> add = n != 0 ? -gi : fi;
    // One division for both roads: the table's quotient, or 1 / (a + t) on the odd polynomial road.
    const D<W> q = (cot ? one : num) / (cot ? sum : den);
    // tan = f_i + q, or cot = g_i - q negated as q - g_i (never 0), with a's sign.
    D<W> y = (D<W>)((U<W>)(q + add) ^ sign);
    // (Below g1, where the library returns x, the polynomial's term is below half a unit of x and
    // its sign: the same x.)
    y = small ? (near ? unreduced : sum) : y;
    if (any_le_odd<W>(ya, dk<W>(kTanG2), n)) {
        // -(1 / (a + t)) in double-double: a + t renormalised, then the library's division of
        // (1, 0) by it, whose first quotient is q.
        const D<W> db = dabs<W>(a) > dabs<W>(t2) ? (a - sum) + t2 : (t2 - sum) + a;
        const D<W> u = q * sum;
        const D<W> uu = fmsub<W>(q, sum, u);
        const D<W> r = fnmadd<W>(db, q, ((one - u) - uu) + zero);
        const D<W> cc = r / sum;
        const D<W> hi = q + cc;
        const D<W> lo = (q - hi) + cc;
        y = cot ? -(lo + hi) : y;
    }
    return y;
}

}  // namespace brontel::math::tl
