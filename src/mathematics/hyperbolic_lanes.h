// tanh and sinh over a piece with the fewest steps per vector (included after
// transcendental_lanes.h, in the files of one level's kernels). Their bodies there handle every
// input; these leave out what the common inputs never need: a whole piece's |x| found inside
// the range where no lane takes the library's call or a short road (tiny x, inf and NaN; for sinh
// also |x| >= 22, its road over exp) runs the lean second step, any other piece the full one.
// Each step here still follows the library's own operations: expm1's tail takes only the roads of
// k these arguments meet, and the ones it merges give the same bits (below).
#pragma once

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

// As `staged_run`, but the second step per piece is `Lean` where every lane's |x| lies in [lo,
// hi) (it needs no lane of the library), `Full` (with its lanes off the road) elsewhere.
template <int W, auto First, auto Lean, auto Full, uint64_t kLo, uint64_t kHi, double (*Library)(double)>
[[gnu::always_inline]] inline void checked_staged_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    const int64_t whole = n - n % W;
    decltype(First(D<W>{})) ts[kPiece / W];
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
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                const D<W> y = Lean(x, ts[(i - p) / W]);
                std::memcpy(out + i, &y, sizeof y);
            }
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

// expm1's result for tanh's arguments, 2|x| (|x| >= 1, k >= 2) and -2|x| (|x| < 1, k from -3 to
// 0), in fewer steps than `expm1_tail`: the road of k = -1, -0.5 - 0.5 d rounded once, is the
// common one's ((1 - 2) - d) 2^-1 (halving is exact at these magnitudes), so the common roads
// cover k from -1 up; above 56 (|x| > 19.5) the road of k from 20 leaves t within a factor
// 1.5 of the library's 2^k (1 - d) - 1 > 2^55, whose tanh, 1 - 2 / (t + 2), is 1 either way
// (the quotient below 2^-54, half the unit of 1's predecessor); k below -1 takes its own road and
// k = 0 its own.
template <int W>
[[gnu::always_inline]] inline D<W> tanh_expm1_tail(const Expm1Parts<W>& parts) {
    using S = typename V<W>::S;
    const D<W> one = D<W>{} + 1.0;
    const D<W> e = parts.e, r = parts.r, c = parts.c, hxs = parts.hxs;
    const S k = parts.k;
    const D<W> e2 = fmsub<W>(e - c, r, c) - hxs;
    const D<W> d = e2 - r;
    const U<W> kshift = (U<W>)k << 52;
    // In unsigned lanes: k is any 64-bit number in the lanes whose result is not used.
    const D<W> s = (D<W>)((1023 - (U<W>)k) << 52);
    const D<W> vmid = (one - s) - d;
    const D<W> vbig = (r - (e2 + s)) + one;
    D<W> y = (D<W>)((U<W>)(k > 19 ? vbig : vmid) + kshift);
    const D<W> vwide = (D<W>)((U<W>)(one - d) + kshift) - one;
    y = k < -1 ? vwide : y;
    return k == 0 ? r - fmsub<W>(e, r, hxs) : y;
}

// tanh for finite x. Below 2^-55, where the library gives (1 + x) x = x, so does this road: t =
// -2|x| (its square below half its unit), t + 2 = 2 and the quotient |x| exactly; 0 and
// subnormals alike.
template <int W>
[[gnu::always_inline]] inline D<W> tanh_lean(D<W> x, const Expm1Parts<W>& parts) {
    using S = typename V<W>::S;
    const D<W> t = tanh_expm1_tail<W>(parts);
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

template <int W, double (*Library)(double)>
[[gnu::always_inline]] inline void sinh_run(const double* in, double* out, int64_t n) {
    checked_staged_run<W, &sinh_first<W>, &sinh_lean<W>, &sinh_second<W>, 0x3E30000000000000ull,
                       0x4036000000000000ull, Library>(in, out, n);
}

}  // namespace brontel::math::tl
