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
// written above. Every lane takes the table road (`tan_table_lanes`, or at 8 lanes `tan_first8`
// and `tan_second8`); the lanes whose y is at most g2 (about 8% of ordinary arguments, scattered)
// are marked, listed after each piece and taken together over whole vectors of their own by
// `tan_small_lanes`, the polynomial roads alone (rare_road_run.h's way); a piece all of whose |x|
// are at most g2 takes `tan_small_lanes` straight. The reduction by four parts runs only where a
// lane needs it. Below g1 the polynomial road gives x itself (its term is below half a unit of x,
// of x's sign), so that road serves the smallest arguments too.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mathematics/libm_tables.h"
#include "mathematics/rare_road_run.h"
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

template <int W>
[[gnu::always_inline]] inline D<W> dabs(D<W> v) {
    return (D<W>)((U<W>)v & 0x7FFFFFFFFFFFFFFFull);
}

// Whether |x| <= g2 in every lane (none NaN).
template <int W>
[[gnu::always_inline]] inline bool all_small(D<W> x) {
    const D<W> g2 = dk<W>(libm::kTanG2);
    if constexpr (W == 8) return _mm512_cmp_pd_mask((__m512d)dabs<W>(x), (__m512d)g2, _CMP_NLE_UQ) == 0;
    else return _mm256_movemask_pd(_mm256_cmp_pd((__m256d)dabs<W>(x), (__m256d)g2, _CMP_NLE_UQ)) == 0;
}

// x reduced by k pi/2 to a + da (the library's three or four parts), k's parity as n; below g3
// k = 0: a = x (x's own -0 too) and da = +0.
template <int W>
[[gnu::always_inline]] inline D<W> tan_reduce(D<W> x, D<W> w, D<W>* da_out, typename V<W>::S* n_out) {
    using namespace libm;
    using S = typename V<W>::S;
    const D<W> toint = dk<W>(kTanToint);
    // Below g3 the roads take x itself, unreduced: k = 0 there gives a = x, da = +0 and n = 0.
    const S near = (S)(w <= dk<W>(kTanG3));
    const D<W> t = near ? toint : fmadd<W>(x, dk<W>(kTanHpinv), toint);
    const D<W> xn = t - toint;
    *n_out = (S)((U<W>)t & 1);
    D<W> t1 = fnmadd<W>(xn, dk<W>(kTanMp1), x);
    t1 = fnmadd<W>(xn, dk<W>(kTanMp2), t1);
    D<W> a = fnmadd<W>(xn, dk<W>(kTanMp3), t1);
    D<W> da = fnmadd<W>(xn, dk<W>(kTanMp3), t1 - a);
    if (any_lt<W>(dk<W>(kTanG4), w)) {
        // In four parts, then a + da renormalised.
        const S big = (S)(w > dk<W>(kTanG4));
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
    *da_out = da;
    // (k = 0 gives a = x but for x = -0, whose t1 is +0.)
    return near ? x : a;
}

// The table road's rows: x_i, f_i and g_i, each a column of its own for gathers at 8 lanes.
// 256 rows each (those past 185 zero), for any row below 256.
struct TanColumns {
    uint64_t x[256], f[256], g[256];
    constexpr TanColumns() : x{}, f{}, g{} {
        for (int i = 0; i < 186; ++i) {
            x[i] = libm::kTanTable[4 * i];
            f[i] = libm::kTanTable[4 * i + 1];
            g[i] = libm::kTanTable[4 * i + 2];
        }
    }
};
alignas(64) inline constexpr TanColumns kTanColumns{};

// The lanes whose reduced |a| is at most g2, gathered by `rare_road_run`: the polynomial roads
// alone (a lane off them, as the vector's unused lanes, gives an unused value).
template <int W>
[[gnu::always_inline]] inline D<W> tan_small_lanes(D<W> x) {
    using namespace libm;
    using S = typename V<W>::S;
    const D<W> w = dabs<W>(x);
    const D<W> zero = D<W>{}, one = D<W>{} + 1.0;
    D<W> da;
    S n;
    const D<W> a = tan_reduce<W>(x, w, &da, &n);
    const D<W> a2 = a * a;
    D<W> p = fmadd<W>(a2, dk<W>(kTanD11), dk<W>(kTanD9));
    p = fmadd<W>(a2, p, dk<W>(kTanD7));
    p = fmadd<W>(a2, p, dk<W>(kTanD5));
    p = fmadd<W>(a2, p, dk<W>(kTanD3));
    const D<W> a3 = a * a2;
    const D<W> t2 = fmadd<W>(a3, p, da);
    const D<W> sum = a + t2;
    // (Below g1, where the library returns x, the polynomial's term is below half a unit of x and
    // its sign: the same x.)
    D<W> y = w <= dk<W>(kTanG3) ? fmadd<W>(a3, p, x) : sum;
    if (any<W>((U<W>)n)) {
        // -(1 / (a + t)) in double-double: a + t renormalised, then the library's division of
        // (1, 0) by it.
        const D<W> q = one / sum;
        const D<W> db = dabs<W>(a) > dabs<W>(t2) ? (a - sum) + t2 : (t2 - sum) + a;
        const D<W> u = q * sum;
        const D<W> uu = fmsub<W>(q, sum, u);
        const D<W> r = fnmadd<W>(db, q, ((one - u) - uu) + zero);
        const D<W> cc = r / sum;
        const D<W> hi = q + cc;
        const D<W> lo = (q - hi) + cc;
        y = n != 0 ? -(lo + hi) : y;
    }
    return y;
}

// The table road in every lane at 4 lanes, for `rare_road_run`: bit l of `off` set where lane l is
// beyond g5 (or infinite, or NaN), of `rare` where its reduced |a| is at most g2 (`tan_small_lanes`).
template <int W>
[[gnu::always_inline]] inline D<W> tan_table_lanes(D<W> x, unsigned* off, unsigned* rare) {
    static_assert(W == 4, "8 lanes: tan_first8 and tan_second8");
    using namespace libm;
    using S = typename V<W>::S;
    const D<W> w = dabs<W>(x);
    D<W> da;
    S n;
    const D<W> a = tan_reduce<W>(x, w, &da, &n);
    const U<W> sign = (U<W>)a & 0x8000000000000000ull;
    const D<W> ya = dabs<W>(a);
    const D<W> yya = (D<W>)((U<W>)da ^ sign);
    const U<W> beyond = (U<W>)(!(w <= dk<W>(kTanG5)));
    *off = (unsigned)_mm256_movemask_pd((__m256d)beyond);
    *rare = (unsigned)_mm256_movemask_pd((__m256d)((U<W>)(ya <= dk<W>(kTanG2)) & ~beyond));
    const U<W> row = tan_row<W>(fmadd<W>(ya, dk<W>(0x4070000000000000ull), dk<W>(kTanMfftnhf)));
    D<W> xi, fi, gi;
    rows3<W>(kTanTable, row, &xi, &fi, &gi);
    const D<W> z = (ya - xi) + yya;
    const D<W> z2 = z * z;
    const D<W> pz = fmadd<W>(z * z2, fmadd<W>(z2, dk<W>(kTanE1), dk<W>(kTanE0)), z);
    const D<W> num = (fi + gi) * pz;
    // tan = f_i + q, or cot = g_i - q negated as q - g_i (never 0), with a's sign.
    const D<W> den = n != 0 ? pz + fi : gi - pz;
    const D<W> add = n != 0 ? -gi : fi;
    return (D<W>)((U<W>)(num / den + add) ^ sign);
}

// Whether each |v[i]| for i < n (a multiple of W) is at most g2 (none is NaN), from the first
// vector on: on ordinary data the first says no, and the piece is not read twice from afar.
template <int W>
[[gnu::always_inline]] inline bool tan_piece_small(const double* v, int64_t n) {
    for (int64_t i = 0; i < n; i += W) {
        D<W> x;
        std::memcpy(&x, v + i, sizeof x);
        if (!all_small<W>(x)) return false;
    }
    return true;
}

// out[i] = tan(in[i]) for i < n (in and out do not overlap) at 4 lanes: the table road in every
// lane and the lanes of the polynomial roads gathered (`rare_road_run`), but pieces of 256 all of
// whose |x| are at most g2 (x itself, on the polynomial road) straight through `tan_small_lanes`,
// with no table road and no list. Spans of 16 pieces (rare_road_run's own span) are looked over,
// then computed while they are in the nearest caches.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void tan_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256, kSpan = 16 * kPiece;
    const int64_t whole = n - n % W;
    for (int64_t s = 0; s < n; s += kSpan) {
        const int64_t span_end = n - s <= kSpan ? n : s + kSpan;
        // Bit j set where the span's piece j is small (a whole piece of W's multiples only).
        unsigned small = 0;
        for (int64_t p = s, j = 0; p + kPiece <= whole && p < span_end; p += kPiece, ++j)
            small |= unsigned(tan_piece_small<W>(in + p, kPiece)) << j;
        for (int64_t p = s; p < span_end;) {
            const int64_t j = (p - s) / kPiece;
            if (small >> j & 1) {
                for (int64_t i = p; i < p + kPiece; i += W) {
                    D<W> x;
                    std::memcpy(&x, in + i, sizeof x);
                    const D<W> y = tan_small_lanes<W>(x);
                    std::memcpy(out + i, &y, sizeof y);
                }
                p += kPiece;
            } else {
                // Up to the next small piece, or the span's end.
                const unsigned later = small >> j;
                const int64_t q = later == 0 ? span_end : p + kPiece * __builtin_ctz(later);
                rare_road_run<W, &tan_table_lanes<W>, &tan_small_lanes<W>, Library>(in + p, out + p, q - p);
                p = q;
            }
        }
    }
}

// The table road at 8 lanes in two steps, so that a vector's division is issued after the next
// vector's gathers (`tan_run8`): the division waiting on its own vector's gathers leaves the
// divider idle (measured: half the speed). The first step (every |x| at most g4 unless `Big`,
// then the reduction in four parts too where |x| > g4) keeps the largest |x| seen, as bits, in
// `wmax`, and marks in `rare` the lanes whose reduced |a| is at most g2 (`tan_small_lanes`). A lane
// beyond g5 (or infinite, or NaN) gives an unused value.
template <int W>
struct TanHalf {
    static_assert(W == 8);
    D<W> z, fi, gi, a;
    __mmask8 odd;
};

template <int W, bool Big>
[[gnu::always_inline]] inline TanHalf<W> tan_first8(D<W> x, __m512i* wmax, __mmask8* rare) {
    using namespace libm;
    const D<W> w = dabs<W>(x);
    *wmax = _mm512_max_epu64(*wmax, (__m512i)w);
    const __m512d toint = _mm512_set1_pd(std::bit_cast<double>(kTanToint));
    // Below g3 the road takes x itself, unreduced: there k = 0, a = x (not 0, a lane of the
    // other road) and da = +0, n = 0.
    const __mmask8 far = _mm512_cmp_pd_mask((__m512d)w, (__m512d)dk<W>(kTanG3), _CMP_GT_OQ);
    const __m512d t = _mm512_fmadd_pd((__m512d)x, (__m512d)dk<W>(kTanHpinv), toint);
    const D<W> xn = (D<W>)_mm512_maskz_sub_pd(far, t, toint);
    TanHalf<W> h;
    h.odd = _mm512_mask_test_epi64_mask(far, (__m512i)t, _mm512_set1_epi64(1));
    D<W> t1 = fnmadd<W>(xn, dk<W>(kTanMp1), x);
    t1 = fnmadd<W>(xn, dk<W>(kTanMp2), t1);
    D<W> a = fnmadd<W>(xn, dk<W>(kTanMp3), t1);
    D<W> da = fnmadd<W>(xn, dk<W>(kTanMp3), t1 - a);
    if constexpr (Big) {
        const __mmask8 big = _mm512_cmp_pd_mask((__m512d)w, (__m512d)dk<W>(kTanG4), _CMP_GT_OQ);
        const D<W> pp3 = dk<W>(kTanPp3), pp4 = dk<W>(kTanPp4);
        const D<W> u = fnmadd<W>(xn, pp3, t1);
        const D<W> du = fnmadd<W>(xn, pp3, t1 - u);
        const D<W> b = fnmadd<W>(xn, pp4, u);
        const D<W> db = du + fnmadd<W>(xn, pp4, u - b);
        const D<W> s = b + db;
        const D<W> e = dabs<W>(b) > dabs<W>(db) ? (b - s) + db : (db - s) + b;
        a = (D<W>)_mm512_mask_mov_pd((__m512d)a, big, (__m512d)s);
        da = (D<W>)_mm512_mask_mov_pd((__m512d)da, big, (__m512d)e);
    }
    // |a|, and da with a's sign taken off (a ^ (b & c): 0x78).
    const D<W> ya = dabs<W>(a);
    const D<W> yya = (D<W>)_mm512_ternarylogic_epi64((__m512i)da, (__m512i)a,
                                                      _mm512_set1_epi64((long long)0x8000000000000000ull), 0x78);
    *rare = _mm512_cmp_pd_mask((__m512d)ya, (__m512d)dk<W>(kTanG2), _CMP_LE_OQ);
    // The row trunc(256 y - 15.5), that difference exact on the table road (from 0 to 186):
    // 2^52 + 256 y - 15.5 rounded toward 0 holds it in its low bits, taken modulo 256 (any other
    // lane's row, unused, within the columns).
    const U<W> row = (U<W>)_mm512_and_si512(
        (__m512i)_mm512_fmadd_round_pd((__m512d)ya, _mm512_set1_pd(256.0), _mm512_set1_pd(0x1p52 - 15.5),
                                       _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
        _mm512_set1_epi64(255));
    const D<W> xi = (D<W>)gather<W>(kTanColumns.x, row);
    h.fi = (D<W>)gather<W>(kTanColumns.f, row);
    h.gi = (D<W>)gather<W>(kTanColumns.g, row);
    h.z = (ya - xi) + yya;
    h.a = a;
    return h;
}

template <int W>
[[gnu::always_inline]] inline D<W> tan_second8(const TanHalf<W>& h) {
    using namespace libm;
    const D<W> z2 = h.z * h.z;
    const D<W> pz = fmadd<W>(h.z * z2, fmadd<W>(z2, dk<W>(kTanE1), dk<W>(kTanE0)), h.z);
    const D<W> num = (h.fi + h.gi) * pz;
    // tan = f_i + q, or cot = g_i - q negated as q - g_i (never 0), with a's sign.
    const __m512d den = _mm512_mask_add_pd((__m512d)(h.gi - pz), h.odd, (__m512d)pz, (__m512d)h.fi);
    const __m512d add = _mm512_mask_sub_pd((__m512d)h.fi, h.odd, _mm512_setzero_pd(), (__m512d)h.gi);
    const __m512d y = _mm512_add_pd(_mm512_div_pd((__m512d)num, den), add);
    const __m512i signbit = _mm512_set1_epi64((long long)0x8000000000000000ull);
    return (D<W>)_mm512_ternarylogic_epi64((__m512i)y, (__m512i)h.a, signbit, 0x78);
}

// out[i] = tan(in[i]) for i < n (in and out do not overlap) at 8 lanes, as `rare_road_run` with
// tan's own bookkeeping: the table road in every lane, one vector's second step after the next
// one's first; the lanes marked gathered into vectors of their own for `tan_small_lanes` (or,
// in a piece all of whose |x| are at most g2, every lane straight through it). Each piece's
// largest |x| (its bits' maximum, NaN above infinity) says after the piece whether any lane
// needed the reduction in four parts (then the piece again with it, and the next one with it from
// the start) or the library's call.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void tan_run8(const double* in, double* out, int64_t n) {
    static_assert(W == 8);
    constexpr int64_t kPiece = 256, kTake = 128, kSpan = 16 * kPiece;
    const int64_t whole = n - n % W;
    alignas(64) uint32_t list[kTake + kPiece + 16];
    alignas(8) __mmask8 marks[kPiece / W + 8];
    int64_t count = 0, base = 0;
    auto take = [&]() __attribute__((always_inline)) {
        const double* src = in + base;
        double* to = out + base;
        for (int64_t j = 0; j < count; j += W) {
            const unsigned m = count - j >= W ? (1u << W) - 1 : (1u << (count - j)) - 1;
            const D<W> y = tan_small_lanes<W>(gather_anew<W>(src, list + j, m));
            const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(list + j));
            _mm512_mask_i32scatter_pd(to, (__mmask8)m, at, (__m512d)y, 8);
        }
        count = 0;
    };
    auto pass = [&]<bool Big>(int64_t p, int64_t end) __attribute__((always_inline)) {
        __m512i wmax = _mm512_setzero_si512();
        D<W> x;
        std::memcpy(&x, in + p, sizeof x);
        TanHalf<W> h = tan_first8<W, Big>(x, &wmax, &marks[0]);
        for (int64_t i = p + W; i < end; i += W) {
            std::memcpy(&x, in + i, sizeof x);
            const TanHalf<W> next = tan_first8<W, Big>(x, &wmax, &marks[(i - p) / W]);
            const D<W> y = tan_second8<W>(h);
            std::memcpy(out + i - W, &y, sizeof y);
            h = next;
        }
        const D<W> y = tan_second8<W>(h);
        std::memcpy(out + end - W, &y, sizeof y);
        return wmax;
    };
    const __m512i g4 = _mm512_set1_epi64((long long)libm::kTanG4), g5 = _mm512_set1_epi64((long long)libm::kTanG5);
    bool big = false;
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        if (tan_piece_small<W>(in + p, end - p)) {
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                const D<W> y = tan_small_lanes<W>(x);
                std::memcpy(out + i, &y, sizeof y);
            }
            if (end - base >= kSpan) take();
            if (count == 0) base = end;
            continue;
        }
        __m512i wmax = big ? pass.template operator()<true>(p, end) : pass.template operator()<false>(p, end);
        const bool beyond_g4 = _mm512_cmpgt_epu64_mask(wmax, g4) != 0;
        if (!big && beyond_g4) wmax = pass.template operator()<true>(p, end);
        big = beyond_g4;
        const int64_t vectors = (end - p) / W;
        const uint32_t from = uint32_t(p - base);
        // 16 lanes (two vectors' marks) at a time.
        for (int64_t v = vectors; v % 2 != 0; ++v) marks[v] = 0;
        __m512i at = _mm512_add_epi32(_mm512_set1_epi32(int(from)),
                                      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        for (int64_t v = 0; v < vectors; v += 2) {
            uint16_t m;
            std::memcpy(&m, marks + v, sizeof m);
            _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi32(m, at));
            count += __builtin_popcount(m);
            at = _mm512_add_epi32(at, _mm512_set1_epi32(16));
        }
        // Lanes beyond g5, infinite or NaN: the library's call, after the marked lanes (a mark of
        // such a lane is not used).
        const bool off = _mm512_cmpgt_epu64_mask(wmax, g5) != 0;
        if (count >= kTake || off || end - base >= kSpan) take();
        if (count == 0) base = end;
        if (off)
            for (int64_t i = p; i < end; ++i)
                if (!(std::fabs(in[i]) <= std::bit_cast<double>(libm::kTanG5))) out[i] = Library(in[i]);
    }
    take();
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

}  // namespace brontel::math::tl
