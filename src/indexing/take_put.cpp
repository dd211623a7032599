// ndarray.take and ndarray.put: gather and scatter by an index array whose values are read as
// integer positions. No index value is an error: the flat take reads 0.0 beyond the array, the
// take along an axis clips into it, put skips positions outside the array.
#include <cstring>

#include "core/axis.h"
#include "core/saturate.h"
#include "indexing/access.h"
#include "indexing/flat.h"

namespace brontel::indexing {
namespace {

// Negative positions count from the end once; a value still negative stays negative.
inline int64_t from_end(int64_t j, int64_t len) { return j < 0 ? j + len : j; }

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

Result<NdArray> flat_take(const NdArray& a, const double* idx, int64_t K) {
    Flat src;
    BR_TRY(src.read(a.data));
    BR_ASSIGN(Array out, Array::empty({&K, 1}));
    const uint64_t N = (uint64_t)a.size();
    const double* s = src.p;
    static const double zero = 0.0;
    gather_block_wise(idx, K, out.base(), [s, N](double x) {
        const uint64_t p = saturating_to_uint64(x);
        return p < N ? s + p : &zero;
    });
    return NdArray(std::move(out));
}

Result<NdArray> axis_take(const NdArray& a, const double* idx, int64_t K, int64_t axis) {
    const std::optional<size_t> ax = normalize_axis(axis, a.ndim());
    if (!ax) return value_error("Axis out of bounds");
    const LaneGeometry g = lane_geometry(a.shape(), *ax);
    Shape shape = a.shape();
    shape[*ax] = K;
    const auto n = checked_size(shape);
    if (!n) return memory_error();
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
    auto clipped = [m](double x) {
        const int64_t j = from_end(saturating_to_int64(x), m);
        return (j >= 0 && j < m) ? j : m - 1;
    };
    const double* s = src.p;
    double* o = out.base();
    if (g.outer == 1 && inner == 1) {  // one lane: each index read once, no list of rows
        gather_block_wise(idx, K, o, [s, &clipped](double x) { return s + clipped(x); });
        return NdArray(std::move(out));
    }
    std::vector<int64_t> rows((size_t)K);
    for (int64_t k = 0; k < K; ++k) rows[(size_t)k] = clipped(idx[k]);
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
