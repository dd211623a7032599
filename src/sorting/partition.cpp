// partition and argpartition: each lane rearranged around its kth positions, on the calling
// thread. The two selections are their own algorithms (partition: median of three with bounded
// scans, then a regrouping around the selected value; argpartition: Lomuto steps with the middle
// pivot); with NaN or several kth positions their arrangements differ, and both are kept exactly.
#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#include <immintrin.h>
#define BR_SELECT_AVX512 1
#endif

#include "sorting/float_order.h"
#include "sorting/lanes.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"

namespace brontel::sorting {
namespace {

// Bit t of ge(q, p) tells whether q[t] >= p, of le(q, p) whether q[t] <= p (t = 0 .. 63); IEEE
// comparisons, false for NaN.
struct ScalarMasks {
    [[gnu::always_inline]] static uint64_t ge(const double* q, double p) {
        uint64_t m = 0;
        for (int t = 0; t < 64; ++t) m |= (uint64_t)(q[t] >= p) << t;
        return m;
    }
    // Downward from q: bit t tells whether q[-t] <= p.
    [[gnu::always_inline]] static uint64_t le_down(const double* q, double p) {
        uint64_t m = 0;
        for (int t = 0; t < 64; ++t) m |= (uint64_t)(q[-t] <= p) << t;
        return m;
    }
};

#ifdef BR_SELECT_AVX512
struct Avx512Masks {
    template <int Cmp>
    [[gnu::always_inline, gnu::target("avx512f")]] static inline uint64_t mask(const double* q, double p) {
        const __m512d pv = _mm512_set1_pd(p);
        uint64_t m = 0;
        for (int t = 0; t < 8; ++t) m |= (uint64_t)_mm512_cmp_pd_mask(_mm512_loadu_pd(q + 8 * t), pv, Cmp) << (8 * t);
        return m;
    }
    [[gnu::target("avx512f")]] static uint64_t ge(const double* q, double p) {
        return mask<_CMP_GE_OQ>(q, p);
    }
    [[gnu::target("avx512f")]] static uint64_t le_down(const double* q, double p) {
        const __m512d pv = _mm512_set1_pd(p);
        const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
        uint64_t m = 0;
        for (int t = 0; t < 8; ++t) {
            const __m512d x = _mm512_maskz_permutexvar_pd(0xFF, reverse, _mm512_loadu_pd(q - 8 * t - 7));
            m |= (uint64_t)_mm512_cmp_pd_mask(x, pv, _CMP_LE_OQ) << (8 * t);
        }
        return m;
    }
};
#endif

// The split of one partitioning step of w[lo .. hi] around p = w[lo + 1] (not NaN): an upward
// scan from lo + 2 for an element >= p and a downward scan from hi - 1 for one <= p, exchanged
// while the first lies below the second. The t-th exchange always pairs the t-th element >= p
// from the left with the t-th element <= p from the right, as long as the two scans have not met:
// so while the stretches they have looked at are apart, blocks of 64 are examined at once
// (a bit mask of each) and their pairs exchanged in order. Where the stretches would meet, the
// scans go on one element at a time from the last exchange, exactly as they would have.
//
// With Fill, w[lo + 2 .. hi - 1] is not yet filled: each stretch is copied from src just before
// it is first looked at, except position `kept` (already in w), and what the blocks leave at the
// end before the scans go on one element at a time.
template <class M, bool Fill = false>
[[gnu::always_inline]] inline int64_t hoare_split(double* w, int64_t lo, int64_t hi, double p,
                                                  const double* src = nullptr, int64_t kept = 0) {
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
    for (;;) {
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

// Orders w[lo], w[mid], w[hi] and moves the middle one to lo + 1, the pivot of a step.
[[gnu::always_inline]] inline double pivot_of_three(double* w, int64_t lo, int64_t mid, int64_t hi) {
    if (w[lo] > w[mid]) std::swap(w[lo], w[mid]);
    if (w[lo] > w[hi]) std::swap(w[lo], w[hi]);
    if (w[mid] > w[hi]) std::swap(w[mid], w[hi]);
    std::swap(w[mid], w[lo + 1]);
    return w[lo + 1];
}

// Rearranges w[0 .. len) (len >= 1) and returns the value selected for position k. Every
// comparison is IEEE: false when an operand is NaN.
// With src, w is filled from src[0 .. len) on the way: the first partitioning step copies each
// stretch as it comes to it, so the lane is read once for both.
template <class M>
[[gnu::always_inline]] inline double select_kth_value(double* w, int64_t len, int64_t k, const double* src = nullptr) {
    if (src && len < 6) {
        std::copy(src, src + len, w);
        src = nullptr;
    }
    if (len == 1) return w[0];
    int64_t lo = 0, hi = len - 1;
    // Median of three can be led into an extreme pivot at every step (lanes built for it take
    // minutes at a million values); once the scans have covered 64 times the lane, far beyond
    // what an ordinary lane needs (organ pipes and saw teeth included), the range left is
    // finished by a selection of bounded cost under the NaN-last order.
    int64_t budget = len > (INT64_MAX - 1024) / 64 ? INT64_MAX : 64 * len + 1024;
    if (src) {
        // The first step, as below, on a lane of six or more: lo = 0, so lo + 1 < mid < hi.
        const int64_t mid = hi / 2;
        w[0] = src[0];
        w[1] = src[1];
        w[mid] = src[mid];
        w[hi] = src[hi];
        const double p = pivot_of_three(w, lo, mid, hi);
        int64_t z = lo + 1;
        if (p == p) {
            z = hoare_split<M, true>(w, lo, hi, p, src, mid);
        } else {
            std::copy(src + 2, src + mid, w + 2);
            std::copy(src + mid + 1, src + hi, w + mid + 1);
        }
        if (k <= z) hi = z;
        else lo = z + 1;
        if (lo == hi) return w[lo];
    }
    for (;;) {
        if (budget < 0) {
            std::nth_element(w + lo, w + k, w + hi + 1, nan_last_less);
            return w[k];
        }
        if (hi - lo < 5) {
            for (int64_t m = lo + 1; m <= hi; ++m) {
                const double x = w[m];
                int64_t g = m;
                for (; g > lo && w[g - 1] > x; --g) w[g] = w[g - 1];
                w[g] = x;
            }
            return w[k];
        }
        const int64_t mid = lo + (hi - lo) / 2;
        const double p = pivot_of_three(w, lo, mid, hi);
        // A NaN pivot stops neither scan: they would run the range through and swap nothing, so
        // the split is lo + 1 at once (a lane of NaN would otherwise cost a scan per two places).
        int64_t z = lo + 1;
        if (p == p) {
            z = hoare_split<M>(w, lo, hi, p);
            budget -= hi - lo;
        }
        // The split point z lies in lo + 1 .. hi - 1, so the range shrinks.
        if (k <= z) hi = z;
        else lo = z + 1;
        if (lo == hi) return w[lo];
    }
}

// src[0 .. len) regrouped stably into dst: the values below v, those equal to it, then the rest
// (greater values and NaN).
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

// Whether w[0 .. len) is grouped around v already (its stable regrouping is itself): the values
// below v first, then those equal to it, then the rest. A selection without NaN and without
// repeats of the selected value leaves every lane so.
bool grouped_generic(const double* w, int64_t len, double v) {
    int64_t j = 0;
    while (j < len && w[j] < v) ++j;
    while (j < len && w[j] == v) ++j;
    while (j < len && !(w[j] < v) && !(w[j] == v)) ++j;
    return j == len;
}

double select_generic(double* w, int64_t len, int64_t k, const double* src) {
    return select_kth_value<ScalarMasks>(w, len, k, src);
}

#ifdef BR_SELECT_AVX512
[[gnu::target("avx512f,bmi,bmi2")]] double select_avx512(double* w, int64_t len, int64_t k, const double* src) {
    return select_kth_value<Avx512Masks>(w, len, k, src);
}

// The first position from j on whose element fails the comparison Cmp with v (len if none).
template <int Cmp>
[[gnu::target("avx512f")]] int64_t run_end_avx512(const double* w, int64_t j, int64_t len, double v) {
    const __m512d vv = _mm512_set1_pd(v);
    for (; j < len; j += 8) {
        const __mmask8 valid = len - j >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (len - j)) - 1);
        const __mmask8 hit = _mm512_mask_cmp_pd_mask(valid, _mm512_maskz_loadu_pd(valid, w + j), vv, Cmp);
        if (hit != valid) return j + __builtin_ctz(~(unsigned)hit);
    }
    return len;
}

// The same test in one pass: a run of values below v, a run of values equal to it, then only
// values neither below nor equal (x <= v false: greater, or NaN).
[[gnu::target("avx512f")]] bool grouped_avx512(const double* w, int64_t len, double v) {
    int64_t j = run_end_avx512<_CMP_LT_OQ>(w, 0, len, v);
    j = run_end_avx512<_CMP_EQ_OQ>(w, j, len, v);
    return run_end_avx512<_CMP_NLE_UQ>(w, j, len, v) == len;
}

// The same regrouping eight elements at a time: each group's elements packed in order and
// stored under a mask, so no store reaches past the group's own next places.
[[gnu::target("avx512f")]] void regroup_avx512(const double* src, double* dst, int64_t len, double v) {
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
#endif

struct Kernels {
    double (*select)(double*, int64_t, int64_t, const double*);
    bool (*grouped)(const double*, int64_t, double);
    void (*regroup)(const double*, double*, int64_t, double);
};

Kernels pick_kernels() {
#ifdef BR_SELECT_AVX512
    if (__builtin_cpu_supports("avx512f")) return {select_avx512, grouped_avx512, regroup_avx512};
#endif
    return {select_generic, grouped_generic, regroup_generic};
}

// The kth visits of one lane held in a, or to be read into a from src (contiguous) when src is
// given. Each visit selects in the buffer holding the lane and regroups it into the other one,
// unless it is grouped already; `spare` gets room for a lane the first time a regrouping needs it.
// Returns the buffer that holds the finished lane.
Result<double*> partition_lane(const double* src, double* a, Scratch<double>& spare, int64_t len,
                               const std::vector<int64_t>& kth) {
    static const Kernels K = pick_kernels();
    if (src && kth.empty()) std::copy(src, src + len, a);
    double* b = spare.get();
    for (int64_t k : kth) {
        const double v = K.select(a, len, k, src);
        src = nullptr;
        if (K.grouped(a, len, v)) continue;
        if (!b) {
            BR_ASSIGN(spare, Scratch<double>::make((size_t)len));
            b = spare.get();
        }
        K.regroup(a, b, len, v);
        std::swap(a, b);
    }
    return a;
}

struct Pair {
    double value;
    uint64_t index;
};

// Lomuto steps with the middle element as pivot until position k holds its pair (len >= 2).
// A step whose pivot has no smaller value in the range moves nothing but the pivot; `floor`, a
// lower bound of the range's numbers (+inf when it has none), tells such a step in advance, so
// it costs O(1) instead of a scan: runs of equal values (or NaN) would otherwise make the
// selection quadratic. The arrangement is exactly that of the plain steps.
void select_kth_pair(Pair* P, int64_t len, int64_t k) {
    int64_t lo = 0, hi = len - 1;
    double floor = INFINITY;
    for (int64_t t = 0; t < len; ++t)
        if (P[t].value < floor) floor = P[t].value;
    // The steps are kept as they are, arrangement and all, while they do the work of an ordinary
    // selection. Some orders of values (an organ pipe: rising, then falling) make every middle
    // pivot an extreme one and the steps quadratic; once the scans have covered 16 times the lane
    // and more, far beyond what an ordinary lane needs, the range left is finished by a selection
    // of bounded cost under the NaN-last order.
    int64_t budget = len > (INT64_MAX - 1024) / 16 ? INT64_MAX : 16 * len + 1024;
    for (;;) {
        if (budget < 0) {
            std::nth_element(P + lo, P + k, P + hi + 1,
                             [](const Pair& a, const Pair& b) { return nan_last_less(a.value, b.value); });
            return;
        }
        const int64_t mid = lo + (hi - lo) / 2;
        std::swap(P[mid], P[hi]);
        const double p = P[hi].value;
        int64_t s = lo;
        double below = INFINITY;  // the least of the values moved before the pivot
        if (p > floor) {
            budget -= hi - lo;
            for (int64_t t = lo; t < hi; ++t)
                if (p > P[t].value) {
                    if (P[t].value < below) below = P[t].value;
                    std::swap(P[s++], P[t]);
                }
        }
        std::swap(P[s], P[hi]);
        // The range kept holds values below p (s > k), or values not below p and NaN (s < k).
        if (s > k) floor = below;
        else if (p > floor) floor = p;
        if (s == k) return;
        if (s < k) lo = s + 1;
        else hi = s - 1;
        if (lo >= hi) return;
    }
}

// The kth list normalised against a lane length: negative values counted from the end, every
// value checked in the order given, then sorted without repeats.
Result<std::vector<int64_t>> normalise_kth(std::vector<int64_t> kth, int64_t len) {
    for (int64_t& k : kth) {
        if (k < 0) k += len;
        if (k < 0 || k >= len) return value_error("kth out of bounds");
    }
    std::sort(kth.begin(), kth.end());
    kth.erase(std::unique(kth.begin(), kth.end()), kth.end());
    return kth;
}

template <bool Positions>
Result<NdArray> partition_along_axis(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    const Array& d = a.data;
    if (d.ndim() == 0) {
        BR_ASSIGN(Array copy, d.clone());
        return NdArray(std::move(copy));
    }
    const auto x = normalize_axis(axis.value_or(-1), d.ndim());
    if (!x) return value_error("Axis out of bounds");
    const AxisLanes L(d, *x);
    BR_ASSIGN(kth, normalise_kth(std::move(kth), L.len));
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    if (d.size() == 0) return NdArray(std::move(out));

    const int64_t len = L.len, block = L.block();
    if constexpr (!Positions) {
        if (L.inner == 1) {
            // Each finished lane is a run of the result: the lane is read from the array into its
            // run (by the first selection, when its elements are contiguous) and worked on there,
            // with one scratch lane for the regroupings.
            Scratch<double> spare;
            const int64_t step = L.step();
            for (int64_t m = 0; m < L.outer; ++m) {
                double* run = out.base() + m * len;
                const double* s = L.start(m);
                if (step != 1)
                    for (int64_t j = 0; j < len; ++j) run[j] = s[j * step];
                BR_ASSIGN(const double* done, partition_lane(step == 1 ? s : nullptr, run, spare, len, kth));
                if (done != run) std::copy(done, done + len, run);
            }
            return NdArray(std::move(out));
        }
    }
    // The gathered lanes of a block, then one lane's spare room (values or pairs).
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(block * len + (Positions ? 2 * len : 0))));
    double* lanes = buf.get();
    double* spare = lanes + block * len;
    Scratch<double> spare_lane;
    for (int64_t i = 0, n = L.blocks(); i < n; ++i) {
        const auto [m, count] = L.block_lanes(i);
        L.gather(m, count, lanes);
        for (int64_t b = 0; b < count; ++b) {
            double* w = lanes + b * len;
            if constexpr (Positions) {
                auto* P = reinterpret_cast<Pair*>(spare);
                for (int64_t j = 0; j < len; ++j) P[j] = {w[j], (uint64_t)j};
                if (len >= 2)
                    for (int64_t k : kth) select_kth_pair(P, len, k);
                for (int64_t j = 0; j < len; ++j) w[j] = (double)P[j].index;
            } else {
                BR_ASSIGN(const double* done, partition_lane(nullptr, w, spare_lane, len, kth));
                if (done != w) std::copy(done, done + len, w);
            }
        }
        L.scatter(m, count, out.base(), [&](int64_t b, int64_t j) { return lanes[b * len + j]; });
    }
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> partition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    return partition_along_axis<false>(a, std::move(kth), axis);
}

Result<NdArray> argpartition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    return partition_along_axis<true>(a, std::move(kth), axis);
}

}  // namespace brontel::sorting
