// The C library's asin (GNU C library 2.36, __ieee754_asin_fma, the variant the library picks on
// processors with fused multiply-adds), bit for bit, as one body over a vector of 4 or 8 doubles.
// Included by the files of one level's kernels after transcendental_lanes.h (whose helpers it
// uses), each of which instantiates its own width only.
//
// The library's roads, by k, the high word of |x| (the result is the one of |x| with x's sign, as
// the library negates it; each multiply-add below is one the library fuses):
// - |x| < 2^-26: x itself.
// - |x| < 0.125: x + x^3 p(x^2), p of degree 5 by Horner's scheme from f6 down.
// - 0.125 <= |x| < 0.96875: an interpolation about the point x0 of |x|'s interval, one of 216
//   (asin_tables.h), with xx = |x| - x0: cres + (c1 xx + (xx^2 h + cadd)), h of degree 3 to 8 in xx
//   by the road (the library's five), one Horner scheme of degree 8 with zero leading coefficients.
// - 0.96875 <= |x| < 1: z = (1 - |x|) / 2, its square root y + cc (an estimate of 1 / sqrt(z) from
//   a table and a polynomial, one step of Newton's, y the root cut to 24 bits and cc the rest of
//   it), and pi/2 - 2 (y + cc) - 2 (y + cc) z p(z) with pi/2 in two parts.
// - |x| >= 1 and NaN: the library's own call (its error report for |x| > 1 is the wrapper's).
#pragma once

#include "mathematics/asin_tables.h"

namespace brontel::math::tl {

// Columns 0 .. 12 of the rows of 16 doubles table[16 row ..], lane by lane: each row read in
// groups of four columns and transposed (gathers are slow on the processors this is meant for).
template <int W>
[[gnu::always_inline]] inline void rows16(const uint64_t* table, U<W> row, D<W>* c) {
    alignas(64) uint64_t k[W];
    std::memcpy(k, &row, sizeof row);
    const double* t = reinterpret_cast<const double*>(table);
    if constexpr (W == 4) {
        for (int g = 0; g < 4; ++g) {
            const __m256d r0 = _mm256_load_pd(t + 16 * k[0] + 4 * g), r1 = _mm256_load_pd(t + 16 * k[1] + 4 * g);
            const __m256d r2 = _mm256_load_pd(t + 16 * k[2] + 4 * g), r3 = _mm256_load_pd(t + 16 * k[3] + 4 * g);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t2 = _mm256_unpacklo_pd(r2, r3);
            c[4 * g] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x20);
            if (g == 3) break;
            const __m256d t1 = _mm256_unpackhi_pd(r0, r1), t3 = _mm256_unpackhi_pd(r2, r3);
            c[4 * g + 1] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x20);
            c[4 * g + 2] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x31);
            c[4 * g + 3] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x31);
        }
    } else {
        auto pair = [t](uint64_t a, uint64_t b, int g) __attribute__((always_inline)) {
            return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(t + 16 * a + 4 * g)),
                                      _mm256_load_pd(t + 16 * b + 4 * g), 1);
        };
        const __m512i i01 = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13), i23 = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
        for (int g = 0; g < 4; ++g) {
            const __m512d z0 = pair(k[0], k[1], g), z1 = pair(k[2], k[3], g), z2 = pair(k[4], k[5], g),
                          z3 = pair(k[6], k[7], g);
            const __m512d a01 = _mm512_permutex2var_pd(z0, i01, z1), b01 = _mm512_permutex2var_pd(z2, i01, z3);
            c[4 * g] = (D<W>)_mm512_shuffle_f64x2(a01, b01, 0x44);
            if (g == 3) break;
            c[4 * g + 1] = (D<W>)_mm512_shuffle_f64x2(a01, b01, 0xEE);
            const __m512d a23 = _mm512_permutex2var_pd(z0, i23, z1), b23 = _mm512_permutex2var_pd(z2, i23, z3);
            c[4 * g + 2] = (D<W>)_mm512_shuffle_f64x2(a23, b23, 0x44);
            c[4 * g + 3] = (D<W>)_mm512_shuffle_f64x2(a23, b23, 0xEE);
        }
    }
}

// asin on the library's roads for |x| < 1; `off` all ones in each lane with |x| >= 1 or NaN.
template <int W>
[[gnu::always_inline]] inline D<W> asin_lanes(D<W> x, U<W>* off) {
    using namespace libm;
    using S = S_of<W>;
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const D<W> ax = (D<W>)(ix ^ sign);
    const S k = (S)((U<W>)ax >> 32);
    *off = (U<W>)(k >= 0x3FF00000);
    // |x| < 0.125 (and below 2^-26, x itself).
    const D<W> x2 = ax * ax;
    D<W> p = fmadd<W>(x2, dk<W>(kAsinF6), dk<W>(kAsinF5));
    p = fmadd<W>(x2, p, dk<W>(kAsinF4));
    p = fmadd<W>(x2, p, dk<W>(kAsinF3));
    p = fmadd<W>(x2, p, dk<W>(kAsinF2));
    p = fmadd<W>(x2, p, dk<W>(kAsinF1));
    D<W> y = fmadd<W>(p, ax * x2, ax);
    y = k < 0x3E500000 ? ax : y;
    // The interpolation roads.
    const auto table = (k >= 0x3FC00000) & (k < 0x3FEF0000);
    if (any<W>((U<W>)table)) {
        const S row = k < 0x3FD00000 ? (k >> 15) - 0x7F80 : k < 0x3FE00000 ? (k >> 14) - 0xFF40 + 32 : (k >> 13) - 0x1FF00 + 96;
        D<W> c[13];
        rows16<W>(kAsinRows, (U<W>)(table ? row : S{}), c);
        const D<W> xx = ax - c[0];
        D<W> h = fmadd<W>(xx, c[12], c[11]);
        h = fmadd<W>(xx, h, c[10]);
        h = fmadd<W>(xx, h, c[9]);
        h = fmadd<W>(xx, h, c[8]);
        h = fmadd<W>(xx, h, c[7]);
        h = fmadd<W>(xx, h, c[6]);
        h = fmadd<W>(xx, h, c[5]);
        h = fmadd<W>(xx, h, c[4]);
        const D<W> q = fmadd<W>(xx * xx, h, c[2]);
        const D<W> t = fmadd<W>(xx, c[1], q) + c[3];
        y = table ? t : y;
    }
    // Near 1.
    const auto near = (k >= 0x3FEF0000) & (k < 0x3FF00000);
    if (any<W>((U<W>)near)) {
        const D<W> z = (1.0 - ax) * 0.5;
        const U<W> zb = (U<W>)z;
        // 1 / sqrt(z) estimated from the table by the significand, times 2^(511 - (zb >> 53)).
        const U<W> i = (zb >> 46) & 0x7F;
        const U<W> scale = ((U<W>{} + (511 + 1023)) - (zb >> 53)) << 52;
        alignas(64) uint64_t idx[W];
        alignas(64) double est[W];
        std::memcpy(idx, &i, sizeof i);
        for (int l = 0; l < W; ++l) est[l] = std::bit_cast<double>(kAsinInroot[idx[l]]);
        D<W> t;
        std::memcpy(&t, est, sizeof t);
        t = t * (D<W>)(near ? scale : (U<W>)(D<W>{} + 1.0));
        const D<W> r = fnmadd<W>(t * t, z, D<W>{} + 1.0);
        D<W> s = fmadd<W>(r, dk<W>(kAsinRt3), dk<W>(kAsinRt2));
        s = fmadd<W>(r, s, dk<W>(kAsinRt1));
        s = fmadd<W>(r, s, dk<W>(kAsinRt0));
        t = s * t;
        const D<W> cz = z * t;
        const D<W> q = fnmadd<W>(cz, t * 0.5, D<W>{} + 1.5);
        const D<W> t24 = dk<W>(kAsinT24);
        const D<W> yy = (cz + t24) - t24;
        const D<W> cc = fnmadd<W>(yy, yy, z) / fmadd<W>(q, cz, yy);
        D<W> pz = fmadd<W>(z, dk<W>(kAsinF6), dk<W>(kAsinF5));
        pz = fmadd<W>(z, pz, dk<W>(kAsinF4));
        pz = fmadd<W>(z, pz, dk<W>(kAsinF3));
        pz = fmadd<W>(z, pz, dk<W>(kAsinF2));
        pz = fmadd<W>(z, pz, dk<W>(kAsinF1));
        pz = pz * z;
        const D<W> two = D<W>{} + 2.0;
        const D<W> sum = yy + cc;
        const D<W> a = fnmadd<W>(two, cc, dk<W>(kAsinHp1));
        const D<W> res1 = fnmadd<W>(two, yy, dk<W>(kAsinHp0));
        const D<W> cor = fnmadd<W>(sum + sum, pz, a);
        y = near ? cor + res1 : y;
    }
    return (D<W>)((U<W>)y | sign);
}

}  // namespace brontel::math::tl
