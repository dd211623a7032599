// ndarray.take and ndarray.put: gather and scatter by an index array whose values are read as
// integer positions (the integer part; NaN reads as 0). A negative position counts from the end
// once; a position still outside the array is an IndexError, checked before anything is written.
#include <cstring>
#include <string>

#include "core/record/axis.h"
#include "core/numerics/saturate.h"
#include "core/record/storage_vector.h"
#include "core/numerics/vector_level.h"
#include "indexing/access.h"
#include "indexing/flat.h"
#include "indexing/gather_plan.h"
#include "indexing/key.h"
#include "core/stop/stop.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::indexing {
namespace {

// The position of an index element along `len` elements, outside [0, len) when it names none.
inline int64_t position(double x, int64_t len) { return position_of(x, len); }

// The indices outside (lo, hi), counted at the vector level.
[[gnu::always_inline]] inline int64_t count_outside_body(const double* __restrict idx, int64_t K, double lo, double hi) {
    int64_t bad = 0;
    for (int64_t k = 0; k < K; ++k) bad += (idx[k] >= hi) | (idx[k] <= lo);
    return bad;
}

// Every index names one of `len` elements. For len below 2^53 the test is two ordered compares of
// the value itself (its integer part lies in [-len, len) exactly when -len-1 < x < len; NaN reads as
// 0, inside), so the loop vectorises; it runs over the whole list before anything is written.
bool all_inside(const double* idx, int64_t K, int64_t len) {
    if (len == 0) return K == 0;
    if (len >= (int64_t(1) << 53)) {
        for (int64_t k = 0; k < K; ++k)
            if (!inside(position(idx[k], len), len)) return false;
        return true;
    }
    return at_vector_level<&count_outside_body>(idx, K, -(double)len - 1.0, (double)len) == 0;
}

// The source offsets of indices that all name one of `len` elements `stride` apart. Below 2^53
// elements every index is a number in (-len - 1, len) or NaN, so the conversion is a plain
// truncation (NaN read as 0) without the saturating tests: a loop without branches, which the
// widest level converts eight at a time.
[[gnu::always_inline]] inline void offsets_body(const double* __restrict idx, int64_t K, int64_t len, int64_t stride,
                                                int64_t* __restrict out) {
    for (int64_t k = 0; k < K; ++k) {
        const double x = idx[k];
        out[k] = from_end((int64_t)(x == x ? x : 0.0), len) * stride;
    }
}

void source_offsets(const double* idx, int64_t K, int64_t len, int64_t stride, int64_t* out) {
    if (len >= (int64_t(1) << 53)) {
        for (int64_t k = 0; k < K; ++k) out[k] = position(idx[k], len) * stride;
        return;
    }
    at_vector_level<&offsets_body>(idx, K, len, stride, out);
}

// The row an index names among `len` rows, for indices checked to lie in (-len - 1, len) or be
// NaN (read as 0) with len below 2^53: a plain truncation, without the saturating tests or a branch.
inline int64_t checked_row(double x, int64_t len) { return from_end((int64_t)(x == x ? x : 0.0), len); }

// Rows of W elements (w when W is 0) of a row-major block of `len` rows, at the rows the indices
// name, into consecutive rows of `out`: each read asked for well ahead, so many are in flight.
constexpr int64_t kAhead = 16;
template <int64_t W>
void copy_rows(const double* src, const double* idx, int64_t K, int64_t len, int64_t w, double* out) {
    const int64_t n = W > 0 ? W : w;
    for (int64_t k = 0; k < K; ++k) {
        if (k + kAhead < K) __builtin_prefetch(src + checked_row(idx[k + kAhead], len) * n);
        std::memcpy(out + k * n, src + checked_row(idx[k], len) * n, (size_t)n * sizeof(double));
    }
}

using CopyRows = void (*)(const double* src, const double* idx, int64_t K, int64_t len, int64_t w, double* out);
constexpr CopyRows kCopyRows[9] = {copy_rows<0>, copy_rows<1>, copy_rows<2>, copy_rows<3>, copy_rows<4>,
                                   copy_rows<5>, copy_rows<6>, copy_rows<7>, copy_rows<8>};
// Rows up to this length take the inline copy; longer ones the gather plan's runs.
constexpr int64_t kShortRows = 16;
// Rows of at most this many elements (256 KiB) are read as columns with the offsets converted once.
constexpr int64_t kCachedRow = 32768;

// NumPy's words for the first index of the list that names no element.
ErrorValue out_of_bounds(const double* idx, int64_t K, int64_t len, size_t axis) {
    int64_t k = 0;
    while (k + 1 < K && inside(position(idx[k], len), len)) ++k;
    return index_error("index " + std::to_string(saturating_to_int64(idx[k])) + " is out of bounds for axis " +
                       std::to_string(axis) + " with size " + std::to_string(len));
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

// The take along one lane of m > 0 elements: true when every index names an element (the others
// read row 0 and the caller reports them).
bool lane_gather_portable(const double* s, int64_t m, const double* idx, int64_t K, double* out) {
    bool ok = true;
    gather_block_wise(idx, K, out, [s, m, &ok](double x) {
        const int64_t j = position(x, m);
        const bool in = inside(j, m);
        ok = ok && in;
        return s + (in ? j : 0);
    });
    return ok;
}

#if defined(BR_HAVE_X86_KERNELS)
// The same eight indices at a time, for 0 < m < 2^53. The conversion gives INT64_MIN for every
// value beyond the int64 range, outside the lane also after the count from the end, as their
// saturated ends are; NaN is masked to 0 as its saturated value is.
BR_TARGET_AVX512 bool lane_gather_avx512(const double* s, int64_t m, const double* idx, int64_t K,
                                         double* out) {
    if (m >= (int64_t(1) << 53)) return lane_gather_portable(s, m, idx, K, out);
    const __m512i len = _mm512_set1_epi64(m);
    const __m512i zero = _mm512_setzero_si512();
    __mmask8 bad = 0;
    for (int64_t k = 0; k < K; k += 8) {
        const __mmask8 valid = K - k >= 8 ? (__mmask8)0xFF : (__mmask8)((1u << (K - k)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(valid, idx + k);
        const __mmask8 number = _mm512_cmp_pd_mask(x, x, _CMP_ORD_Q);
        __m512i j = _mm512_maskz_cvttpd_epi64(number, x);
        j = _mm512_mask_add_epi64(j, _mm512_cmplt_epi64_mask(j, zero), j, len);
        const __mmask8 in = _mm512_cmplt_epu64_mask(j, len);
        bad = (__mmask8)(bad | (valid & (__mmask8)~in));
        j = _mm512_maskz_mov_epi64(in, j);
        const __m512d v = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), valid, j, s, 8);
        _mm512_mask_storeu_pd(out + k, valid, v);
    }
    return bad == 0;
}
#endif

// Columns of a row-major block: `outer` rows of m elements, from each the K elements at the
// offsets `at` (checked, in [0, m)), into consecutive rows of K. The rows are short enough to stay
// in cache, so the offsets are converted once and each row is a loop of nothing but the reads.
[[gnu::always_inline]] inline void pick_columns_body(const double* __restrict src, int64_t outer, int64_t m,
                                                     const int64_t* __restrict at, int64_t K,
                                                     double* __restrict out) {
    for (int64_t o = 0; o < outer; ++o) {
        const double* row = src + o * m;
        double* to = out + o * K;
        for (int64_t k = 0; k < K; ++k) to[k] = row[at[k]];
    }
}

#if defined(BR_HAVE_X86_KERNELS)
BR_TARGET_AVX512 void pick_columns_avx512(const double* src, int64_t outer, int64_t m, const int64_t* at,
                                          int64_t K, double* out) {
    const int64_t K8 = K & ~int64_t(7);
    for (int64_t o = 0; o < outer; ++o) {
        const double* row = src + o * m;
        double* to = out + o * K;
        int64_t k = 0;
        for (; k < K8; k += 8)
            _mm512_storeu_pd(to + k, _mm512_mask_i64gather_pd(_mm512_setzero_pd(), (__mmask8)0xFF,
                                                              _mm512_loadu_si512(at + k), row, 8));
        for (; k < K; ++k) to[k] = row[at[k]];
    }
}
#endif

void pick_columns_plain(const double* src, int64_t outer, int64_t m, const int64_t* at, int64_t K, double* out) {
    pick_columns_body(src, outer, m, at, K, out);
}
using PickColumns = void (*)(const double* src, int64_t outer, int64_t m, const int64_t* at, int64_t K, double* out);
constexpr PerLevel<PickColumns> kPickColumns =
    BR_PER_LEVEL(pick_columns_plain, pick_columns_plain, pick_columns_avx512);

using LaneGather = bool (*)(const double* s, int64_t m, const double* idx, int64_t K, double* out);
constexpr PerLevel<LaneGather> kLaneGather = BR_PER_LEVEL(lane_gather_portable, lane_gather_portable, lane_gather_avx512);

// Fewer indices than one in this many elements of a source in another order read it in place;
// more read its row-major copy.
constexpr int64_t kFewIndices = 8;

// The flattened array is one lane.
Result<NdArray> flat_take(const NdArray& a, const double* idx, int64_t K) {
    const int64_t N = a.size();
    BR_ASSIGN(Array out, Array::empty({&K, 1}));
    if (K == 0) return NdArray(std::move(out));
    if (N == 0) return out_of_bounds(idx, K, N, 0);
    const Array& x = a.data;
    if (!x.is_row_major() && K < N / kFewIndices) {
        if (!all_inside(idx, K, N)) return out_of_bounds(idx, K, N, 0);
        const double* base = x.base();
        gather_block_wise(idx, K, out.base(), [&](double v) {
            return base + offset_of((uint64_t)position(v, N), x.shape(), x.strides());
        });
        return NdArray(std::move(out));
    }
    Flat src;
    BR_TRY(src.read(a.data));
    // In pieces, between which a signal may stop the call.
    constexpr int64_t kPiece = int64_t(1) << 20;
    pool::StopScope scope;
    const auto gather = kLaneGather.pick();
    for (int64_t k0 = 0; k0 < K; k0 += kPiece) {
        if (k0 > 0 && pool::stop_requested()) return ErrorValue::stopped();
        if (!gather(src.p, N, idx + k0, std::min(kPiece, K - k0), out.base() + k0)) return out_of_bounds(idx, K, N, 0);
    }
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
        // Nothing to read; an index that names no position of the axis is still refused, and
        // every index names none of an empty axis.
        for (int64_t k = 0; k < K; ++k)
            if (!inside(position(idx[k], g.len), g.len)) return out_of_bounds(idx, K, g.len, *ax);
        BR_ASSIGN(Array empty, Array::empty(shape));
        return NdArray(std::move(empty));
    }
    // Elements to produce and none to read.
    if (g.len == 0) return index_error("cannot take from an empty axis");
    const int64_t m = g.len;
    BR_ASSIGN(Array out, Array::empty(shape));
    if (g.outer == 1 && g.inner == 1) {  // one lane: each index read once, no list of rows
        Flat src;
        BR_TRY(src.read(a.data));
        if (!kLaneGather.pick()(src.p, m, idx, K, out.base())) return out_of_bounds(idx, K, m, *ax);
        return NdArray(std::move(out));
    }
    // The planned gather of the source in place, whatever its layout: the axes before, the
    // positions (as source offsets), the axes after.
    const Array& x = a.data;
    const int64_t stride = x.strides()[*ax];
    if (!all_inside(idx, K, m)) return out_of_bounds(idx, K, m, *ax);
    if (x.is_row_major() && g.inner == 1 && m < (int64_t(1) << 53) && m <= kCachedRow) {
        StorageVector<int64_t> at((size_t)K);
        source_offsets(idx, K, m, 1, at.data());
        kPickColumns.pick()(x.base(), g.outer, m, at.data(), K, out.base());
        return NdArray(std::move(out));
    }
    if (x.is_row_major() && g.inner <= kShortRows && m < (int64_t(1) << 53)) {
        // Short rows of a row-major source: each index a run of `inner` elements, one lane block
        // after another.
        const CopyRows copy = kCopyRows[g.inner <= 8 ? g.inner : 0];
        const int64_t block = m * g.inner, rows = K * g.inner;
        for (int64_t o = 0; o < g.outer; ++o) copy(x.base() + o * block, idx, K, m, g.inner, out.base() + o * rows);
        return NdArray(std::move(out));
    }
    StorageVector<int64_t> offsets((size_t)K);
    source_offsets(idx, K, m, stride, offsets.data());
    SmallVec<GatherAxis, 8> axes;
    for (size_t k = 0; k < x.ndim(); ++k)
        axes.push_back(k == *ax ? GatherAxis{K, stride, offsets.data()} : GatherAxis{x.shape()[k], x.strides()[k], nullptr});
    BR_TRY(GatherPlan(axes.span(), 0).run(x.base(), out.base()));
    return NdArray(std::move(out));
}

// values[k mod V] to the k-th flat row-major position of `a`; every position lies in [0, N) (the
// caller checked). Any other layout is written through its strides.
void scatter_cycling(Array& a, int64_t N, const double* idx, int64_t K, const double* values, int64_t V) {
    if (V == 0) return;
    double* const dst = a.base();
    const bool row_major = a.is_row_major();
    int64_t v = 0;
    for (int64_t k = 0; k < K; ++k) {
        const int64_t p = position(idx[k], N);
        dst[row_major ? p : offset_of((uint64_t)p, a.shape(), a.strides())] = values[v];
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
    const int64_t N = a.size(), K = indices.size(), V = values.size();
    if (!all_inside(idx.p, K, N)) return out_of_bounds(idx.p, K, N, 0);
    Flat im;
    if (values.imag) BR_TRY(im.read(*values.imag));
    if (values.imag && !a.imag) {
        BR_ASSIGN(Array zeros, Array::empty(a.shape(), true));
        a.imag.emplace(std::move(zeros));
    }
    scatter_cycling(a.data, N, idx.p, K, re.p, V);
    if (values.imag) scatter_cycling(*a.imag, N, idx.p, K, im.p, V);
    return {};
}

}  // namespace brontel::indexing
