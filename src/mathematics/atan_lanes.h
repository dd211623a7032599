// The C library's atan and atan2 (GNU C library 2.36, their variants for processors with fused
// multiply-adds), bit for bit, as one body over a vector of 4 or 8 doubles. Included after
// transcendental_lanes.h by the files of one level's kernels, each of which instantiates its own
// width only.
//
// The library's steps, observed in its code (each multiply-add below is one the library fuses):
//
// atan, u = |x|: below A (2^-26.2) x itself; below 1/16 x + (x x^2) p(x^2), p of degree 5 in x^2;
// below 1 the table's row i = round(256 u) - 16 (its point c0, atan(c0) = c1 and the Taylor
// coefficients c2 .. c6) and c1 + z q(z), z = u - c0; below 16 the same row of w = 1 / u, with z =
// (w - c0) + w ((1 - u w) - err(u w)) and (pi/2 - c1) + (pi/2's tail - z q(z)); below E (2^52.3)
// the polynomial in w^2 as pi/2 - w with the rounding error of both kept; above, +-pi/2. The sign
// of x is put back on the result of each road but the first two. A NaN gives x + x. The library
// has no other road in this version (no multi-precision fallback), so every lane is followed.
//
// atan2(y, x): zeros, infinities and NaN as the library's branches give them; where y's exponent
// exceeds x's by 57 or more +-pi/2, by -57 or less y/x with y's sign (x > 0) or +-pi; otherwise
// both scaled by 2^500 or 2^-500 near the ends of the range, u the smaller over the larger with
// the quotient's error du, and by the quadrant and the size of u one of eight roads (the
// polynomial below 1/16 or the table above, about 0, pi/2 or pi), the result with y's sign.
// Lanes with an infinity or NaN in either operand take the library's call.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mathematics/atan_tables.h"
#include "mathematics/lane_types.h"

namespace brontel::math::tl {

// Columns 0 .. 6 of the rows of 8 doubles at the byte offsets k[0 .. W) from table, lane by lane:
// one load of each half row and a transposition. (At 8 lanes a gather per column costs more here:
// 7 gathers of 8 loads each against 16 loads and 23 shuffles.)
template <int W>
[[gnu::always_inline]] inline void rows7_at(const uint64_t* table, const uint64_t* k, D<W> c[7]) {
    const auto at = [&](int l, int h) __attribute__((always_inline)) {
        return reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + k[l]) + 4 * h;
    };
    for (int h = 0; h < 2; ++h) {
        if constexpr (W == 4) {
            const __m256d r0 = _mm256_load_pd(at(0, h)), r1 = _mm256_load_pd(at(1, h));
            const __m256d r2 = _mm256_load_pd(at(2, h)), r3 = _mm256_load_pd(at(3, h));
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            c[4 * h] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x20);
            c[4 * h + 1] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x20);
            c[4 * h + 2] = (D<W>)_mm256_permute2f128_pd(t0, t2, 0x31);
            if (h == 0) c[3] = (D<W>)_mm256_permute2f128_pd(t1, t3, 0x31);
        } else {
            // Half rows of lanes l and l + 2 in the two halves of one register: the unpacks pair
            // neighbouring lanes' columns and the 128-bit shuffles put the lanes in order.
            const auto pair = [&](int a, int b) __attribute__((always_inline)) {
                return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(at(a, h))), _mm256_load_pd(at(b, h)),
                                          1);
            };
            const __m512d a0 = pair(0, 2), a1 = pair(1, 3), a2 = pair(4, 6), a3 = pair(5, 7);
            const __m512d lo01 = _mm512_unpacklo_pd(a0, a1), hi01 = _mm512_unpackhi_pd(a0, a1);
            const __m512d lo23 = _mm512_unpacklo_pd(a2, a3), hi23 = _mm512_unpackhi_pd(a2, a3);
            c[4 * h] = (D<W>)_mm512_shuffle_f64x2(lo01, lo23, 0x88);
            c[4 * h + 1] = (D<W>)_mm512_shuffle_f64x2(hi01, hi23, 0x88);
            c[4 * h + 2] = (D<W>)_mm512_shuffle_f64x2(lo01, lo23, 0xDD);
            if (h == 0) c[3] = (D<W>)_mm512_shuffle_f64x2(hi01, hi23, 0xDD);
        }
    }
}

// The same for the rows row[0 .. W) straight from a vector: at 8 lanes a gather per column (no
// store and reload of the offsets to wait for), at 4 the rows' offsets through memory (moving lanes
// to general registers one by one costs a shuffle each).
template <int W>
[[gnu::always_inline]] inline void rows7(const uint64_t* table, U<W> row, D<W> c[7]) {
    if constexpr (W == 4) {
        alignas(32) uint64_t k[W];
        const U<W> off = row << 6;
        std::memcpy(k, &off, sizeof off);
        asm volatile("" : : "m"(k) : "memory");
        rows7_at<W>(table, k, c);
    } else {
        const double* t = reinterpret_cast<const double*>(table);
        const __m512i base = (__m512i)(row << 3);
        c[0] = (D<W>)_mm512_i64gather_pd(base, t, 8);
        c[1] = (D<W>)_mm512_i64gather_pd(base, t + 1, 8);
        c[2] = (D<W>)_mm512_i64gather_pd(base, t + 2, 8);
        c[3] = (D<W>)_mm512_i64gather_pd(base, t + 3, 8);
        c[4] = (D<W>)_mm512_i64gather_pd(base, t + 4, 8);
        c[5] = (D<W>)_mm512_i64gather_pd(base, t + 5, 8);
        c[6] = (D<W>)_mm512_i64gather_pd(base, t + 6, 8);
    }
}

// The table's row of s in [1/16, 1] (round(256 s) - 16), as the library finds it: 256 s + 2^52
// rounded once, less 2^52.
template <int W>
[[gnu::always_inline]] inline U<W> atan_row(D<W> s) {
    using namespace libm;
    const D<W> t = fmadd<W>(s, dk<W>(kTwo8), dk<W>(kTwo52));
    return (U<W>)t - (kTwo52 + 16);
}

// The polynomial of the roads without the table, d3 + v (d5 + ... + v d13).
template <int W>
[[gnu::always_inline]] inline D<W> atan_poly(D<W> v) {
    using namespace libm;
    D<W> p = fmadd<W>(dk<W>(kD13), v, dk<W>(kD11));
    p = fmadd<W>(p, v, dk<W>(kD9));
    p = fmadd<W>(p, v, dk<W>(kD7));
    p = fmadd<W>(p, v, dk<W>(kD5));
    return fmadd<W>(p, v, dk<W>(kD3));
}

// The table's polynomial c2 + z (c3 + ... + z c6), before its last step.
template <int W>
[[gnu::always_inline]] inline D<W> table_poly(const D<W> c[7], D<W> z) {
    D<W> q = fmadd<W>(c[6], z, c[5]);
    q = fmadd<W>(q, z, c[4]);
    q = fmadd<W>(q, z, c[3]);
    return fmadd<W>(q, z, c[2]);
}

template <int W>
[[gnu::always_inline]] inline D<W> with_sign(D<W> v, U<W> sign) {
    return (D<W>)(((U<W>)v & 0x7FFFFFFFFFFFFFFFull) | sign);
}

// atan on every road; `off` is never set (the library has no road the body does not follow).
template <int W>
[[gnu::always_inline]] inline D<W> atan_lanes(D<W> x, U<W>* off) {
    using namespace libm;
    using S = typename V<W>::S;
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const D<W> u = (D<W>)(ix & 0x7FFFFFFFFFFFFFFFull);
    *off = U<W>{};
    const D<W> one = D<W>{} + 1.0;
    const S below1 = u < one;
    const S tabled = (u >= dk<W>(kAtanB)) & (u < dk<W>(kAtanD));
    const S poly = ((u >= dk<W>(kAtanA)) & (u < dk<W>(kAtanB))) | ((u >= dk<W>(kAtanD)) & (u < dk<W>(kAtanE)));
    // x itself below A, +-pi/2 from E, x + x for NaN; the roads below overwrite their lanes.
    D<W> y = u < dk<W>(kAtanA) ? x : with_sign<W>(dk<W>(kHpi), sign);
    y = u != u ? x + x : y;
    const U<W> wide = (U<W>)~below1 & (U<W>)(u == u);
    D<W> w = one, t1 = one, err = D<W>{};
    if (any<W>(wide)) {
        w = one / u;
        t1 = u * w;
        err = (one - t1) - fmsub<W>(u, w, t1);
    }
    if (any<W>((U<W>)tabled)) {
        const D<W> s = below1 ? u : w;
        D<W> c[7];
        rows7<W>(kAtanTable, (U<W>)tabled & atan_row<W>(s), c);  // row 0 in the other lanes
        const D<W> zw = fmadd<W>(err, w, w - c[0]);
        const D<W> z = below1 ? u - c[0] : zw;
        const D<W> q = table_poly<W>(c, z);
        const D<W> near = fmadd<W>(q, z, c[1]);
        const D<W> far = (dk<W>(kHpi) - c[1]) + fnmadd<W>(q, z, dk<W>(kHpi1));
        y = tabled ? with_sign<W>(below1 ? near : far, sign) : y;
    }
    if (any<W>((U<W>)poly)) {
        const D<W> v = below1 ? x * x : w * w;
        const D<W> p = atan_poly<W>(v);
        const D<W> small = fmadd<W>(x * v, p, x);
        const D<W> hpi = dk<W>(kHpi);
        const D<W> t3 = hpi - w;
        const D<W> cor = (hpi - t3) - w;
        const D<W> large = (((cor + dk<W>(kHpi1)) - err * w) - (w * v) * p) + t3;
        y = poly ? (below1 ? small : with_sign<W>(large, sign)) : y;
    }
    return y;
}

// A piece [p, end) in two steps, the second `kAhead` elements behind the first, so that each
// vector's division runs beside an earlier vector's table reads.
template <int W, int64_t kAhead, class Block, class First, class Second>
[[gnu::always_inline]] inline void two_steps_apart(Block& k, int64_t p, int64_t end, First& first, Second& second) {
    int64_t i = p;
    for (; i < end && i < p + kAhead; i += W) first(k, p, i);
    for (; i < end; i += W) {
        first(k, p, i);
        second(k, p, i - kAhead);
    }
    for (int64_t j = i - kAhead < p ? p : i - kAhead; j < end; j += W) second(k, p, j);
}

// The first step of piece [p, end) beside the second of the piece before it, [prev, prev_end),
// their vectors in turn.
template <int W, class Block, class First, class Second>
[[gnu::always_inline]] inline void pieces_apart(Block& now, int64_t p, int64_t end, const Block& last, int64_t prev,
                                                int64_t prev_end, First& first, Second& second) {
    int64_t i = p, j = prev;
    for (; i < end && j < prev_end; i += W, j += W) {
        first(now, p, i);
        second(last, prev, j);
    }
    for (; i < end; i += W) first(now, p, i);
    for (; j < prev_end; j += W) second(last, prev, j);
}

// out[i] = atan(in[i]) for i < n: as `lanes_run` (the library has no road the bodies do not
// follow), pieces of 256 whose lanes all lie on the table's roads, 1/16 <= |x| < 16, by the steps
// of `atan_lanes` with no mask of the other roads, any other piece by `atan_lanes` itself (a
// short pass over the piece's |x| decides before either runs, so a piece costs one body only). The library's error of w = 1 / u,
// (1 - u w) - (u w - t1) with t1 = u w rounded, is 1 - u w rounded once: 1 - t1 and u w - t1 are
// exact. Below 1 it is taken as 0, so that one multiply-add gives both roads' z, err s + (s - c0)
// with s = u or w (u - c0 plus 0 u is u - c0 exactly). Both roads' results are positive, so the
// sign goes back with one or.
// Each in two steps: the first (the division and the rows) leaves s, err and the rows' byte
// offsets in a block on the stack, the second reads them back some vectors later (or, where out
// overlaps in, a piece later).
// The divider then works beside the transposition's shuffles instead of ahead of them, and the
// rows' offsets reach the general registers through memory long stored (a vector stored and read
// back at once as single lanes waits for the store). in and out may be the same array.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void atan_run(const double* in, double* out, int64_t n) {
    using namespace libm;
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    struct Block {
        alignas(64) uint64_t rows[kPiece];
        alignas(64) double s[kPiece], err[kPiece];
    };
    Block blocks[2];
    const D<W> one = D<W>{} + 1.0;
    const auto first = [&](Block& k, int64_t p, int64_t i) __attribute__((always_inline)) {
        U<W> ix;
        std::memcpy(&ix, in + i, sizeof ix);
        const U<W> bu = ix & 0x7FFFFFFFFFFFFFFFull;
        const D<W> u = (D<W>)bu;
        const auto below1 = u < one;
        const D<W> w = one / u;
        const D<W> err = below1 ? D<W>{} : fnmadd<W>(u, w, one);
        const D<W> s = below1 ? u : w;
        const U<W> row = atan_row<W>(s);
        U<W> off;
        if constexpr (W == 8) off = (U<W>)_mm512_min_epu64((__m512i)row, _mm512_set1_epi64(240)) << 6;
        else off = (row > 240 ? U<W>{} + 240 : row) << 6;
        std::memcpy(k.rows + (i - p), &off, sizeof off);
        std::memcpy(k.s + (i - p), &s, sizeof s);
        std::memcpy(k.err + (i - p), &err, sizeof s);
    };
    // Whether every |x| of in[p .. end) lies on the table's roads, 1/16 <= |x| < 16 (NaN does
    // not): |x| - B below D - B as unsigned integers. Looked at by four vectors, so that a piece
    // off the table is mostly known after the first few.
    const auto on_table = [&](int64_t p, int64_t end) __attribute__((always_inline)) {
        U<W> far{};
        for (int64_t i = p; i < end;) {
            for (const int64_t stop = end - i < 4 * W ? end : i + 4 * W; i < stop; i += W) {
                U<W> ix;
                std::memcpy(&ix, in + i, sizeof ix);
                const U<W> t = (ix & 0x7FFFFFFFFFFFFFFFull) - kAtanB;
                if constexpr (W == 8) far = (U<W>)_mm512_max_epu64((__m512i)far, (__m512i)t);
                else far |= (U<W>)(t >= kAtanD - kAtanB);
            }
            bool off;
            if constexpr (W == 8)
                off = _mm512_cmpge_epu64_mask((__m512i)far, _mm512_set1_epi64((long long)(kAtanD - kAtanB))) != 0;
            else off = any<W>(far);
            if (off) return false;
        }
        return true;
    };
    // A piece off the table: the full body, two vectors at a time.
    const auto full = [&](int64_t p, int64_t end) __attribute__((always_inline)) {
        int64_t j = p;
        for (; j + 2 * W <= end; j += 2 * W) {
            D<W> x0, x1;
            std::memcpy(&x0, in + j, sizeof x0);
            std::memcpy(&x1, in + j + W, sizeof x1);
            U<W> off;
            const D<W> y0 = atan_lanes<W>(x0, &off);
            const D<W> y1 = atan_lanes<W>(x1, &off);
            std::memcpy(out + j, &y0, sizeof y0);
            std::memcpy(out + j + W, &y1, sizeof y1);
        }
        for (; j < end; j += W) {
            D<W> x;
            std::memcpy(&x, in + j, sizeof x);
            U<W> off;
            const D<W> y = atan_lanes<W>(x, &off);
            std::memcpy(out + j, &y, sizeof y);
        }
    };
    const auto second = [&](const Block& k, int64_t p, int64_t i) __attribute__((always_inline)) {
        U<W> ix;
        D<W> s, err;
        std::memcpy(&ix, in + i, sizeof ix);
        std::memcpy(&s, k.s + (i - p), sizeof s);
        std::memcpy(&err, k.err + (i - p), sizeof s);
        const U<W> sign = ix & 0x8000000000000000ull;
        D<W> c[7];
        rows7_at<W>(kAtanTable, k.rows + (i - p), c);
        const D<W> z = fmadd<W>(err, s, s - c[0]);
        const D<W> q = table_poly<W>(c, z);
        const D<W> near = fmadd<W>(q, z, c[1]);
        const D<W> far = (dk<W>(kHpi) - c[1]) + fnmadd<W>(q, z, dk<W>(kHpi1));
        const D<W> u = (D<W>)(ix & 0x7FFFFFFFFFFFFFFFull);
        const D<W> y = (D<W>)((U<W>)(u < one ? near : far) | sign);
        std::memcpy(out + i, &y, sizeof y);
    };
    // Where out does not overlap in: each piece on the table in two steps a few vectors apart,
    // any other with the full body.
    if (out + n <= in || in + n <= out) {
        constexpr int64_t kAhead = 4 * W;
        for (int64_t p = 0; p < whole; p += kPiece) {
            const int64_t end = whole - p < kPiece ? whole : p + kPiece;
            if (!on_table(p, end)) {
                full(p, end);
                continue;
            }
            two_steps_apart<W, kAhead>(blocks[0], p, end, first, second);
        }
        for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
        return;
    }
    // prev: a piece on the table whose first step is done and its second not (-1: none). A piece
    // is looked at before its own first step, so in is still whole there.
    int64_t prev = -1, prev_end = 0;
    for (int64_t p = 0;; p += kPiece) {
        const bool more = p < whole;
        const int64_t end = !more ? p : whole - p < kPiece ? whole : p + kPiece;
        Block& now = blocks[(p / kPiece) & 1];
        const Block& last = blocks[((p / kPiece) & 1) ^ 1];
        const bool on = more && on_table(p, end);
        if (on && prev >= 0) {
            pieces_apart<W>(now, p, end, last, prev, prev_end, first, second);
        } else {
            for (int64_t i = p; on && i < end; i += W) first(now, p, i);
            for (int64_t j = prev; prev >= 0 && j < prev_end; j += W) second(last, prev, j);
            if (more && !on) full(p, end);
        }
        if (!more) break;
        prev = on ? p : -1, prev_end = end;
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

// atan2(y, x)'s first step: u the smaller of |y| and |x| over the larger, du its error (u + du
// within 2^-100 or so of the quotient) and the table's row of u (any row in range where u has
// none: those lanes take another road). Near the ends of the range both are first scaled by 2^500
// or 2^-500, exactly (on the general road their exponents are within 57 of each other), so which
// is the larger does not change; the library tests |x| and |y| against 2^-500 and then against
// 2^500, which is the smaller against the one and the larger against the other. The library's
// error, ((num - v) - (den u - v)) / den with v = den u rounded, has num - den u rounded once
// above the line: num - v and den u - v are exact.
template <int W, bool Scaled = true>
[[gnu::always_inline]] inline void atan2_quotient(D<W> y, D<W> x, D<W>* u_out, D<W>* du_out, U<W>* row,
                                                  D<W>* den_out = nullptr) {
    using namespace libm;
    using S = typename V<W>::S;
    const D<W> ay = (D<W>)((U<W>)y & 0x7FFFFFFFFFFFFFFFull), ax = (D<W>)((U<W>)x & 0x7FFFFFFFFFFFFFFFull);
    const S gt = ay < ax;
    D<W> num = gt ? ay : ax, den = gt ? ax : ay;
    const D<W> up = dk<W>(kTwo500), down = dk<W>(kTwom500);
    if (Scaled && any<W>((U<W>)((num < down) | (den > up)))) {
        const S low = num < down;
        num = low ? num * up : num;
        den = low ? den * up : den;
        const S high = den > up;
        num = high ? num * down : num;
        den = high ? den * down : den;
    }
    const D<W> u = num / den;
    *u_out = u;
    if (den_out) *den_out = den;
    *du_out = fnmadd<W>(den, u, num) / den;
    const U<W> k = atan_row<W>(u);
    if constexpr (W == 8) *row = (U<W>)_mm512_min_epu64((__m512i)k, _mm512_set1_epi64(240));
    else *row = k > 240 ? U<W>{} + 240 : k;
}

// atan2(y, x) for finite y and x from `atan2_quotient`'s u, du and the table's columns c;
// `off` all ones in each lane with an infinity or NaN in either.
template <int W, bool Lean = false>
[[gnu::always_inline]] inline D<W> atan2_finish(D<W> y, D<W> x, D<W> u, D<W> du, const D<W> c[7], U<W>* off) {
    using namespace libm;
    using S = typename V<W>::S;
    const U<W> iy = (U<W>)y, ix = (U<W>)x;
    const U<W> ysign = iy & 0x8000000000000000ull;
    const D<W> ay = (D<W>)(iy & 0x7FFFFFFFFFFFFFFFull), ax = (D<W>)(ix & 0x7FFFFFFFFFFFFFFFull);
    const D<W> zero = D<W>{}, hpi = dk<W>(kHpi), opi = dk<W>(kOpi);
    const S xneg = (S)ix < 0;
    const S xpos = x > zero;
    // The branches before the general road, in the library's order.
    const S yzero = ay == zero, xzero = ax == zero;
    S general = ~(yzero | xzero);
    D<W> r = yzero ? (xneg ? opi : zero) : hpi;
    if constexpr (Lean) {
        *off = U<W>{};
    } else {
        const U<W> ey = (U<W>)ay >> 52, ex = (U<W>)ax >> 52;
        const S special = (S)((ey == 0x7FF) | (ex == 0x7FF));
        *off = (U<W>)special;
        const S de = (S)ey - (S)ex;
        const S above = de >= 57, below = (de <= -57) & ~yzero & ~xzero;
        general &= ~(above | below | special);
        r = below ? (xpos ? zero : opi) : r;
        if (any<W>((U<W>)(below & xpos))) r = below & xpos ? ay / ax : r;
    }
    if (!any<W>((U<W>)general)) return with_sign<W>(r, ysign);
    // The roads: x > 0 and |y| < |x| about 0; x > 0, |y| >= |x| about pi/2 less; x < 0, |y| > |x|
    // about pi/2 more; x < 0, |y| <= |x| about pi less.
    const S gt = ay < ax, le = ay <= ax;
    const S r0 = xpos & gt, rpi = ~xpos & le;
    // s: the sign u takes in the sum; B and L: the base (pi/2 or pi) and its tail.
    const S plus = ~xpos & ~le;
    const D<W> sgn = plus ? D<W>{} + 1.0 : D<W>{} - 1.0;
    const D<W> base = rpi ? opi : hpi, tail = rpi ? dk<W>(kOpi1) : dk<W>(kHpi1);
    const S small = u < dk<W>(kInv16);
    D<W> g = r;
    // Both roads in every block: a branch on the mix of quotients would be mispredicted often.
    {
        const D<W> v2 = u * u;
        const D<W> p = atan_poly<W>(v2);
        const D<W> uv = u * v2;
        const D<W> near0 = u + fmadd<W>(uv, p, du);
        const D<W> t = uv * p;
        // base + s u, and so on, rounded once: the products by s = +-1 are exact, so each sum is
        // the library's sum or difference.
        const D<W> t3 = fmadd<W>(sgn, u, base);
        const D<W> cor = fmadd<W>(sgn, u, base - t3);
        const D<W> other = fmadd<W>(sgn, t, fmadd<W>(sgn, du, cor + tail)) + t3;
        g = small ? (r0 ? near0 : other) : g;
    }
    {
        const D<W> t3 = u - c[0];
        const D<W> vv = t3 + du;
        // vv's rounding error: the library's sum with the larger first (|t3| > |du| or not) and
        // the sum that needs no order give the same exact error; at 8 lanes the latter costs less.
        D<W> dv;
        if constexpr (W == 8) {
            const D<W> bb = vv - t3;
            dv = (t3 - (vv - bb)) + (du - bb);
        } else {
            const D<W> at3 = (D<W>)((U<W>)t3 & 0x7FFFFFFFFFFFFFFFull), adu = (D<W>)((U<W>)du & 0x7FFFFFFFFFFFFFFFull);
            dv = at3 > adu ? (t3 - vv) + du : (du - vv) + t3;
        }
        D<W> a = fmadd<W>(c[6], vv, c[5]);
        a = fmadd<W>(a, vv, c[4]);
        a = fmadd<W>(a, vv, c[3]);
        const D<W> near0 = fmadd<W>(vv, c[2], fmadd<W>(dv, c[2], (vv * vv) * a)) + c[1];
        const D<W> q = fmadd<W>(a, vv, c[2]);
        const D<W> other = fmadd<W>(sgn, c[1], base) + fmadd<W>(sgn * q, vv, tail);
        g = small ? g : (r0 ? near0 : other);
    }
    return with_sign<W>(general ? g : r, ysign);
}

// out[i] = atan2(a[i * sa], b[i * sb]) for i < n, sa and sb each 0 (one number) or 1 (in and out
// do not overlap): as `lanes_run`, with the library's atan2 on the lanes off `atan2_finish`'s
// roads. By pieces of 256 in two steps a piece apart: the first takes u, du and the rows' byte
// offsets of piece q (unscaled) into one of two blocks on the stack, the second finishes piece
// q - 1 from the other, so that the divider works beside the second step's shuffles and the rows'
// offsets reach the general registers through memory long stored. A piece whose first step saw
// no infinity or NaN, no larger operand above 2^500 or nonzero below 2^-443 and no nonzero
// quotient below 2^-55 (so that the library neither scales, the smaller operand being 2^-498 or
// more, nor takes its shortcuts for exponents 57 or more apart, whose quotients lie below 2^-56)
// is finished without those roads; any other again from the start with all of them, and the
// pieces after it with all of them at once until one of them is seen to be lean.
template <int W>
[[gnu::always_inline]] inline void atan2_run(const double* a, int64_t sa, const double* b, int64_t sb, double* out,
                                             int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    struct Block {
        alignas(64) uint64_t rows[kPiece];
        alignas(64) double u[kPiece], du[kPiece];
    };
    Block blocks[2];
    U<W> den_hi{}, den_lo{}, u_hi{}, u_lo{};
    // The extremes of the larger operands (unscaled) and of the quotients. Zero minus 1 is the
    // largest: a zero quotient or larger operand passes below.
    const auto note = [&](U<W> bd, U<W> bu) __attribute__((always_inline)) {
        if constexpr (W == 8) {
            den_hi = (U<W>)_mm512_max_epu64((__m512i)den_hi, (__m512i)bd);
            den_lo = (U<W>)_mm512_min_epu64((__m512i)den_lo, (__m512i)(bd - 1));
            u_hi = (U<W>)_mm512_max_epu64((__m512i)u_hi, (__m512i)bu);
            u_lo = (U<W>)_mm512_min_epu64((__m512i)u_lo, (__m512i)(bu - 1));
        } else {
            den_hi |= (U<W>)(bd > libm::kTwo500);
            den_lo |= (U<W>)(bd - 1 < 0x2440000000000000ull - 1);
            u_hi |= (U<W>)(bu > 0x3FF0000000000000ull);
            u_lo |= (U<W>)(bu - 1 < 0x3C80000000000000ull - 1);
        }
    };
    const auto first = [&](Block& k, int64_t p, int64_t i) __attribute__((always_inline)) {
        const D<W> y = load<W>(a, sa, i), x = load<W>(b, sb, i);
        D<W> u, du, den;
        U<W> row;
        atan2_quotient<W, false>(y, x, &u, &du, &row, &den);
        const U<W> off = row << 6;
        std::memcpy(k.rows + (i - p), &off, sizeof off);
        std::memcpy(k.u + (i - p), &u, sizeof u);
        std::memcpy(k.du + (i - p), &du, sizeof du);
        note((U<W>)den, (U<W>)u);
    };
    const auto lean_of = [&]() __attribute__((always_inline)) {
        bool lean;
        if constexpr (W == 8) {
            lean = _mm512_cmpgt_epu64_mask((__m512i)den_hi, _mm512_set1_epi64((long long)libm::kTwo500)) == 0 &&
                   _mm512_cmplt_epu64_mask((__m512i)den_lo, _mm512_set1_epi64(0x2440000000000000ll - 1)) == 0 &&
                   _mm512_cmpgt_epu64_mask((__m512i)u_hi, _mm512_set1_epi64(0x3FF0000000000000ll)) == 0 &&
                   _mm512_cmplt_epu64_mask((__m512i)u_lo, _mm512_set1_epi64(0x3C80000000000000ll - 1)) == 0;
            den_hi = U<W>{}, u_hi = U<W>{};
            den_lo = U<W>{} - 1, u_lo = U<W>{} - 1;
        } else {
            lean = !any<W>(den_hi | den_lo | u_hi | u_lo);
            den_hi = den_lo = u_hi = u_lo = U<W>{};
        }
        return lean;
    };
    const auto second = [&](const Block& k, int64_t p, int64_t i) __attribute__((always_inline)) {
        const D<W> y = load<W>(a, sa, i), x = load<W>(b, sb, i);
        D<W> u, du;
        std::memcpy(&u, k.u + (i - p), sizeof u);
        std::memcpy(&du, k.du + (i - p), sizeof du);
        D<W> c[7];
        rows7_at<W>(libm::kAtanTable, k.rows + (i - p), c);
        U<W> o;
        const D<W> r = atan2_finish<W, true>(y, x, u, du, c, &o);
        std::memcpy(out + i, &r, sizeof r);
    };
    // A piece in full: the quotients scaled where the library scales them, and no quotient for a
    // vector whose lanes all take the library's early branches (zeros, infinities and NaN,
    // exponents 57 or more apart). With `noted` the smallest quotient is kept as the first step
    // keeps it (a vector with no quotient counts as off the lean roads), a guess of whether the
    // next piece is worth the lean steps (which check for themselves).
    const auto again = [&](int64_t p, int64_t end, bool noted) __attribute__((always_inline)) {
        using S = typename V<W>::S;
        U<W> seen = U<W>{};
        const auto step = [&](int64_t i) __attribute__((always_inline)) {
            const D<W> y = load<W>(a, sa, i), x = load<W>(b, sb, i);
            const U<W> by = (U<W>)y & 0x7FFFFFFFFFFFFFFFull, bx = (U<W>)x & 0x7FFFFFFFFFFFFFFFull;
            const S ey = (S)(by >> 52), ex = (S)(bx >> 52), de = ey - ex;
            const S general = (de < 57) & (de > -57) & (by != 0) & (bx != 0) & (ey != 0x7FF) & (ex != 0x7FF);
            U<W> o;
            D<W> r;
            if (any<W>((U<W>)general)) {
                D<W> u, du, c[7];
                U<W> row;
                atan2_quotient<W>(y, x, &u, &du, &row);
                rows7<W>(libm::kAtanTable, row, c);
                if (noted) {
                    // Only the smallest quotient: the other extremes are rarely what fails.
                    const U<W> bu = (U<W>)u - 1;
                    if constexpr (W == 8) u_lo = (U<W>)_mm512_min_epu64((__m512i)u_lo, (__m512i)bu);
                    else u_lo |= (U<W>)(bu < 0x3C80000000000000ull - 1);
                }
                r = atan2_finish<W>(y, x, u, du, c, &o);
            } else {
                if (noted) u_lo = W == 8 ? U<W>{} : U<W>{} - 1;
                const D<W> z{}, c[7] = {z, z, z, z, z, z, z};  // not read: no lane reaches the roads
                r = atan2_finish<W>(y, x, z, z, c, &o);
            }
            std::memcpy(out + i, &r, sizeof r);
            seen |= o;
        };
        for (int64_t i = p; i < end; i += W) step(i);
        if (!any<W>(seen)) return;
        for (int64_t i = p; i < end; i += W) {
            const U<W> off = (U<W>)((((U<W>)load<W>(a, sa, i) >> 52) & 0x7FF) == 0x7FF) |
                             (U<W>)((((U<W>)load<W>(b, sb, i) >> 52) & 0x7FF) == 0x7FF);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) out[i + l] = std::atan2(a[(i + l) * sa], b[(i + l) * sb]);
        }
    };
    // Up to a few pieces (where the steps a piece apart would spend much of their time with one
    // step alone): each piece in two steps a few vectors apart, and again in full where the
    // first step saw a lane off the lean roads (what the second left in out is then overwritten).
    // After such a piece the next is taken in full at once, noting whether it would have been
    // lean, and so on until one is: data off the lean roads pays the full body once, not twice.
    lean_of();
    bool guess = true;
    const bool apart = (out + n <= a || a + n * sa + 1 <= out) && (out + n <= b || b + n * sb + 1 <= out);
    if (apart && whole <= 8 * kPiece) {
        constexpr int64_t kAhead = 4 * W;
        for (int64_t p = 0; p < whole; p += kPiece) {
            const int64_t end = whole - p < kPiece ? whole : p + kPiece;
            if (!guess) {
                again(p, end, true);
                guess = lean_of();
                continue;
            }
            two_steps_apart<W, kAhead>(blocks[0], p, end, first, second);
            guess = lean_of();
            if (!guess) again(p, end, false);
        }
        for (int64_t i = whole; i < n; ++i) out[i] = std::atan2(a[i * sa], b[i * sb]);
        return;
    }
    // prev: a piece whose first step is done and its second (lean) or full run (not) not yet.
    bool lean = false;
    int64_t prev = -1, prev_end = 0;
    for (int64_t p = 0;; p += kPiece) {
        const bool more = p < whole;
        const int64_t end = !more ? p : whole - p < kPiece ? whole : p + kPiece;
        Block& now = blocks[(p / kPiece) & 1];
        const Block& last = blocks[((p / kPiece) & 1) ^ 1];
        const bool tried = more && guess;
        if (tried && prev >= 0 && lean) {
            pieces_apart<W>(now, p, end, last, prev, prev_end, first, second);
        } else {
            for (int64_t i = p; tried && i < end; i += W) first(now, p, i);
            if (prev >= 0 && lean)
                for (int64_t j = prev; j < prev_end; j += W) second(last, prev, j);
            else if (prev >= 0)
                again(prev, prev_end, false);
        }
        if (!more) break;
        if (tried) {
            lean = guess = lean_of();
            prev = p, prev_end = end;
        } else {
            again(p, end, true);
            guess = lean_of();
            prev = -1;
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = std::atan2(a[i * sa], b[i * sb]);
}

}  // namespace brontel::math::tl
