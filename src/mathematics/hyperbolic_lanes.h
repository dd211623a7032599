// tanh and sinh over a piece with the fewest steps per vector (included after
// transcendental_lanes.h, in the files of one level's kernels). Their bodies there handle every
// input; these leave out what the common inputs never need: a whole piece's |x| found inside
// the range where no lane takes the library's call or a short road (tiny x, inf and NaN; for sinh
// also |x| >= 22, its road over exp) runs the lean second step, any other piece the full one.
// Each step here still follows the library's own operations: expm1's tail takes only the roads of
// k these arguments meet, and the ones it merges give the same bits (below).
#pragma once

#include <cstddef>
#include <type_traits>

namespace brontel::math::tl {

// Whether any lane's |x| (its bits `ax`, sign cleared) lies outside [lo, hi), accumulated over a
// piece: the least and the largest |x| at 8 lanes, the mask at 4 (no 64-bit min/max there).
template <int W>
struct RangeSeen {
    U<W> least = U<W>{} + 0x7FFFFFFFFFFFFFFFull, most = U<W>{};
    [[gnu::always_inline]] void add(U<W> ax) {
        if constexpr (W == 8) {
            least = (U<W>)_mm512_min_epu64((__m512i)least, (__m512i)ax);
            most = (U<W>)_mm512_max_epu64((__m512i)most, (__m512i)ax);
        } else {
            // |x|'s bits are nonnegative as signed numbers: signed comparisons order them.
            using S = typename V<W>::S;
            least = (U<W>)((S)ax < (S)least ? (S)ax : (S)least);
            most = (U<W>)((S)ax > (S)most ? (S)ax : (S)most);
        }
    }
    [[gnu::always_inline]] bool outside(uint64_t lo, uint64_t hi) const {
        uint64_t l = least[0], m = most[0];
        for (int i = 1; i < W; ++i) l = least[i] < l ? least[i] : l, m = most[i] > m ? most[i] : m;
        return l < lo || m >= hi;
    }
};

// As `lanes_run`, for a body in two steps: the first (a long chain of dependent steps with a
// division in it) over a whole piece before the second, so that the processor overlaps many
// elements' chains; the second step per piece is `Lean` where every lane's |x| lies in [lo, hi) (it
// needs no lane of the library), else `Wide` (when given) where every lane's |x| lies in [lo,
// wide_hi), `Full` (with its lanes off the road) elsewhere.
template <int W, auto First, auto Lean, auto Full, uint64_t kLo, uint64_t kHi, double (*Library)(double),
          auto Wide = nullptr, uint64_t kWideHi = 0>
[[gnu::always_inline]] inline void checked_staged_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    decltype(First(D<W>{})) ts[kPiece / W];
    auto lean = [&](auto body, int64_t p, int64_t end) __attribute__((always_inline)) {
        int64_t i = p;
        for (; i + 2 * W <= end; i += 2 * W) {
            D<W> x0, x1;
            std::memcpy(&x0, in + i, sizeof x0);
            std::memcpy(&x1, in + i + W, sizeof x1);
            const D<W> y0 = body(x0, ts[(i - p) / W]);
            const D<W> y1 = body(x1, ts[(i - p) / W + 1]);
            std::memcpy(out + i, &y0, sizeof y0);
            std::memcpy(out + i + W, &y1, sizeof y1);
        }
        for (; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            const D<W> y = body(x, ts[(i - p) / W]);
            std::memcpy(out + i, &y, sizeof y);
        }
    };
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        RangeSeen<W> seen;
        int64_t i = p;
        for (; i + 2 * W <= end; i += 2 * W) {
            D<W> x0, x1;
            std::memcpy(&x0, in + i, sizeof x0);
            std::memcpy(&x1, in + i + W, sizeof x1);
            ts[(i - p) / W] = First(x0);
            ts[(i - p) / W + 1] = First(x1);
            seen.add((U<W>)x0 & 0x7FFFFFFFFFFFFFFFull);
            seen.add((U<W>)x1 & 0x7FFFFFFFFFFFFFFFull);
        }
        for (; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            ts[(i - p) / W] = First(x);
            seen.add((U<W>)x & 0x7FFFFFFFFFFFFFFFull);
        }
        if (!seen.outside(kLo, kHi)) {
            lean(Lean, p, end);
            continue;
        }
        if constexpr (!std::is_same_v<decltype(Wide), std::nullptr_t>)  // (by the type, as rare_road_run's Pair)
            if (!seen.outside(kLo, kWideHi)) {
                lean(Wide, p, end);
                continue;
            }
        for (int64_t i = p; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            U<W> off;
            const D<W> y = Full(x, ts[(i - p) / W], &off);
            std::memcpy(out + i, &y, sizeof y);
            if (any<W>(off))
                for (int l = 0; l < W; ++l)
                    if (off[l]) out[i + l] = Library(in[i + l]);
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

// tanh for finite x, over expm1's tail with only the roads its arguments meet
// (`Expm1Roads::tanh_lean`): 2|x| (|x| >= 1, k >= 2) and -2|x| (|x| < 1, k from -3 to 0). The road
// of k = -1, -0.5 - 0.5 d rounded once, is the common one's ((1 - 2) - d) 2^-1 (halving is exact at
// these magnitudes), so the common roads cover k from -1 up; above 56 (|x| > 19.5) the road of k
// from 20 leaves t within a factor 1.5 of the library's 2^k (1 - d) - 1 > 2^55, whose tanh,
// 1 - 2 / (t + 2), is 1 either way (the quotient below 2^-54, half the unit of 1's predecessor);
// k below -1 takes its own road and k = 0 its own. Below 2^-55, where the library gives
// (1 + x) x = x, so does this road: t = -2|x| (its square below half its unit), t + 2 = 2 and the
// quotient |x| exactly; 0 and subnormals alike.
template <int W>
[[gnu::always_inline]] inline D<W> tanh_lean(D<W> x, const Expm1Parts<W>& parts) {
    using S = typename V<W>::S;
    const D<W> t = expm1_tail<W, Expm1Roads::tanh_lean>(parts);
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const S ax = (S)(ix ^ sign);
    const S ge1 = ax >= 0x3FF0000000000000ll;
    const D<W> q = (ge1 ? D<W>{} + 2.0 : (D<W>)((U<W>)t ^ 0x8000000000000000ull)) / (t + 2.0);
    D<W> z = ge1 ? 1.0 - q : q;
    z = ax >= 0x4036000000000000ll ? D<W>{} + 1.0 : z;  // 1 - 1e-300
    return (D<W>)((U<W>)z ^ sign);
}

// sinh for 2^-28 <= |x| < 22.
template <int W>
[[gnu::always_inline]] inline D<W> sinh_lean(D<W> x, const Expm1Parts<W>& parts) {
    using S = typename V<W>::S;
    const D<W> t = expm1_tail<W, Expm1Roads::nonnegative>(parts);
    const U<W> ix = (U<W>)x;
    const U<W> sign = ix & 0x8000000000000000ull;
    const S ax = (S)(ix ^ sign);
    const D<W> h = (D<W>)(sign | 0x3FE0000000000000ull);
    const S below = ax < 0x3FF0000000000000ll;
    const D<W> q = (below ? t * t : t) / (t + 1.0);
    return below ? h * ((t + t) - q) : h * (q + t);
}

template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void tanh_run(const double* in, double* out, int64_t n) {
    checked_staged_run<W, &tanh_first<W>, &tanh_lean<W>, &tanh_second<W>, 0, 0x7FF0000000000000ull, Library>(in,
                                                                                                       out, n);
}

// sinh for 2^-28 <= |x| < 512: from 22 on h exp(|x|) (exp's main road), for vectors that hold such
// a lane.
template <int W>
[[gnu::always_inline]] inline D<W> sinh_lean_wide(D<W> x, const Expm1Parts<W>& parts) {
    const U<W> ax = (U<W>)x & 0x7FFFFFFFFFFFFFFFull;
    const D<W> y = sinh_lean<W>(x, parts);
    const U<W> large = (U<W>)(ax >= 0x4036000000000000ull);
    if (!any<W>(large)) return y;
    U<W> unused;
    const D<W> e = exp_lanes<W, false>((D<W>)ax, &unused);
    return large ? e * (D<W>)(((U<W>)x & 0x8000000000000000ull) | 0x3FE0000000000000ull) : y;
}

template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void sinh_run(const double* in, double* out, int64_t n) {
    checked_staged_run<W, &sinh_first<W>, &sinh_lean<W>, &sinh_second<W>, 0x3E30000000000000ull,
                       0x4036000000000000ull, Library, &sinh_lean_wide<W>, 0x4080000000000000ull>(in, out, n);
}

// cosh for the lanes nearer 0 (|x| <= 0x3FD62E42 ffffffff by the leading 32 bits): 1 + t t / (2 (1
// + t)) over t = expm1(|x|), whose road for such |x| is always the one of k = 0 (expm1's test for
// it is the same one), t = r - (e r - hxs), without the other roads' last steps. |x| below 2^-55
// gives 1; |x| in [2^-55, 2^-54), where the library's expm1 returns x itself, takes the library's
// call.
template <int W>
[[gnu::always_inline]] inline D<W> cosh_near0_lanes(D<W> x, U<W>* off) {
    using S = typename V<W>::S;
    const U<W> bits = (U<W>)x & 0x7FFFFFFFFFFFFFFFull;
    const S ax = (S)bits;
    U<W> unused;
    const Expm1Parts<W> parts = expm1_head<W>((D<W>)bits, &unused);
    const D<W> t = parts.r - fmsub<W>(parts.e, parts.r, parts.hxs);
    const D<W> w = t + 1.0;
    const D<W> near0 = 1.0 + (t * t) / (w + w);
    *off = (U<W>)((ax >= 0x3C80000000000000ll) & (ax < 0x3C90000000000000ll));
    return ax < 0x3C80000000000000ll ? D<W>{} + 1.0 : near0;
}

// cosh: `cosh_lean` over each piece, and `cosh_lanes` again over a piece that holds any |x| from
// 512 on (NaN among them); the lanes nearer 0 packed into whole vectors for `cosh_near0_lanes`,
// and their results put back in place, once enough have gathered.
template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void cosh_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    constexpr int64_t kNearFirstShare = 16;
    const int64_t whole = n - n % W;
    // At most kPiece - 1 packed lanes before a piece and kPiece from it; each noted vector holds one
    // at least.
    alignas(64) double xs[2 * kPiece + W];
    int64_t at[2 * kPiece + W];
    unsigned lanes[2 * kPiece + W];
    int64_t count = 0, rows = 0, collected = 0;
    auto flush = [&]() __attribute__((always_inline)) {
        for (int64_t l = count; l < count + W; ++l) xs[l] = 0.0;
        for (int64_t j = 0; j < count; j += W) {
            D<W> x;
            std::memcpy(&x, xs + j, sizeof x);
            U<W> off;
            const D<W> y = cosh_near0_lanes<W>(x, &off);
            std::memcpy(xs + j, &y, sizeof y);
            if (any<W>(off))
                for (int64_t l = 0; l < W && j + l < count; ++l)
                    if (off[l]) xs[j + l] = Library(x[l]);
        }
        int64_t k = 0;
        for (int64_t r = 0; r < rows; ++r) {
            if constexpr (W == 8) {
                const __mmask8 m = __mmask8(lanes[r]);
                _mm512_mask_storeu_pd(out + at[r], m, _mm512_maskz_expandloadu_pd(m, xs + k));
                k += __builtin_popcount(m);
            } else {
                for (int l = 0; l < W; ++l)
                    if ((lanes[r] >> l) & 1) out[at[r] + l] = xs[k++];
            }
        }
        count = 0, rows = 0, collected = 0;
    };
    // The vectors that hold such lanes, and which lanes: noted without a branch (a vector holds
    // one too often, and too irregularly, for a branch to be predicted), their inputs packed after
    // each piece.
    auto note = [&](unsigned m, int64_t i) __attribute__((always_inline)) {
        at[rows] = i, lanes[rows] = m;
        rows += m != 0;
    };
    auto mask_of = [](U<W> rare) __attribute__((always_inline)) {
        if constexpr (W == 8) return unsigned(_mm512_test_epi64_mask((__m512i)rare, (__m512i)rare));
        else return unsigned(_mm256_movemask_pd((__m256d)rare));
    };
    auto collect = [&]() __attribute__((always_inline)) {
        for (; collected < rows; ++collected) {
            const int64_t i = at[collected];
            if constexpr (W == 8) {
                const __mmask8 m = __mmask8(lanes[collected]);
                _mm512_storeu_pd(xs + count, _mm512_maskz_compress_pd(m, _mm512_loadu_pd(in + i)));
                count += __builtin_popcount(m);
            } else {
                for (int l = 0; l < W; ++l) {
                    xs[count] = in[i + l];
                    count += int64_t((lanes[collected] >> l) & 1);
                }
            }
        }
    };
    // cosh for 0.5 ln 2 < |x| < 512 (exp's body on its main road, which holds those |x|); its lanes
    // nearer 0 as a mask.
    auto lean = [&](D<W> x, unsigned* m) __attribute__((always_inline)) {
        const U<W> ax = (U<W>)x & 0x7FFFFFFFFFFFFFFFull;
        // The library's test of the leading 32 bits, |x| <= 0x3FD62E42 ffffffff.
        if constexpr (W == 8) *m = _mm512_cmplt_epu64_mask((__m512i)ax, _mm512_set1_epi64(0x3FD62E4300000000ll));
        else *m = unsigned(_mm256_movemask_pd((__m256d)(ax < 0x3FD62E4300000000ull)));
        U<W> unused;
        const D<W> e = exp_lanes<W, false>((D<W>)ax, &unused);
        // From 22 on the library's 0.5 exp(|x|): the same bits, as 0.5 / e, below 2^-60 of the
        // double e 0.5, leaves the sum at e 0.5.
        return e * 0.5 + 0.5 / e;
    };
    // A piece after one whose lanes were nearer 0 in more than 15 of 16 takes
    // `cosh_near0_lanes` over every vector, and the lean body afterwards over the vectors that hold
    // lanes farther out, in place.
    bool near_first = false;
    int64_t far_at[kPiece / W];
    unsigned far_lanes[kPiece / W];
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        const int64_t rows0 = rows;
        // The lean body first; a piece with any |x| from 512 on (NaN among them) again in full.
        RangeSeen<W> seen;
        int64_t i = p;
        int64_t nears = 0;
        if (near_first) {
            int64_t fars = 0;
            for (; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                const U<W> ax = (U<W>)x & 0x7FFFFFFFFFFFFFFFull;
                unsigned m;
                if constexpr (W == 8) m = _mm512_cmplt_epu64_mask((__m512i)ax, _mm512_set1_epi64(0x3FD62E4300000000ll));
                else m = unsigned(_mm256_movemask_pd((__m256d)(ax < 0x3FD62E4300000000ull)));
                U<W> off;
                const D<W> y = cosh_near0_lanes<W>(x, &off);
                std::memcpy(out + i, &y, sizeof y);
                if (any<W>(off)) [[unlikely]]
                    for (int l = 0; l < W; ++l)
                        if (off[l]) out[i + l] = Library(in[i + l]);
                seen.add(ax);
                const unsigned f = m ^ ((1u << W) - 1);
                far_at[fars] = i, far_lanes[fars] = f;
                fars += f != 0;
                nears += __builtin_popcount(m);
            }
            if (!seen.outside(0, 0x4036000000000000ull)) {
                for (int64_t r = 0; r < fars; ++r) {
                    D<W> x;
                    std::memcpy(&x, in + far_at[r], sizeof x);
                    unsigned unused;
                    const D<W> y = lean(x, &unused);
                    if constexpr (W == 8) {
                        _mm512_mask_storeu_pd(out + far_at[r], __mmask8(far_lanes[r]), (__m512d)y);
                    } else {
                        const __m256i k = (__m256i)((U<W>{1, 2, 4, 8} & far_lanes[r]) != 0);
                        _mm256_maskstore_pd(out + far_at[r], k, (__m256d)y);
                    }
                }
            }
        }
        for (; i + 2 * W <= end; i += 2 * W) {
            D<W> x0, x1;
            std::memcpy(&x0, in + i, sizeof x0);
            std::memcpy(&x1, in + i + W, sizeof x1);
            unsigned m0, m1;
            const D<W> y0 = lean(x0, &m0);
            const D<W> y1 = lean(x1, &m1);
            std::memcpy(out + i, &y0, sizeof y0);
            std::memcpy(out + i + W, &y1, sizeof y1);
            note(m0, i);
            note(m1, i + W);
            seen.add((U<W>)x0 & 0x7FFFFFFFFFFFFFFFull);
            seen.add((U<W>)x1 & 0x7FFFFFFFFFFFFFFFull);
        }
        for (; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            unsigned m;
            const D<W> y = lean(x, &m);
            std::memcpy(out + i, &y, sizeof y);
            note(m, i);
            seen.add((U<W>)x & 0x7FFFFFFFFFFFFFFFull);
        }
        if (seen.outside(0, 0x4080000000000000ull)) {
            rows = rows0;
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> off, rare;
                const D<W> y = cosh_lanes<W>(x, &off, &rare);
                std::memcpy(out + i, &y, sizeof y);
                note(mask_of(rare), i);
                if (any<W>(off))
                    for (int l = 0; l < W; ++l)
                        if (off[l]) out[i + l] = Library(in[i + l]);
            }
        }
        // The lanes nearer 0 of a piece the lean body took are those its notes packed.
        const int64_t before = count;
        collect();
        if (!near_first) nears = count - before;
        if (count >= kPiece) flush();
        near_first = nears * kNearFirstShare > (end - p) * (kNearFirstShare - 1);
    }
    flush();
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

}  // namespace brontel::math::tl
