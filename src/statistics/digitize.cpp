// digitize: for each value, the number of bin edges at or below it in the sorted edges.
#include <algorithm>

#include "core/record/alloc.h"
#include "core/numerics/vector_level.h"
#include "sorting/float_order.h"
#include "statistics/axis_plan.h"
#include "statistics/statistics.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::stats {
namespace {

// The bin position of x among m ascending edges: a fixed sequence of halvings with no early exit,
// so every road that applies it gives the same value. A comparison with NaN on either side is
// false, so a NaN value stays at 0.
double bin_position(double x, const double* b, uint64_t m) {
    if (m == 0) return 0.0;
    uint64_t base = 0, size = m;
    while (size > 1) {
        const uint64_t half = size / 2;
        const uint64_t mid = base + half;
        base = b[mid] <= x ? mid : base;
        size -= half;
    }
    return (double)(base + (b[base] <= x ? 1 : 0));
}

// Positions of values[lo .. hi) into out[lo .. hi).
void digitize_bridge(const double* values, int64_t lo, int64_t hi, const double* bins, uint64_t m, double* out) {
    for (int64_t i = lo; i < hi; ++i) out[i] = bin_position(values[i], bins, m);
}

// Positions of all n values on the worker pool; each chunk writes its own range of `out`, so the
// result is that of the calling thread's loop. The interpreter lock stays held by the caller.
Status digitize_install(const double* values, int64_t n, const double* bins, uint64_t m, double* out) {
    return pool::parallel_for(n, 2048,
                              [&](int64_t lo, int64_t hi) { digitize_bridge(values, lo, hi, bins, m, out); });
}

// Whether m edges are ascending without NaN: then sorting them, stably, would move none. A NaN
// fails the test beside any neighbour; a single edge is left alone by the sort whatever it is.
[[gnu::always_inline]] inline bool ascending_without_nan_body(const double* b, int64_t m) {
    // Whole pieces without an early exit inside, so the comparisons run in vector lanes.
    constexpr int64_t kPiece = 4096;
    for (int64_t lo = 0; lo + 1 < m; lo += kPiece) {
        const int64_t hi = std::min(m - 1, lo + kPiece);
        int64_t out_of_order = 0;
        for (int64_t i = lo; i < hi; ++i) out_of_order += !(b[i] <= b[i + 1]);
        if (out_of_order) return false;
    }
    return true;
}
bool ascending_without_nan(const double* b, int64_t m) {
    return at_vector_level<&ascending_without_nan_body>(b, m);
}

}  // namespace

Result<NdArray> digitize(const NdArray& x, const NdArray& bins) {
    const int64_t n = x.data.size();
    const int64_t m = bins.data.size();
    BR_ASSIGN(RowMajorValues xv, row_major_values(x.data));
    // The edges are read in place when they are row-major and ascending without NaN; otherwise
    // they are sorted on the calling thread, into a copy of their own.
    const double* sorted = bins.data.base();
    Storage edges;
    const bool row_major = bins.data.is_row_major();
    if (!row_major || !ascending_without_nan(sorted, m)) {
        edges = Storage::allocate((size_t)m);
        if (!edges.ptr()) return scratch_allocation_error((uint64_t)m);
        bins.data.copy_to_row_major(edges.ptr());
        // Row-major edges were checked above; a copy of other edges is checked once here.
        if (row_major || !ascending_without_nan(edges.ptr(), m)) sort_floats_ascending(edges.ptr(), (size_t)m);
        sorted = edges.ptr();
    }
    BR_ASSIGN(Array out, Array::empty(Shape{n}));
    if (pool::use_pool(pool::Cost::expensive, n)) BR_TRY(digitize_install(xv.ptr, n, sorted, (uint64_t)m, out.base()));
    else digitize_bridge(xv.ptr, 0, n, sorted, (uint64_t)m, out.base());
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
