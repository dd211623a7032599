// The C library's asin and acos (GNU C library 2.36, __ieee754_asin_fma and __ieee754_acos_fma,
// the variants the library picks on processors with fused multiply-adds), bit for bit, as one body
// over a vector of 4 or 8 doubles. Included by the files of one level's kernels after
// transcendental_lanes.h (whose helpers it uses), each of which instantiates its own width only.
//
// The library's roads, by k, the high word of |x| (asin's result is the one of |x| with x's sign,
// as the library negates it; each multiply-add below is one the library fuses):
// - |x| < 2^-26: asin x itself; |x| < 2^-55: acos pi/2.
// - |x| < 0.125: asin x + x^3 p(x^2), p of degree 5 by Horner's scheme from f6 down; acos
//   r + ((((pi/2 - r) - x) + hp1) - x^3 p(x^2)), r = pi/2 - x.
// - 0.125 <= |x| < 0.96875: an interpolation about the middle x0 of |x|'s interval, one of 216
//   (asin_tables.h), each 2^-8 wide (the table's row floor(256 |x|)), with xx = |x| - x0: t = c1 xx + (xx^2 h + cadd), h of degree 3 to 8 in xx by
//   the road (the library's five), one Horner scheme of degree 8 with zero leading coefficients;
//   asin cres + t, acos (hp1 - t) + (pi/2 - cres), or (t + hp1) + (cres + pi/2) for negative x.
// - 0.96875 <= |x| < 1: z = (1 - |x|) / 2, its square root y + cc (an estimate of 1 / sqrt(z) from
//   a table and a polynomial, one step of Newton's, y the root cut to its high bits and cc the
//   rest), then asin pi/2 - 2 (y + cc) - 2 (y + cc) z p(z) with pi/2 in two parts, acos
//   2 ((cc + (y + cc) z p(z)) + y), or for negative x 2 (((hp1 - cc) - ...) + (pi/2 - y)).
// - |x| >= 1 and NaN: the library's own call (its error report for |x| > 1 is the wrapper's).
#pragma once

#include "mathematics/asin_tables.h"

namespace brontel::math::tl {

// The 12 columns of the rows of 12 doubles that start at table + k[l], lane by lane: each row read
// in three groups of four columns and transposed (twelve gathers measured far slower here).
// Three shuffles a column at 8 lanes, which bind this body's speed with its 10 multiply-adds.
template <int W>
[[gnu::always_inline]] inline void rows12(const uint64_t* table, const uint64_t* k, D<W>* c) {
    const double* t = reinterpret_cast<const double*>(table);
    if constexpr (W == 4) {
#pragma GCC unroll 3
        for (int g = 0; g < 3; ++g) {
            const __m256d r0 = _mm256_load_pd(t + k[0] + 4 * g), r1 = _mm256_load_pd(t + k[1] + 4 * g);
            const __m256d r2 = _mm256_load_pd(t + k[2] + 4 * g), r3 = _mm256_load_pd(t + k[3] + 4 * g);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t2 = _mm256_unpacklo_pd(r2, r3);
            const __m256d t1 = _mm256_unpackhi_pd(r0, r1), t3 = _mm256_unpackhi_pd(r2, r3);
            c[4 * g] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x20);
            c[4 * g + 1] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x20);
            c[4 * g + 2] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x31);
            c[4 * g + 3] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x31);
        }
    } else {
        // Rows of lanes 0 and 2 in one register, 1 and 3 in the next (4 and 6, 5 and 7 likewise):
        // the in-lane interleaves then put lanes 0 and 1 side by side, and the 128-bit shuffles
        // the pairs in order; every step leaves its sources, so no copies.
        auto pair = [t](uint64_t a, uint64_t b, int g) __attribute__((always_inline)) {
            return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(t + a + 4 * g)),
                                      _mm256_load_pd(t + b + 4 * g), 1);
        };
#pragma GCC unroll 3
        for (int g = 0; g < 3; ++g) {
            const __m512d z0 = pair(k[0], k[2], g), z1 = pair(k[1], k[3], g), z2 = pair(k[4], k[6], g),
                          z3 = pair(k[5], k[7], g);
            const __m512d u = _mm512_unpacklo_pd(z0, z1), v = _mm512_unpackhi_pd(z0, z1);
            const __m512d u2 = _mm512_unpacklo_pd(z2, z3), v2 = _mm512_unpackhi_pd(z2, z3);
            c[4 * g] = (D<W>)_mm512_shuffle_f64x2(u, u2, 0x88);
            c[4 * g + 1] = (D<W>)_mm512_shuffle_f64x2(v, v2, 0x88);
            c[4 * g + 2] = (D<W>)_mm512_shuffle_f64x2(u, u2, 0xDD);
            c[4 * g + 3] = (D<W>)_mm512_shuffle_f64x2(v, v2, 0xDD);
        }
    }
}

// 2^44 + floor(256 |x|) / 256 (W 8, one addition rounded down) or floor(256 |x|) (W 4) of |x|:
// the library's intervals on [0.125, 0.96875) are all 2^-8 wide, their rows in the table by
// floor(256 |x|), x0 the middle of each.
template <int W>
[[gnu::always_inline]] inline D<W> arc_floor(D<W> ax) {
    if constexpr (W == 8)
        return (D<W>)_mm512_add_round_pd((__m512d)ax, _mm512_set1_pd(0x1p44), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    else return (D<W>)_mm256_round_pd((__m256d)(ax * 256.0), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The first pass over px[0 .. W - 1] (positions pos): each lane's row in the table (its offset in
// doubles, of floor(256 |x|) mod 256, so that every lane reads inside the table) to at[0 .. W - 1],
// and the positions of the lanes at or above 0.96875 in magnitude (NaN too), whose results are
// left to `arc_near` or the library's call, appended to list[*count ..]. Done a piece ahead, so
// that the second pass finds the rows' addresses in memory (32-bit offsets read back from a
// vector's store, or 64-bit ones read at once, stall here) and its table reads wait on nothing.
template <int W>
[[gnu::always_inline]] inline void arc_rows(const double* px, uint64_t* at, U<W> pos, int64_t* list, int64_t* count) {
    D<W> x;
    std::memcpy(&x, px, sizeof x);
    const D<W> ax = (D<W>)((U<W>)x & 0x7FFFFFFFFFFFFFFFull);
    D<W> fl = arc_floor<W>(ax);
    if constexpr (W == 4) fl = fl + 0x1p52;
    const U<W> o = mul32<W>((U<W>)fl & 0xFF, 12);
    if constexpr (W == 8) {
        std::memcpy(at, &o, sizeof o);
        const __mmask8 k = _mm512_cmp_pd_mask((__m512d)ax, _mm512_set1_pd(0.96875), _CMP_NLT_UQ);
        _mm512_storeu_si512(list + *count, _mm512_maskz_compress_epi64(k, (__m512i)pos));
        *count += __builtin_popcount(unsigned(k));
    } else {
        std::memcpy(at, &o, sizeof o);
        for (unsigned k = unsigned(_mm256_movemask_pd((__m256d)(!(ax < 0.96875)))); k != 0; k &= k - 1)
            list[(*count)++] = int64_t(pos[0]) + __builtin_ctz(k);
    }
}

// asin (acos where Cos) of px[0 .. W - 1] on the library's roads below 0.96875, with c the columns
// of the lanes' rows (`rows12`); lanes at or above 0.96875 in magnitude give values of no use.
template <int W, bool Cos>
[[gnu::always_inline]] inline D<W> arc_main(const double* px, const D<W>* c) {
    using namespace libm;
    D<W> x;
    std::memcpy(&x, px, sizeof x);
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const D<W> ax = (D<W>)(ix ^ sign);
    const D<W> fl = arc_floor<W>(ax);
    // 2^44 - 2^-9 is a double (the one below 2^44): x0 in one exact subtraction.
    const D<W> x0 = W == 8 ? fl - (0x1p44 - 0x1p-9) : fl * 0x1p-8 + 0x1p-9;
    // Below 0.125 (a row of the polynomial below 0.125) the library's x + x^3 p(x^2) in the same
    // steps: x^2 in place of xx, x^3 in place of xx^2, x in place of cadd, zero c1 and cres (a
    // fused multiply-add of a zero adds nothing). Below 2^-26 the library returns x itself, which
    // this gives too: x^3 p(x^2) is less than 2^-54 |x|, below half a unit of x's last place.
    const auto small = ax < 0.125;
    const D<W> x2 = ax * ax;
    const D<W> xt = ax - x0;
    const D<W> xx = small ? x2 : xt;
    D<W> h = fmadd<W>(xx, c[0], c[1]);
    h = fmadd<W>(xx, h, c[2]);
    h = fmadd<W>(xx, h, c[3]);
    h = fmadd<W>(xx, h, c[4]);
    h = fmadd<W>(xx, h, c[5]);
    h = fmadd<W>(xx, h, c[6]);
    h = fmadd<W>(xx, h, c[7]);
    h = fmadd<W>(xx, h, c[8]);
    if constexpr (!Cos) {
        const D<W> q = fmadd<W>(small ? ax * x2 : xt * xt, h, small ? ax : c[9]);
        const D<W> y = fmadd<W>(xx, c[10], q) + c[11];
        return (D<W>)((U<W>)y | sign);
    } else {
        // acos: the same interpolation t (without cres), then pi/2 - (t + cres) with pi/2 in two
        // parts, or pi/2 + (t + cres) for negative x, summed as the library sums them; below 0.125
        // r = pi/2 - x and (((pi/2 - r) - x) + hp1 - x^3 p(x^2)) + r (x with its sign), and below
        // 2^-55 pi/2 itself.
        const D<W> hp0 = dk<W>(kAsinHp0), hp1 = dk<W>(kAsinHp1);
        const D<W> t = fmadd<W>(xt, c[10], fmadd<W>(xt * xt, h, c[9]));
        // hp1 - t and hp0 - cres for positive x are -t + hp1 and -cres + hp0 (negation is exact).
        const U<W> flip = sign ^ 0x8000000000000000ull;
        const D<W> far = ((D<W>)((U<W>)t ^ flip) + hp1) + ((D<W>)((U<W>)c[11] ^ flip) + hp0);
        const D<W> r = hp0 - x;
        const D<W> cor = ((hp0 - r) - x) + hp1;
        const D<W> near0 = r + fnmadd<W>(h, x * x2, cor);
        return small ? (ax < 0x1p-55 ? hp0 : near0) : far;
    }
}

// asin (acos where Cos) for 0.96875 <= |x| < 1 (other lanes give values of no use); `off` all ones
// in each lane not on that road.
template <int W, bool Cos>
[[gnu::always_inline]] inline D<W> arc_near(D<W> x, U<W>* off) {
    using namespace libm;
    using S = S_of<W>;
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const D<W> ax = (D<W>)(ix ^ sign);
    const S k = (S)((U<W>)ax >> 32);
    const auto near = (k >= 0x3FEF0000) & (k < 0x3FF00000);
    *off = ~(U<W>)near;
    const D<W> z = (1.0 - ax) * 0.5;
    const U<W> zb = (U<W>)z;
    // 1 / sqrt(z) estimated from the table by the significand, times 2^(511 - (zb >> 53)).
    const U<W> i = (zb >> 46) & 0x7F;
    const U<W> scale = ((U<W>{} + (511 + 1023)) - (zb >> 53)) << 52;
    D<W> t = (D<W>)gather<W>(kAsinInroot, i);
    t = t * (D<W>)(near ? scale : (U<W>)(D<W>{} + 1.0));
    const D<W> r = fnmadd<W>(t * t, z, D<W>{} + 1.0);
    D<W> s = fmadd<W>(r, dk<W>(kAsinRt3), dk<W>(kAsinRt2));
    s = fmadd<W>(r, s, dk<W>(kAsinRt1));
    s = fmadd<W>(r, s, dk<W>(kAsinRt0));
    t = s * t;
    const D<W> cz = z * t;
    const D<W> q = fnmadd<W>(cz, t * 0.5, D<W>{} + 1.5);
    // The root cut to its high bits: by adding and taking 2^24 (asin), by 2^27 and a fused
    // multiply-add each way (acos).
    D<W> yy;
    if constexpr (!Cos) {
        const D<W> t24 = dk<W>(kAsinT24);
        yy = (cz + t24) - t24;
    } else {
        const D<W> t27 = dk<W>(kAcosT27);
        yy = fnmadd<W>(t27, cz, fmadd<W>(cz, t27, cz));
    }
    const D<W> cc = fnmadd<W>(yy, yy, z) / fmadd<W>(q, cz, yy);
    D<W> pz = fmadd<W>(z, dk<W>(kAsinF6), dk<W>(kAsinF5));
    pz = fmadd<W>(z, pz, dk<W>(kAsinF4));
    pz = fmadd<W>(z, pz, dk<W>(kAsinF3));
    pz = fmadd<W>(z, pz, dk<W>(kAsinF2));
    pz = fmadd<W>(z, pz, dk<W>(kAsinF1));
    pz = pz * z;
    const D<W> sum = yy + cc;
    if constexpr (!Cos) {
        const D<W> two = D<W>{} + 2.0;
        const D<W> a = fnmadd<W>(two, cc, dk<W>(kAsinHp1));
        const D<W> res1 = fnmadd<W>(two, yy, dk<W>(kAsinHp0));
        const D<W> cor = fnmadd<W>(sum + sum, pz, a);
        return (D<W>)((U<W>)(cor + res1) | sign);
    } else {
        // acos: 2 ((cc + p) + y) for positive x, 2 (((hp1 - cc) - p) + (pi/2 - y)) for negative.
        const D<W> w = pz * sum;
        const D<W> v = (S)sign != 0 ? ((dk<W>(kAsinHp1) - cc) - w) + (dk<W>(kAsinHp0) - yy) : (cc + w) + yy;
        return v + v;
    }
}

// out[i] = asin(in[i]) (acos(in[i]) where Cos) for i < n (in and out do not overlap): pieces of
// 512 elements, first through `arc_rows` (rows and far lanes), then in blocks of W lanes through
// `rows12` and `arc_main`, which has no branch; the far lanes then taken W at a time (the last
// group filled with the last position again) through `arc_near`, or the library's own call where
// |x| >= 1 or NaN, as are the last n mod W elements.
template <int W, bool Cos, double (*Library)(double), int kUnroll = 2>
[[gnu::always_inline]] inline void arc_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 512;
    const int64_t whole = n - n % W;
    alignas(64) int64_t far[kPiece + W];
    alignas(64) uint64_t rows[kPiece];
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        int64_t count = 0;
        U<W> pos;
        for (int l = 0; l < W; ++l) pos[l] = uint64_t(p + l);
        for (int64_t i = p; i < end; i += W, pos += W) arc_rows<W>(in + i, rows + (i - p), pos, far, &count);
        int64_t i = p;
        for (; i + kUnroll * W <= end; i += kUnroll * W) {
#pragma GCC unroll 4
            for (int u = 0; u < kUnroll; ++u) {
                D<W> c[12];
                rows12<W>(libm::kAsinRows, rows + (i - p) + u * W, c);
                const D<W> y = arc_main<W, Cos>(in + i + u * W, c);
                std::memcpy(out + i + u * W, &y, sizeof y);
            }
        }
        for (; i < end; i += W) {
            D<W> c[12];
            rows12<W>(libm::kAsinRows, rows + (i - p), c);
            const D<W> y = arc_main<W, Cos>(in + i, c);
            std::memcpy(out + i, &y, sizeof y);
        }
        if (count > 0) {
            const int64_t last = far[count - 1];
            for (int l = 0; l < W; ++l) far[count + l] = last;
        }
        for (int64_t j = 0; j < count; j += W) {
            U<W> at;
            std::memcpy(&at, far + j, sizeof at);
            const D<W> x = (D<W>)gather<W>(reinterpret_cast<const uint64_t*>(in), at);
            U<W> off;
            D<W> y = arc_near<W, Cos>(x, &off);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) y[l] = Library(in[far[j + l]]);
            if constexpr (W == 8) {
                _mm512_i64scatter_pd(out, (__m512i)at, (__m512d)y, 8);
            } else {
                alignas(32) double r[W];
                std::memcpy(r, &y, sizeof y);
                for (int l = 0; l < W; ++l) out[far[j + l]] = r[l];
            }
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

}  // namespace brontel::math::tl
