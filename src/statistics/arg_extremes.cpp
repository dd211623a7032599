// argmax, argmin (flat index of the whole array) and argmax_axis, argmin_axis.
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <type_traits>

#include "core/vector_level.h"
#include "statistics/folds.h"
#include "statistics/plan.h"
#include "statistics/rules.h"
#include "statistics/statistics.h"

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// The last element equal to m among p[0 .. n), n when there is none.
[[gnu::always_inline]] inline int64_t last_equal_body(const double* p, int64_t n, double m) {
    using vec::v4d;
    const v4d mv = {m, m, m, m};
    int64_t i = n;
    for (; i >= 8; i -= 8) {
        const auto e = (vec::load(p + i - 8) == mv) | (vec::load(p + i - 4) == mv);
        if (e[0] | e[1] | e[2] | e[3]) break;
    }
    while (i-- > 0)
        if (p[i] == m) return i;
    return n;
}

// The largest number of q[0 .. len) (-inf when there is none) and whether a NaN is among them.
[[gnu::always_inline]] inline double block_max_body(const double* q, int64_t len, bool* nan) {
    using vec::v4d;
    typedef long long v4l __attribute__((vector_size(32)));
    constexpr v4d start = {MaxFold::identity, MaxFold::identity, MaxFold::identity, MaxFold::identity};
    v4d a0 = start, a1 = start, a2 = start, a3 = start;
    v4l u = {0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const v4d x0 = vec::load(q + i), x1 = vec::load(q + i + 4);
        const v4d x2 = vec::load(q + i + 8), x3 = vec::load(q + i + 12);
        a0 = MaxFold::apply(a0, x0);
        a1 = MaxFold::apply(a1, x1);
        a2 = MaxFold::apply(a2, x2);
        a3 = MaxFold::apply(a3, x3);
        // Counted, not or-ed: an or of comparison masks becomes a slow select chain.
        u = u + (v4l)(((x0 != x0) | (x1 != x1)) | ((x2 != x2) | (x3 != x3)));
    }
    a0 = MaxFold::apply(MaxFold::apply(a0, a1), MaxFold::apply(a2, a3));
    double m = MaxFold::apply(MaxFold::apply(a0[0], a0[1]), MaxFold::apply(a0[2], a0[3]));
    bool any = (u[0] | u[1] | u[2] | u[3]) != 0;
    for (; i < len; ++i) {
        m = MaxFold::apply(m, q[i]);
        any |= q[i] != q[i];
    }
    *nan = any;
    return m;
}

#if defined(BR_HAVE_X86_KERNELS)
#define BR_HAVE_AVX512_BLOCK_MAX 1
// The same with eight lanes and mask registers.
BR_TARGET_AVX512 double block_max_avx512(const double* q, int64_t len, bool* nan) {
    const __m512d start = _mm512_set1_pd(MaxFold::identity);
    __m512d a0 = start, a1 = start, a2 = start, a3 = start;
    __mmask8 u = 0;
    int64_t i = 0;
    for (; i + 32 <= len; i += 32) {
        const __m512d x0 = _mm512_loadu_pd(q + i), x1 = _mm512_loadu_pd(q + i + 8);
        const __m512d x2 = _mm512_loadu_pd(q + i + 16), x3 = _mm512_loadu_pd(q + i + 24);
        a0 = MaxFold::apply(a0, x0);
        a1 = MaxFold::apply(a1, x1);
        a2 = MaxFold::apply(a2, x2);
        a3 = MaxFold::apply(a3, x3);
        u |= _mm512_cmp_pd_mask(x0, x1, _CMP_UNORD_Q) | _mm512_cmp_pd_mask(x2, x3, _CMP_UNORD_Q);
    }
    a0 = MaxFold::apply(MaxFold::apply(a0, a1), MaxFold::apply(a2, a3));
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, a0);
    double m = MaxFold::identity;
    for (double x : lanes) m = MaxFold::apply(m, x);
    bool any = u != 0;
    for (; i < len; ++i) {
        m = MaxFold::apply(m, q[i]);
        any |= q[i] != q[i];
    }
    *nan = any;
    return m;
}
#endif

using BlockMax = double (*)(const double*, int64_t, bool*);

BlockMax pick_block_max() {
#ifdef BR_HAVE_AVX512_BLOCK_MAX
    switch (vector_level()) {
        case VectorLevel::avx512: return block_max_avx512;
        case VectorLevel::avx2: return at_level_avx2<&block_max_body, const double*, int64_t, bool*>;
        default: break;
    }
#endif
    return at_level_baseline<&block_max_body, const double*, int64_t, bool*>;
}

// The argmax candidate (c, at) carried over p[0 .. n): for each element x in turn, (x, index)
// replaces it unless c > x. A NaN element is taken and the next element replaces it, so only the
// elements after the last NaN matter; of these the last one equal to their largest is taken
// (or the candidate stays, when it is greater). `at` is an index into p, or stays as it is when
// the candidate is kept. The scan goes by blocks: the largest number of each and whether it
// holds a NaN, then one search for the last equal element in the block that decided.
void last_max_run(const double* p, int64_t n, double& c, int64_t& at) {
    static const BlockMax summary = pick_block_max();
    constexpr int64_t kBlock = 512;
    double cur = c;
    int64_t decided = -1;  // the block whose largest is cur, when it is not yet located
    for (int64_t b = 0; b < n; b += kBlock) {
        const double* q = p + b;
        const int64_t len = n - b < kBlock ? n - b : kBlock;
        bool nan = false;
        const double m = summary(q, len, &nan);
        if (nan) {
            // Nothing before the block's last NaN counts any more.
            int64_t last = len - 1;
            while (q[last] == q[last]) --last;
            cur = q[last];
            at = b + last;
            decided = -1;
            for (int64_t k = last + 1; k < len; ++k)
                if (!(cur > q[k])) {
                    cur = q[k];
                    at = b + k;
                }
        } else if (!(cur > m)) {
            cur = m;
            decided = b;
        }
    }
    if (decided >= 0) {
        const int64_t len = n - decided < kBlock ? n - decided : kBlock;
        at = decided + at_vector_level<&last_equal_body>(p + decided, len, cur);
        cur = p[at];
    }
    c = cur;
}

// One scan in logical row-major order from element 0. argmax replaces its candidate unless the
// candidate is greater (so the last of equal maxima wins, and a NaN is taken and then replaced
// by the next element); argmin only when the candidate is greater (the first of equal minima
// wins, NaN is never taken unless it is element 0). Runs of consecutive elements are scanned as
// vectors; short or strided lines one element at a time.
template <bool Max>
Result<uint64_t> flat_index(const Array& d) {
    if (d.size() == 0) return value_error("Empty array");
    // argmax starts from a NaN candidate, which element 0 replaces; argmin from element 0.
    double c = Max ? std::numeric_limits<double>::quiet_NaN() : *d.base();
    uint64_t best = 0, i = 0;
    constexpr int64_t kShort = 32;
    auto run = [&](const double* p, int64_t n) {
        if (Max) {
            int64_t at = -1;
            last_max_run(p, n, c, at);
            if (at >= 0) best = i + (uint64_t)at;
        } else if (c == c) {
            const int64_t at = first_extreme_index<MinFold>(p, n);
            if (c > p[at]) {
                c = p[at];
                best = i + (uint64_t)at;
            }
        }
        i += (uint64_t)n;
    };
    auto visit = [&](double x) {
        if (Max ? !(c > x) : c > x) {
            c = x;
            best = i;
        }
        ++i;
    };
    if (d.is_row_major()) {
        run(d.base(), d.size());
        return best;
    }
    for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t n, int64_t s) {
        if (s == 1 && n >= kShort) {
            run(p, n);
        } else {
            for (int64_t k = 0; k < n; ++k) visit(p[k * s]);
        }
    });
    return best;
}

// FirstArgExtreme, with contiguous lanes taken whole: the strict scan from -inf settles on the
// first element equal to the lane's largest, so that index is found from the largest value.
template <bool Max>
struct FirstArgRule : FirstArgExtreme<Max> {
    double lane(const double* p, int64_t len, int64_t stride, int64_t slot) const {
        if (stride != 1) {
            auto s = this->start(slot);
            for (int64_t j = 0; j < len; ++j) this->step(s, p[j * stride], j);
            return this->finish(s, slot);
        }
        return (double)first_extreme_index<std::conditional_t<Max, MaxFold, MinFold>>(p, len);
    }
};

template <bool Max>
Result<NdArray> arg_along(const NdArray& x, std::optional<int32_t> axis) {
    const Array& d = x.data;
    if (!axis) {
        BR_ASSIGN(uint64_t i, flat_index<Max>(d));
        BR_ASSIGN(Array out, Array::scalar((double)i));
        return NdArray(std::move(out));
    }
    // A negative axis is refused: it does not count from the end here.
    if (d.ndim() == 0 || (uint64_t)(uint32_t)*axis >= d.ndim() || *axis < 0) return value_error("axis out of bounds");
    const size_t a = (size_t)*axis;
    Shape shape = reduced_shape(d.shape(), a, false);
    if (shape.empty()) shape.push_back(1);
    BR_ASSIGN(Array out, Array::filled(shape, 0.0));
    const LaneGeometry g = lane_geometry(d.shape(), a);
    if (out.size() == 0 || g.len == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    BR_TRY(run_lanes(FirstArgRule<Max>{}, Lanes{v.ptr, g.outer, g.len, g.inner}, out.base(), Where::Caller));
    return NdArray(std::move(out));
}

}  // namespace

Result<uint64_t> array_argmax(const NdArray& x) { return flat_index<true>(x.data); }
Result<uint64_t> array_argmin(const NdArray& x) { return flat_index<false>(x.data); }

Result<NdArray> argmax_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<true>(a, axis); }
Result<NdArray> argmin_axis(const NdArray& a, std::optional<int32_t> axis) { return arg_along<false>(a, axis); }

}  // namespace brontel::stats
