// ndarray.take and ndarray.put: gather and scatter by an index array whose values are read as
// integer positions. No index value is an error: the flat take reads 0.0 beyond the array, the
// take along an axis clips into it, put skips positions outside the array.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/axis.h"
#include "core/saturate.h"
#include "core/vector_level.h"
#include "indexing/access.h"
#include "indexing/flat.h"

namespace brontel::indexing {
namespace {

// Negative positions count from the end once; a value still negative stays negative.
inline int64_t from_end(int64_t j, int64_t len) { return j < 0 ? j + len : j; }

// The flat take's position, free of branches: saturating_to_uint64(x) as far as any position
// below 2^63 can tell (values below 1 and NaN give 0, values at or beyond 2^63 give 2^63).
// cvttsd2si gives INT64_MIN, 2^63 unsigned, for NaN and every value out of the int64 range.
inline uint64_t flat_position(double x) {
#if !defined(__x86_64__)
    const uint64_t p = saturating_to_uint64(x);
    return p < (uint64_t(1) << 63) ? p : uint64_t(1) << 63;
#else
    const int64_t t = _mm_cvttsd_si64(_mm_set_sd(x));
    const int64_t keep = -(int64_t)(x >= 1.0);
    return (uint64_t)(t & keep);
#endif
}

// Random reads go in two passes over blocks of indices: the addresses first (conversions and
// checks, no cache misses), then a loop of nothing but the reads. A short loop body keeps many
// iterations, and so many reads from memory, in flight at once.
constexpr int64_t kGatherBlock = 512;

template <class Address>
void gather_block_wise(const double* idx, int64_t K, double* out, Address&& address) {
    const double* at[kGatherBlock];
    for (int64_t k0 = 0; k0 < K; k0 += kGatherBlock) {
        const int64_t n = K - k0 < kGatherBlock ? K - k0 : kGatherBlock;
        for (int64_t k = 0; k < n; ++k) {
            at[k] = address(idx[k0 + k]);
            __builtin_prefetch(at[k]);
        }
        for (int64_t k = 0; k < n; ++k) out[k0 + k] = *at[k];
    }
}

// The flat take: an index below 1 (NaN too) reads element 0 (when there is one), an index from 1
// below N the element at its integer part, any other index 0.0.
void flat_gather_portable(const double* s, uint64_t N, const double* idx, int64_t K, double* out) {
    static const double zero = 0.0;
    gather_block_wise(idx, K, out, [s, N](double x) {
        const uint64_t p = flat_position(x);
        return p < N ? s + p : &zero;
    });
}

#if defined(BR_HAVE_X86_KERNELS)
// The same eight indices at a time, for N < 2^53 elements (every larger N goes the portable
// way): the conversion and the reads are vector instructions, many reads in flight.
BR_TARGET_AVX512 void flat_gather_avx512(const double* s, uint64_t N, const double* idx, int64_t K,
                                         double* out) {
    if (N >= (uint64_t(1) << 53)) return flat_gather_portable(s, N, idx, K, out);
    const __m512d one = _mm512_set1_pd(1.0), n = _mm512_set1_pd((double)N);
    const __m512d zero = _mm512_setzero_pd();
    const __mmask8 any = N > 0 ? (__mmask8)0xFF : (__mmask8)0;
    for (int64_t k = 0; k < K; k += 8) {
        const __mmask8 valid = K - k >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (K - k)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(valid, idx + k);
        const __mmask8 from_one = _mm512_cmp_pd_mask(x, one, _CMP_GE_OQ);
        const __mmask8 inside = _mm512_mask_cmp_pd_mask(from_one, x, n, _CMP_LT_OQ);
        const __m512i at = _mm512_maskz_cvttpd_epi64(inside, x);
        const __mmask8 read = (__mmask8)(valid & any & (inside | (__mmask8)~from_one));
        const __m512d v = _mm512_mask_i64gather_pd(zero, read, at, s, 8);
        _mm512_mask_storeu_pd(out + k, valid, v);
    }
}
#endif

// The take along one lane: from_end(saturating_to_int64(x), m), clipped into [0, m) (m > 0).
[[gnu::always_inline]] inline int64_t clipped_row(double x, int64_t m) {
    const int64_t j = from_end(saturating_to_int64(x), m);
    return (j >= 0 && j < m) ? j : m - 1;
}

void lane_gather_portable(const double* s, int64_t m, const double* idx, int64_t K, double* out) {
    gather_block_wise(idx, K, out, [s, m](double x) { return s + clipped_row(x, m); });
}

#if defined(BR_HAVE_X86_KERNELS)
// The same eight indices at a time, for 0 < m < 2^53. The conversion gives INT64_MIN for NaN and
// for every value beyond the int64 range: NaN reads row 0 as its saturated 0 would, the others
// (like their saturated ends) are still outside the lane after the count from the end and read
// row m - 1.
BR_TARGET_AVX512 void lane_gather_avx512(const double* s, int64_t m, const double* idx, int64_t K,
                                         double* out) {
    if (m >= (int64_t(1) << 53)) return lane_gather_portable(s, m, idx, K, out);
    const __m512i len = _mm512_set1_epi64(m), last = _mm512_set1_epi64(m - 1);
    const __m512i zero = _mm512_setzero_si512();
    for (int64_t k = 0; k < K; k += 8) {
        const __mmask8 valid = K - k >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (K - k)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(valid, idx + k);
        const __mmask8 number = _mm512_cmp_pd_mask(x, x, _CMP_ORD_Q);
        __m512i j = _mm512_maskz_cvttpd_epi64(number, x);
        j = _mm512_mask_add_epi64(j, _mm512_cmplt_epi64_mask(j, zero), j, len);
        j = _mm512_mask_mov_epi64(j, _mm512_cmpge_epu64_mask(j, len), last);
        const __m512d v = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), valid, j, s, 8);
        _mm512_mask_storeu_pd(out + k, valid, v);
    }
}
#endif

using LaneGather = void (*)(const double* s, int64_t m, const double* idx, int64_t K, double* out);
using FlatGather = void (*)(const double* s, uint64_t N, const double* idx, int64_t K, double* out);
#if defined(BR_HAVE_X86_KERNELS)
constexpr PerLevel<LaneGather> kLaneGather{lane_gather_portable, lane_gather_portable, lane_gather_avx512};
constexpr PerLevel<FlatGather> kFlatGather{flat_gather_portable, flat_gather_portable, flat_gather_avx512};
#else
constexpr PerLevel<LaneGather> kLaneGather{lane_gather_portable, lane_gather_portable, lane_gather_portable};
constexpr PerLevel<FlatGather> kFlatGather{flat_gather_portable, flat_gather_portable, flat_gather_portable};
#endif

Result<NdArray> flat_take(const NdArray& a, const double* idx, int64_t K) {
    Flat src;
    BR_TRY(src.read(a.data));
    BR_ASSIGN(Array out, Array::empty({&K, 1}));
    kFlatGather.pick()(src.p, (uint64_t)a.size(), idx, K, out.base());
    return NdArray(std::move(out));
}

Result<NdArray> axis_take(const NdArray& a, const double* idx, int64_t K, int64_t axis) {
    const std::optional<size_t> ax = normalize_axis(axis, a.ndim());
    if (!ax) return value_error("Axis out of bounds");
    const LaneGeometry g = lane_geometry(a.shape(), *ax);
    Shape shape = a.shape();
    shape[*ax] = K;
    const auto n = checked_size(shape);
    if (!n) return allocation_error(shape);
    if (*n == 0) {
        BR_ASSIGN(Array empty, Array::empty(shape));
        return NdArray(std::move(empty));
    }
    // Elements to produce and none to clip to.
    if (g.len == 0) return index_error("cannot take from an empty axis");
    Flat src;
    BR_TRY(src.read(a.data));
    BR_ASSIGN(Array out, Array::empty(shape));
    const int64_t m = g.len, inner = g.inner;
    const double* s = src.p;
    double* o = out.base();
    if (g.outer == 1 && inner == 1) {  // one lane: each index read once, no list of rows
        kLaneGather.pick()(s, m, idx, K, o);
        return NdArray(std::move(out));
    }
    std::vector<int64_t> rows((size_t)K);
    for (int64_t k = 0; k < K; ++k) rows[(size_t)k] = clipped_row(idx[k], m);
    for (int64_t outer = 0; outer < g.outer; ++outer) {
        const double* block = s + outer * m * inner;
        if (inner == 1) {
            for (int64_t k = 0; k < K; ++k) o[k] = block[rows[(size_t)k]];
            o += K;
        } else {
            for (int64_t k = 0; k < K; ++k, o += inner)
                std::memcpy(o, block + rows[(size_t)k] * inner, (size_t)inner * sizeof(double));
        }
    }
    return NdArray(std::move(out));
}

// The part written by put: one row-major block, refused otherwise before any element changes.
Status check_put_target(const Array& a) {
    if (!a.is_row_major()) return value_error("put requires contiguous array");
    return {};
}

// values[k mod V] to the k-th position for each k whose position lies in [0, N).
void scatter_cycling(double* dst, int64_t N, const double* idx, int64_t K, const double* values, int64_t V) {
    if (V == 0) return;
    int64_t v = 0;
    for (int64_t k = 0; k < K; ++k) {
        const int64_t p = from_end(saturating_to_int64(idx[k]), N);
        if (p >= 0 && p < N) dst[p] = values[v];
        if (++v == V) v = 0;
    }
}

}  // namespace

Result<NdArray> take(const NdArray& a, const NdArray& indices, std::optional<int64_t> axis) {
    Flat idx;
    BR_TRY(idx.read(indices.data));
    const int64_t K = indices.size();
    if (!axis) return flat_take(a, idx.p, K);
    return axis_take(a, idx.p, K, *axis);
}

Status put(NdArray& a, const NdArray& indices, const NdArray& values) {
    Flat idx, re;
    BR_TRY(idx.read(indices.data));
    BR_TRY(re.read(values.data));
    BR_TRY(check_put_target(a.data));
    // An existing imaginary part that would be refused is refused before the real parts change.
    if (values.imag && a.imag) BR_TRY(check_put_target(*a.imag));
    Flat im;
    if (values.imag) BR_TRY(im.read(*values.imag));
    if (values.imag && !a.imag) {
        BR_ASSIGN(Array zeros, Array::empty(a.shape(), true));
        a.imag.emplace(std::move(zeros));
    }
    const int64_t N = a.size(), K = indices.size(), V = values.size();
    scatter_cycling(a.data.base(), N, idx.p, K, re.p, V);
    if (values.imag) scatter_cycling(a.imag->base(), N, idx.p, K, im.p, V);
    return {};
}

}  // namespace brontel::indexing
