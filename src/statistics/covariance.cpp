// cov and corrcoef_rs: the sample covariance matrix of the rows (or columns) of an array.
#include <cmath>

#include "core/vector_clones.h"
#include "statistics/plan.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// Columns q0 .. q0 + W - 1 of rows r0 .. r0 + R - 1 of the product: each element is the dot
// product of the deviations of its row's and its column's variables, one term at a time in
// increasing j from +0.0. The deviations are held transposed (observation-major), so that
// neighbouring q are neighbouring in memory and the R * W independent sums advance together.
template <int R, int W>
BR_VECTOR_CLONES void dot_block(const double* __restrict dev_t, int64_t p, int64_t n, int64_t r0, int64_t q0,
                                double* __restrict acc) {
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

}  // namespace

Result<Array> covariance_core(const Array& data, bool rowvar) {
    if (data.ndim() == 0) return value_error("covariance needs an array with at least one axis");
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
    if (__builtin_mul_overflow(p, p, &cells) || cells > INT64_MAX / 8) return memory_error();
    const Shape out_shape{p, p};
    BR_ASSIGN(Array out, Array::empty(out_shape));
    if (p == 0) return out;
    // The first p * n elements in row-major order hold the observations; an array with a later
    // axis of length 0 has none of them.
    int64_t used;
    if (__builtin_mul_overflow(p, n, &used) || used > data.size())
        return value_error("covariance needs an array holding the elements of its first two axes");
    BR_ASSIGN(RowMajorValues v, row_major_values(data));
    const double* flat = v.ptr;
    // Deviations, observation-major: dev_t[j * p + r] is observation j of variable r minus the
    // variable's mean (its observations added in increasing j from -0.0, over n).
    Storage dev = Storage::allocate((size_t)(n * p));
    if (n > 0 && !dev.ptr()) return memory_error();
    double* dev_t = dev.ptr();
    auto obs = [&](int64_t r, int64_t j) { return rowvar ? flat[r * c + j] : flat[r + j * c]; };
    for (int64_t r = 0; r < p; ++r) {
        double s = -0.0;
        for (int64_t j = 0; j < n; ++j) s = s + obs(r, j);
        const double mean = s / (double)n;
        for (int64_t j = 0; j < n; ++j) dev_t[j * p + r] = obs(r, j) - mean;
    }
    const double factor = 1.0 / ((double)n - 1.0);
    double* o = out.base();
    // One triangle, mirrored, two rows at a time.
    int64_t r = 0;
    if (p >= 16) {
        for (; r + 2 <= p; r += 2) cover_rows<2, 16>(dev_t, p, n, r, factor, o);
        if (r < p) cover_rows<1, 16>(dev_t, p, n, r, factor, o);
    } else if (p >= 4) {
        for (; r < p; ++r) cover_rows<1, 4>(dev_t, p, n, r, factor, o);
    } else {
        for (; r < p; ++r) cover_rows<1, 1>(dev_t, p, n, r, factor, o);
    }
    return out;
}

Result<NdArray> cov(const NdArray& a, bool rowvar) {
    BR_ASSIGN(Array out, covariance_core(a.data, rowvar));
    return NdArray(std::move(out));
}

// Each covariance over the product of the two deviations' square roots, s_j first; a zero
// product gives +0.0. No clipping, and the diagonal is not forced to 1.
Result<NdArray> corrcoef_rs(const NdArray& a) {
    BR_ASSIGN(Array c, covariance_core(a.data, true));
    const int64_t m = c.shape()[0];
    double* e = c.base();
    Storage roots = Storage::allocate((size_t)m);
    if (m > 0 && !roots.ptr()) return memory_error();
    double* s = roots.ptr();
    for (int64_t j = 0; j < m; ++j) s[j] = std::sqrt(e[j * (m + 1)]);
    for (int64_t j = 0; j < m; ++j)
        for (int64_t k = 0; k < m; ++k) {
            const double prod = s[j] * s[k];
            e[j * m + k] = prod == 0.0 ? 0.0 : e[j * m + k] / prod;
        }
    return NdArray(std::move(c));
}

}  // namespace brontel::stats
