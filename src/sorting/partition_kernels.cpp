// Partitioning steps of partition and argpartition, element by element and with AVX-512. Each
// vector loop gives the bits its plain loop gives: only how far it looks at once differs.
#include "sorting/partition_kernels.h"

#include <algorithm>
#include <utility>

#include "core/stop/stop.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
// GCC 12 reads the intrinsics' deliberately undefined start values as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace brontel::sorting {
namespace {

// Bit t of ge(q, p) tells whether q[t] >= p (t = 0 .. 63), of le_down(q, p) whether q[-t] <= p;
// IEEE comparisons, false for NaN.
struct ScalarMasks {
    [[gnu::always_inline]] static uint64_t ge(const double* q, double p) {
        uint64_t m = 0;
        for (int t = 0; t < 64; ++t) m |= (uint64_t)(q[t] >= p) << t;
        return m;
    }
    [[gnu::always_inline]] static uint64_t le_down(const double* q, double p) {
        uint64_t m = 0;
        for (int t = 0; t < 64; ++t) m |= (uint64_t)(q[-t] <= p) << t;
        return m;
    }
};

#if defined(BR_HAVE_X86_KERNELS)
struct Avx512Masks {
    BR_TARGET_AVX512 static uint64_t ge(const double* q, double p) {
        const __m512d pv = _mm512_set1_pd(p);
        uint64_t m = 0;
        for (int t = 0; t < 8; ++t)
            m |= (uint64_t)_mm512_cmp_pd_mask(_mm512_loadu_pd(q + 8 * t), pv, _CMP_GE_OQ) << (8 * t);
        return m;
    }
    BR_TARGET_AVX512 static uint64_t le_down(const double* q, double p) {
        const __m512d pv = _mm512_set1_pd(p);
        const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
        uint64_t m = 0;
        for (int t = 0; t < 8; ++t) {
            const __m512d x = _mm512_permutexvar_pd(reverse, _mm512_loadu_pd(q - 8 * t - 7));
            m |= (uint64_t)_mm512_cmp_pd_mask(x, pv, _CMP_LE_OQ) << (8 * t);
        }
        return m;
    }
};
#endif

// The t-th exchange of a Hoare step always pairs the t-th element >= p from the left with the
// t-th element <= p from the right, as long as the two scans have not met: so while the stretches
// they have looked at are apart, blocks of 64 are examined at once (a bit mask of each) and their
// pairs exchanged in order. Where the stretches would meet, the scans go on one element at a time
// from the last exchange, exactly as they would have.
//
// With Fill, w[lo + 2 .. hi - 1] is not yet filled: each stretch is copied from src just before
// it is first looked at, except position `kept` (already in w), and what the blocks leave at the
// end before the scans go on one element at a time.
constexpr int64_t kRoundsPerQuestion = 4096;

template <class M, bool Fill>
[[gnu::always_inline]] inline int64_t hoare_split(double* w, int64_t lo, int64_t hi, double p, const double* src,
                                                  int64_t kept) {
    constexpr int64_t kB = 64;
    auto fill = [&](int64_t from, int64_t to) {
        if constexpr (Fill) {
            if (kept >= from && kept < to) {
                std::copy(src + from, src + kept, w + from);
                std::copy(src + kept + 1, src + to, w + kept + 1);
            } else if (from < to) {
                std::copy(src + from, src + to, w + from);
            }
        }
    };
    int64_t i = lo + 1, j = hi;
    int64_t L = lo + 2, R = hi - 1;  // next position to examine from the left and from the right
    uint64_t ml = 0, mr = 0;         // elements found and not yet exchanged, and their blocks
    int64_t l0 = 0, r0 = 0;          // bit t of ml is position l0 + t, bit t of mr is r0 - t
    // A long step asks whether to stop every few thousand rounds (a round looks at a block or
    // exchanges some pairs): a stopped step returns lo + 1 with w in no particular order.
    int64_t rounds = 0;
    for (;;) {
        if (++rounds == kRoundsPerQuestion) {
            rounds = 0;
            if (pool::stop_requested()) return lo + 1;
        }
        if (ml == 0) {
            if (L + kB - 1 > R) break;
            fill(L, L + kB);
            ml = M::ge(w + L, p);
            l0 = L;
            L += kB;
            if (ml == 0) continue;
        }
        if (mr == 0) {
            if (R - kB + 1 < L) break;
            r0 = R;
            fill(R - kB + 1, R + 1);
            mr = M::le_down(w + r0, p);
            R -= kB;
            if (mr == 0) continue;
        }
        double* const wl = w + l0;
        double* const wr = w + r0;
        uint64_t ta, tb;
        do {
            ta = (uint64_t)__builtin_ctzll(ml);
            tb = (uint64_t)__builtin_ctzll(mr);
            std::swap(wl[ta], *(wr - tb));
            ml &= ml - 1;
            mr &= mr - 1;
        } while (ml != 0 && mr != 0);
        i = l0 + (int64_t)ta;
        j = r0 - (int64_t)tb;
    }
    fill(L, R + 1);
    int64_t z;
    for (;;) {
        do ++i;
        while (i < hi && !(w[i] >= p));
        for (z = j - 1; z > lo + 1 && !(w[z] <= p); --z) {
        }
        if (i >= z) return z;
        std::swap(w[i], w[z]);
        j = z;
    }
}

// The Lomuto exchanges of pairs t = from .. to - 1, one at a time.
[[gnu::always_inline]] inline int64_t lomuto_plain(double* v, double* ix, int64_t s, int64_t from, int64_t to,
                                                   double p, double& least) {
    for (int64_t t = from; t < to; ++t) {
        const double x = v[t];
        if (p > x) {
            if (x < least) least = x;
            v[t] = v[s];
            v[s] = x;
            std::swap(ix[s], ix[t]);
            ++s;
        }
    }
    return s;
}

int64_t split_generic(double* w, int64_t lo, int64_t hi, double p) {
    return hoare_split<ScalarMasks, false>(w, lo, hi, p, nullptr, 0);
}

int64_t split_filling_generic(double* w, int64_t hi, double p, const double* src, int64_t kept) {
    return hoare_split<ScalarMasks, true>(w, 0, hi, p, src, kept);
}

bool grouped_generic(const double* w, int64_t len, double v) {
    int64_t j = 0;
    while (j < len && w[j] < v) ++j;
    while (j < len && w[j] == v) ++j;
    while (j < len && !(w[j] < v) && !(w[j] == v)) ++j;
    return j == len;
}

void regroup_generic(const double* src, double* dst, int64_t len, double v) {
    int64_t below = 0, equal = 0;
    for (int64_t j = 0; j < len; ++j) {
        below += src[j] < v;
        equal += src[j] == v;
    }
    int64_t lo = 0, mid = below, hi = below + equal;
    for (int64_t j = 0; j < len; ++j) {
        const double x = src[j];
        if (x < v) dst[lo++] = x;
        else if (x == v) dst[mid++] = x;
        else dst[hi++] = x;
    }
}

int64_t lomuto_generic(double* v, double* ix, int64_t lo, int64_t hi, double p, double* least) {
    return lomuto_plain(v, ix, lo, lo, hi, p, *least);
}

#if defined(BR_HAVE_X86_KERNELS)
BR_TARGET_AVX512 int64_t split_avx512(double* w, int64_t lo, int64_t hi, double p) {
    return hoare_split<Avx512Masks, false>(w, lo, hi, p, nullptr, 0);
}

BR_TARGET_AVX512 int64_t split_filling_avx512(double* w, int64_t hi, double p, const double* src, int64_t kept) {
    return hoare_split<Avx512Masks, true>(w, 0, hi, p, src, kept);
}

// The first position from j on whose element fails the comparison Cmp with v (len if none).
template <int Cmp>
[[gnu::always_inline]] BR_TARGET_AVX512 inline int64_t run_end_avx512(const double* w, int64_t j, int64_t len,
                                                                      double v) {
    const __m512d vv = _mm512_set1_pd(v);
    for (; j < len; j += 8) {
        const __mmask8 valid = len - j >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (len - j)) - 1);
        const __mmask8 hit = _mm512_mask_cmp_pd_mask(valid, _mm512_maskz_loadu_pd(valid, w + j), vv, Cmp);
        if (hit != valid) return j + __builtin_ctz(~(unsigned)hit);
    }
    return len;
}

// A run below v, a run equal to it, then only values neither below nor equal (x <= v false).
BR_TARGET_AVX512 bool grouped_avx512(const double* w, int64_t len, double v) {
    int64_t j = run_end_avx512<_CMP_LT_OQ>(w, 0, len, v);
    j = run_end_avx512<_CMP_EQ_OQ>(w, j, len, v);
    return run_end_avx512<_CMP_NLE_UQ>(w, j, len, v) == len;
}

// Eight elements at a time: each group's elements packed in order and stored under a mask, so no
// store reaches past the group's own next places.
BR_TARGET_AVX512 void regroup_avx512(const double* src, double* dst, int64_t len, double v) {
    const __m512d vv = _mm512_set1_pd(v);
    int64_t below = 0, equal = 0;
    int64_t j = 0;
    for (; j + 8 <= len; j += 8) {
        const __m512d x = _mm512_loadu_pd(src + j);
        below += __builtin_popcount(_mm512_cmp_pd_mask(x, vv, _CMP_LT_OQ));
        equal += __builtin_popcount(_mm512_cmp_pd_mask(x, vv, _CMP_EQ_OQ));
    }
    for (; j < len; ++j) {
        below += src[j] < v;
        equal += src[j] == v;
    }
    int64_t lo = 0, mid = below, hi = below + equal;
    for (j = 0; j < len; j += 8) {
        const __mmask8 valid = len - j >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (len - j)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(valid, src + j);
        const __mmask8 lt = _mm512_mask_cmp_pd_mask(valid, x, vv, _CMP_LT_OQ);
        const __mmask8 eq = _mm512_mask_cmp_pd_mask(valid, x, vv, _CMP_EQ_OQ);
        const __mmask8 gt = (__mmask8)(valid & ~(lt | eq));
        const int nl = __builtin_popcount(lt), ne = __builtin_popcount(eq), ng = __builtin_popcount(gt);
        _mm512_mask_storeu_pd(dst + lo, (__mmask8)((1u << nl) - 1), _mm512_maskz_compress_pd(lt, x));
        _mm512_mask_storeu_pd(dst + mid, (__mmask8)((1u << ne) - 1), _mm512_maskz_compress_pd(eq, x));
        _mm512_mask_storeu_pd(dst + hi, (__mmask8)((1u << ng) - 1), _mm512_maskz_compress_pd(gt, x));
        lo += nl;
        mid += ne;
        hi += ng;
    }
}

// Element i of row g: where the pair now at window place i came from after eight exchanges
// through a window of g pairs, (i + 8) mod g (rows 1 .. 7 used).
alignas(64) constexpr int64_t kWindowTurn[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 0, 0, 0, 0}, {3, 4, 0, 1, 2, 0, 0, 0}, {2, 3, 4, 5, 0, 1, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 0},
};

// The pairs between s and t are those not below p met since the first one, in the order the
// exchanges have left them: a window that every pair below p turns by one (its first pair goes
// to that pair's place) and every other pair lengthens. With a window of eight or more, a block
// of eight pairs at t takes the block's pairs below p, packed in order, to s .. s + c - 1, and
// the window's first c pairs, in order, to their places; a block all below p behind a shorter
// window moves down by g places and the window, turned by 8 mod g, goes behind it.
BR_TARGET_AVX512 int64_t lomuto_avx512(double* v, double* ix, int64_t lo, int64_t hi, double p, double* least) {
    const __m512d pv = _mm512_set1_pd(p);
    __m512d low = _mm512_set1_pd(*least);
    double low_plain = *least;
    int64_t s = lo, t = lo;
    for (; t + 8 <= hi; t += 8) {
        const __m512d x = _mm512_loadu_pd(v + t);
        const __mmask8 m = _mm512_cmp_pd_mask(x, pv, _CMP_LT_OQ);
        if (m == 0) continue;
        const int64_t g = t - s;
        if (g == 0 && m == 0xFF) {  // each pair exchanged with itself
            low = _mm512_min_pd(low, x);
            s += 8;
            continue;
        }
        if (g >= 8) {
            const __m512d xi = _mm512_loadu_pd(ix + t);
            const __m512d q = _mm512_loadu_pd(v + s);
            const __m512d qi = _mm512_loadu_pd(ix + s);
            const int c = __builtin_popcount(m);
            const __mmask8 head = (__mmask8)((1u << c) - 1);
            _mm512_mask_storeu_pd(v + s, head, _mm512_maskz_compress_pd(m, x));
            _mm512_mask_storeu_pd(ix + s, head, _mm512_maskz_compress_pd(m, xi));
            _mm512_storeu_pd(v + t, _mm512_mask_expand_pd(x, m, q));
            _mm512_storeu_pd(ix + t, _mm512_mask_expand_pd(xi, m, qi));
            low = _mm512_mask_min_pd(low, m, low, x);
            s += c;
        } else if (m == 0xFF) {
            // A run of such blocks keeps the window in registers and stores it once, behind the
            // last: read back at once from a masked store, it would wait for that store.
            const __mmask8 wm = (__mmask8)((1u << g) - 1);
            const __m512i turn = _mm512_load_si512(kWindowTurn[g]);
            __m512d q = _mm512_maskz_loadu_pd(wm, v + s);
            __m512d qi = _mm512_maskz_loadu_pd(wm, ix + s);
            __m512d y = x;
            for (;;) {
                _mm512_storeu_pd(v + s, y);
                _mm512_storeu_pd(ix + s, _mm512_loadu_pd(ix + t));
                q = _mm512_permutexvar_pd(turn, q);
                qi = _mm512_permutexvar_pd(turn, qi);
                low = _mm512_min_pd(low, y);
                s += 8;
                if (t + 16 > hi) break;
                y = _mm512_loadu_pd(v + t + 8);
                if (_mm512_cmp_pd_mask(y, pv, _CMP_LT_OQ) != 0xFF) break;
                t += 8;
            }
            _mm512_mask_storeu_pd(v + s, wm, q);
            _mm512_mask_storeu_pd(ix + s, wm, qi);
        } else {
            s = lomuto_plain(v, ix, s, t, t + 8, p, low_plain);
        }
    }
    s = lomuto_plain(v, ix, s, t, hi, p, low_plain);
    *least = std::min(low_plain, _mm512_reduce_min_pd(low));
    return s;
}
#endif

constexpr PartitionKernels kGeneric{split_generic, split_filling_generic, grouped_generic, regroup_generic,
                                    lomuto_generic};
constexpr PerLevel<PartitionKernels> kPartitionKernels = BR_PER_LEVEL(
        kGeneric, kGeneric,
        (PartitionKernels{split_avx512, split_filling_avx512, grouped_avx512, regroup_avx512, lomuto_avx512}));

}  // namespace

const PerLevel<PartitionKernels>& partition_kernel_levels() { return kPartitionKernels; }

}  // namespace brontel::sorting
