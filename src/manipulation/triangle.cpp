// tril_indices and triu_indices. Row bounds are computed in 128-bit arithmetic (i + k never
// overflows, m >= 2^63 keeps its value); the total is counted first in closed form, and only the
// rows that contribute are visited, so a huge n or m with a small result returns at once.
#include <algorithm>

#include "manipulation/manipulation.h"

namespace brontel::manip {
namespace {

using i128 = __int128;

// Beyond this many positions the two result arrays cannot be allocated anyway; below it the
// products of the closed forms fit 128 bits.
constexpr i128 kHuge = i128(1) << 62;

i128 clamp128(i128 x, i128 lo, i128 hi) { return x < lo ? lo : x > hi ? hi : x; }

// first + (first + 1) + ... + last over `count` rows (first, last >= 0), or kHuge when beyond.
i128 series(i128 count, i128 first, i128 last) {
    if (count <= 0) return 0;
    if (count > kHuge || first > kHuge || last > kHuge) return kHuge;
    return count * (first + last) / 2;
}

i128 product(i128 a, i128 b) {
    if (a <= 0 || b <= 0) return 0;
    if (a > kHuge || b > kHuge) return kHuge;
    return a * b;
}

// Row i with columns [first, first + count) appended to the two arrays.
void append_row(uint64_t i, uint64_t first, int64_t count, double*& rows, double*& cols) {
    rows = std::fill_n(rows, count, (double)i);
    if (count < (int64_t(1) << 31) && first + (uint64_t)count <= (uint64_t(1) << 53)) {
        const double f = (double)first;  // exact: every column stays below 2^53
        for (int32_t j = 0; j < (int32_t)count; ++j) cols[j] = f + (double)j;
    } else {
        for (int64_t j = 0; j < count; ++j) cols[j] = (double)(first + (uint64_t)j);
    }
    cols += count;
}

Result<std::pair<NdArray, NdArray>> triangle(uint64_t n_, int64_t k_, std::optional<uint64_t> m_, bool lower) {
    const i128 n = n_, k = k_, m = m_.value_or(n_);
    // Rows [0, lo) and [hi, n) contribute a whole number of columns (0 or m); rows [lo, hi) a
    // number that moves by one per row.
    i128 lo, hi, total;
    if (lower) {  // row i: columns 0 .. min(m - 1, i + k)
        lo = clamp128(-k, 0, n);
        hi = clamp128(m - k - 1, lo, n);
        total = series(hi - lo, lo + k + 1, hi + k) + product(n - hi, m);
    } else {  // row i: columns max(0, i + k) .. m - 1
        lo = clamp128(1 - k, 0, n);
        hi = clamp128(m - k, lo, n);
        total = product(lo, m) + series(hi - lo, m - (hi - 1) - k, m - lo - k);
    }
    if (total >= kHuge) return allocation_error_to("hold the indices of " + std::to_string((uint64_t)kHuge) + " elements or more");
    BR_ASSIGN(Array rows, Array::empty(Shape{(int64_t)total}));
    BR_ASSIGN(Array cols, Array::empty(Shape{(int64_t)total}));
    double* r = rows.base();
    double* c = cols.base();
    if (total > 0) {
        if (lower) {
            for (i128 i = lo; i < n; ++i) {  // each row from lo on contributes (m >= 1 here)
                const i128 last = std::min(m - 1, i + k);
                append_row((uint64_t)i, 0, (int64_t)(last + 1), r, c);
            }
        } else {
            for (i128 i = 0; i < hi; ++i) {  // each row before hi contributes
                const i128 first = std::max(i128(0), i + k);
                append_row((uint64_t)i, (uint64_t)first, (int64_t)(m - first), r, c);
            }
        }
    }
    return std::pair<NdArray, NdArray>(NdArray(std::move(rows)), NdArray(std::move(cols)));
}

}  // namespace

Result<std::pair<NdArray, NdArray>> tril_indices(TriangleSide n, int64_t k, std::optional<TriangleSide> m) {
    return triangle(n, k, m ? std::optional<uint64_t>(*m) : std::nullopt, true);
}

Result<std::pair<NdArray, NdArray>> triu_indices(TriangleSide n, int64_t k, std::optional<TriangleSide> m) {
    return triangle(n, k, m ? std::optional<uint64_t>(*m) : std::nullopt, false);
}

}  // namespace brontel::manip
