// cov and corrcoef_rs: the sample covariance matrix of the rows (or columns) of an array.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/record/move.h"
#include "core/numerics/vector_level.h"
#include "threadpool/stop.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/statistics.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <emmintrin.h>
#endif

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// Columns q0 .. q0 + W - 1 of rows r0 .. r0 + R - 1 of the product: each element is the dot
// product of the deviations of its row's and its column's variables, one term at a time in
// increasing j from +0.0. The deviations are held transposed (observation-major), so that
// neighbouring q are neighbouring in memory and the R * W independent sums advance together.
// Where a product or a sum meets two NaN of different bits, the one that comes out is the one
// these loops (as compiled, with the blocks and order of writes of cover_rows) let through;
// deviations holding such NaN go this way, others take dot_tile below.
template <int R, int W>
[[gnu::always_inline]] inline void dot_block_body(const double* __restrict dev_t, int64_t p, int64_t n, int64_t r0,
                                                  int64_t q0, double* __restrict acc) {
    double s[R][W];
    for (int k = 0; k < R; ++k)
        for (int w = 0; w < W; ++w) s[k][w] = 0.0;
    for (int64_t j = 0; j < n; ++j) {
        const double* row = dev_t + j * p;
        for (int k = 0; k < R; ++k) {
            const double dr = row[r0 + k];
            for (int w = 0; w < W; ++w) s[k][w] = s[k][w] + dr * row[q0 + w];
        }
    }
    for (int k = 0; k < R; ++k)
        for (int w = 0; w < W; ++w) acc[k * W + w] = s[k][w];
}
// One copy for every vector level: the compiler may swap the operands of a sum or a product in
// each copy otherwise, and so pass on the other NaN.
template <int R, int W>
[[gnu::noinline]] void dot_block(const double* __restrict dev_t, int64_t p, int64_t n, int64_t r0, int64_t q0,
                                 double* __restrict acc) {
    dot_block_body<R, W>(dev_t, p, n, r0, q0, acc);
}

// Rows r0 .. r0 + R - 1 of the matrix from column r0 on (and their mirror), in blocks of W
// columns. The last block ends at column p and may go over columns done already (or below the
// diagonal), which it writes with the same values: d_r * d_q and d_q * d_r are the same product.
template <int R, int W>
void cover_rows(const double* dev_t, int64_t p, int64_t n, int64_t r0, double factor, double* o) {
    double acc[R * W];
    for (int64_t q = r0; q < p; q += W) {
        const int64_t q0 = q + W <= p ? q : p - W;
        dot_block<R, W>(dev_t, p, n, r0, q0, acc);
        for (int k = 0; k < R; ++k)
            for (int w = 0; w < W; ++w) o[(r0 + k) * p + q0 + w] = o[(q0 + w) * p + r0 + k] = acc[k * W + w] * factor;
    }
}

// The same dot products for deviations whose NaN (if any) all have the bits of the NaN that an
// invalid operation makes: every NaN of the computation is then that one, so which operand of an
// addition or product passes its NaN on cannot show, and the blocks may take any shape. Vectors
// of four doubles (V = v4d, or v4d_halves at baseline: see folds.h) stay inside the per-level
// copies: no call passes one (the file ignores -Wpsabi for that).

// Carries on the sums of acc (R rows of 4V) over observations 0 .. n - 1 of dev_t.
template <int R, int V, class Vec>
[[gnu::always_inline]] inline void dot_tile_body(const double* __restrict dev_t, int64_t p, int64_t n, int64_t r0,
                                                 int64_t q0, double* __restrict acc) {
    Vec s[R][V];
    for (int k = 0; k < R; ++k)
        for (int v = 0; v < V; ++v) s[k][v] = vec::load<Vec>(acc + k * 4 * V + 4 * v);
    for (int64_t j = 0; j < n; ++j) {
        const double* row = dev_t + j * p;
        Vec y[V];
        for (int v = 0; v < V; ++v) y[v] = vec::load<Vec>(row + q0 + 4 * v);
        for (int k = 0; k < R; ++k) {
            const double dr = row[r0 + k];
            // (Spelled out for v4d: through splat, GCC broadcasts from memory with lane moves.)
            Vec d;
            if constexpr (std::is_same_v<Vec, vec::v4d>) d = Vec{dr, dr, dr, dr};
            else d = vec::splat<Vec>(dr);
            for (int v = 0; v < V; ++v) s[k][v] = s[k][v] + d * y[v];
        }
    }
    for (int k = 0; k < R; ++k)
        for (int v = 0; v < V; ++v) vec::store(acc + k * 4 * V + 4 * v, s[k][v]);
}

// The blocks of the triangle by dot_tile: rows in groups of R (a last group that would pass row
// p - 1 ends there instead), each from column r0 on in blocks of W = 4V columns (a last block
// that would pass column p - 1 ends there instead). Blocks that go over elements done already
// give them the same values. The observations are taken a slice at a time, every block's sums
// carried on through the slice while its rows stay in the first-level cache. MemoryError when
// the sums cannot be held.
template <int R, int V>
Status cover_tiles(const double* dev_t, int64_t p, int64_t n, double factor, double* o) {
    constexpr int W = 4 * V;
    auto group_start = [&](int64_t r) { return r + R <= p ? r : p - R; };
    auto block_start = [&](int64_t q) { return q + W <= p ? q : p - W; };
    int64_t blocks = 0;
    for (int64_t r = 0; r < p; r += R) blocks += (p - group_start(r) + W - 1) / W;
    Storage sums = Storage::allocate((size_t)(blocks * R * W), true);
    if (!sums.ptr()) return scratch_allocation_error((uint64_t)(blocks * R * W));
    const int64_t slice = std::max<int64_t>(16, 24576 / (8 * p));
    // The tile's loop at the level in force, picked once for every tile of every slice.
    const auto dot_tile = pick_body<&dot_tile_body<R, V, vec::v4d_halves>, &dot_tile_body<R, V, vec::v4d>>();
    for (int64_t j0 = 0; j0 < n; j0 += slice) {
        const int64_t len = std::min(slice, n - j0);
        double* acc = sums.ptr();
        for (int64_t r = 0; r < p; r += R) {
            // A group of rows over one slice is at most p / W tiles of `slice` observations.
            if (pool::stop_requested()) return ErrorValue::stopped();
            for (int64_t q = group_start(r); q < p; q += W, acc += R * W)
                dot_tile(dev_t + j0 * p, p, len, group_start(r), block_start(q), acc);
        }
    }
    const double* acc = sums.ptr();
    for (int64_t r = 0; r < p; r += R) {
        const int64_t r0 = group_start(r);
        for (int64_t q = r0; q < p; q += W, acc += R * W) {
            const int64_t q0 = block_start(q);
            for (int k = 0; k < R; ++k)
                for (int w = 0; w < W; ++w)
                    o[(r0 + k) * p + q0 + w] = o[(q0 + w) * p + r0 + k] = acc[k * W + w] * factor;
        }
    }
    return {};
}

// Whether any of the m doubles is a NaN other than the one an invalid operation makes.
constexpr uint64_t kDefaultNaN = 0xfff8000000000000;
[[gnu::always_inline]] inline bool foreign_nan_body(const double* __restrict x, int64_t m) {
    int64_t found = 0;
    for (int64_t i = 0; i < m; ++i) {
        uint64_t b;
        __builtin_memcpy(&b, x + i, sizeof b);
        const int64_t magnitude = (int64_t)(b & 0x7fffffffffffffff);
        found |= (int64_t)(magnitude > 0x7ff0000000000000) & (int64_t)(b != kDefaultNaN);
    }
    return found != 0;
}
bool foreign_nan(const double* __restrict x, int64_t m) {
    return at_vector_level<&foreign_nan_body>(x, m);
}

#if defined(BR_HAVE_X86_KERNELS)
// s + x where, of two NaN, the sum keeps the NaN of s (the first operand of the SSE2 addition).
// The compiler treats the addition as commutative and may swap its operands, which would let the
// sign of a NaN deviation depend on how a loop was vectorised.
inline __m128d add_keeping_first(__m128d s, __m128d x) {
    asm("addpd %1, %0" : "+x"(s) : "x"(x));
    return s;
}
inline __m128d add_keeping_first_low(__m128d s, __m128d x) {
    asm("addsd %1, %0" : "+x"(s) : "x"(x));
    return s;
}

// sums[r] += row[r] for r < p, of two NaN the one in sums.
inline void add_row(double* __restrict sums, const double* __restrict row, int64_t p) {
    const int64_t pairs = p - p % 2;
    for (int64_t r = 0; r < pairs; r += 2)
        _mm_storeu_pd(sums + r, add_keeping_first(_mm_loadu_pd(sums + r), _mm_loadu_pd(row + r)));
    if (pairs < p)
        _mm_store_sd(sums + pairs, add_keeping_first_low(_mm_load_sd(sums + pairs), _mm_load_sd(row + pairs)));
}
#else
// sums[r] += row[r] for r < p (which NaN a sum of two keeps is the processor's rule).
inline void add_row(double* __restrict sums, const double* __restrict row, int64_t p) {
    for (int64_t r = 0; r < p; ++r) sums[r] = sums[r] + row[r];
}
#endif

// Observations are prepared (copied, scaled, centred) in blocks of this many elements, between
// which a signal may stop the work.
constexpr int64_t kPrepareElements = int64_t(1) << 20;
int64_t prepare_rows(int64_t p) { return std::max<int64_t>(1, kPrepareElements / p); }

// Each variable's mean (its observations added in increasing j from -0.0, over n) subtracted
// from its observations in dev_t; sums[] is scratch for p doubles.
Status center(double* __restrict dev_t, int64_t p, int64_t n, double* __restrict sums) {
    const int64_t step = prepare_rows(p);
    for (int64_t r = 0; r < p; ++r) sums[r] = -0.0;
    for (int64_t j0 = 0; j0 < n; j0 += step) {
        if (pool::stop_requested()) return ErrorValue::stopped();
        for (int64_t j = j0; j < std::min(n, j0 + step); ++j) add_row(sums, dev_t + j * p, p);
    }
    const double dn = (double)n;
    for (int64_t r = 0; r < p; ++r) sums[r] = sums[r] / dn;
    for (int64_t j0 = 0; j0 < n; j0 += step) {
        if (pool::stop_requested()) return ErrorValue::stopped();
        for (int64_t j = j0; j < std::min(n, j0 + step); ++j) {
            double* row = dev_t + j * p;
            for (int64_t r = 0; r < p; ++r) row[r] = row[r] - sums[r];
        }
    }
    return {};
}

// foreign_nan over the n observations of p variables, in blocks.
Result<bool> any_foreign_nan(const double* dev_t, int64_t p, int64_t n) {
    const int64_t step = prepare_rows(p);
    for (int64_t j0 = 0; j0 < n; j0 += step) {
        if (pool::stop_requested()) return ErrorValue::stopped();
        if (foreign_nan(dev_t + j0 * p, std::min(step, n - j0) * p)) return true;
    }
    return false;
}

// Variables whose largest finite magnitude lies outside [2^-255, 2^256) are scaled by a power of
// two to bring it into [0.5, 1): their squares and sums then neither overflow nor vanish. Within
// that band nothing is scaled, and scaling by a power of two leaves every correlation as it was
// wherever the unscaled sums stayed in the normal range, so ordinary inputs keep their bits.
Status scale_variables(double* dev_t, int64_t p, int64_t n) {
    Storage scratch = Storage::allocate((size_t)p, true);
    if (!scratch.ptr()) return scratch_allocation_error((uint64_t)p);
    double* top = scratch.ptr();
    const int64_t step = prepare_rows(p);
    for (int64_t j = 0; j < n; ++j) {
        if (j % step == 0 && pool::stop_requested()) return ErrorValue::stopped();
        const double* row = dev_t + j * p;
        for (int64_t r = 0; r < p; ++r) {
            const double m = std::fabs(row[r]);
            top[r] = m > top[r] && m <= std::numeric_limits<double>::max() ? m : top[r];
        }
    }
    std::vector<std::pair<int64_t, int>> shifts;
    for (int64_t r = 0; r < p; ++r) {
        if (top[r] == 0.0) continue;
        int e = 0;
        std::frexp(top[r], &e);
        if (e < -254 || e > 256) shifts.emplace_back(r, -e);
    }
    for (int64_t j = 0; j < n && !shifts.empty(); ++j) {
        if (j % step == 0 && pool::stop_requested()) return ErrorValue::stopped();
        double* row = dev_t + j * p;
        for (const auto& [r, k] : shifts) row[r] = std::ldexp(row[r], k);
    }
    return {};
}

// The covariance matrix of covariance_core; with `scaled`, of the variables scaled as
// scale_variables does (the correlations' road). Stoppable between blocks of rows.
Result<Array> covariance_of(const Array& data, bool rowvar, bool scaled) {
    if (data.ndim() == 0) return value_error("covariance needs an array with at least one axis");
    // Variables and observations take two axes: the elements of a third would be left out.
    if (data.ndim() > 2) return value_error("a has more than 2 dimensions");
    int64_t p, n, c;
    if (data.ndim() == 1) {
        p = 1;
        n = data.shape()[0];
        c = n;
        rowvar = true;
    } else {
        c = data.shape()[1];
        p = rowvar ? data.shape()[0] : c;
        n = rowvar ? c : data.shape()[0];
    }
    // The p x p result is counted before anything else is made: shape (2**32, 0) cannot be held.
    int64_t cells;
    if (__builtin_mul_overflow(p, p, &cells) || cells > INT64_MAX / 8) return allocation_error(Shape{p, p});
    const Shape out_shape{p, p};
    BR_ASSIGN(Array out, Array::empty(out_shape));
    if (p == 0) return out;
    BR_ASSIGN(RowMajorValues v, row_major_values(data));
    pool::StopScope scope;
    // Deviations, observation-major: dev_t[j * p + r] is observation j of variable r minus the
    // variable's mean.
    Storage dev = Storage::allocate((size_t)(n * p));
    if (n > 0 && !dev.ptr()) return scratch_allocation_error((uint64_t)(n * p));
    double* dev_t = dev.ptr();
    if (n > 0) {
        // Observation j of variable r is flat[r * c + j] (rowvar) or flat[r + j * c].
        const int64_t step = prepare_rows(p);
        for (int64_t j0 = 0; j0 < n; j0 += step) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            const View obs{v.ptr + j0 * (rowvar ? 1 : c), Shape{std::min(step, n - j0), p},
                           Strides{rowvar ? 1 : c, rowvar ? c : 1}};
            move_elements(obs, dev_t + j0 * p, Strides{p, 1});
        }
        if (scaled) BR_TRY(scale_variables(dev_t, p, n));
        // The result as scratch: every element is written afterwards.
        BR_TRY(center(dev_t, p, n, out.base()));
    }
    const double factor = 1.0 / ((double)n - 1.0);
    double* o = out.base();
    // One triangle, mirrored: in tiles of 4 x 12 with the observations cut into cache-sized
    // slices where no NaN of the deviations can tell operands apart, otherwise as it always was,
    // two rows at a time. A signal may stop the work between groups of rows.
    int64_t r = 0;
    bool foreign = true;
    if (p >= 12) {
        BR_ASSIGN(foreign, any_foreign_nan(dev_t, p, n));
    }
    if (p >= 12 && !foreign) {
        BR_TRY((cover_tiles<4, 3>(dev_t, p, n, factor, o)));
    } else if (p >= 16) {
        for (; r + 2 <= p; r += 2) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            cover_rows<2, 16>(dev_t, p, n, r, factor, o);
        }
        if (r < p) cover_rows<1, 16>(dev_t, p, n, r, factor, o);
    } else if (p >= 4) {
        for (; r < p; ++r) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            cover_rows<1, 4>(dev_t, p, n, r, factor, o);
        }
    } else {
        for (; r < p; ++r) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            cover_rows<1, 1>(dev_t, p, n, r, factor, o);
        }
    }
    return out;
}

}  // namespace

Result<Array> covariance_core(const Array& data, bool rowvar) { return covariance_of(data, rowvar, false); }

Result<NdArray> cov(const NdArray& a, bool rowvar) {
    BR_ASSIGN(Array out, covariance_core(a.data, rowvar));
    return NdArray(std::move(out));
}

// Each covariance over the product of the two deviations' square roots, s_j first; a zero
// product gives +0.0. The variables are scaled first (scale_variables), which a correlation does
// not see, and each result is clipped to [-1, 1] as NumPy clips it (rounding can pass 1 by a
// step); NaN stays NaN, and the diagonal is not forced to 1.
Result<NdArray> corrcoef_rs(const NdArray& a) {
    BR_ASSIGN(Array c, covariance_of(a.data, true, true));
    const int64_t m = c.shape()[0];
    double* e = c.base();
    Storage roots = Storage::allocate((size_t)m);
    if (m > 0 && !roots.ptr()) return scratch_allocation_error((uint64_t)m);
    double* s = roots.ptr();
    for (int64_t j = 0; j < m; ++j) s[j] = std::sqrt(e[j * (m + 1)]);
    for (int64_t j = 0; j < m; ++j)
        for (int64_t k = 0; k < m; ++k) {
            const double prod = s[j] * s[k];
            double r = prod == 0.0 ? 0.0 : e[j * m + k] / prod;
            r = r > 1.0 ? 1.0 : r;
            r = r < -1.0 ? -1.0 : r;
            e[j * m + k] = r;
        }
    return NdArray(std::move(c));
}

}  // namespace brontel::stats
