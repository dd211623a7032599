// Shared pieces of the searches: element reading in logical order, counting the true elements,
// and appending the positions of the true elements of a run without a branch per element.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/array.h"
#include "core/error.h"
#include "core/truth.h"

namespace brontel::searching {

// The elements of `a` in logical order: read in place when `a` is row-major, else from a
// row-major copy kept in `hold`.
inline Result<const double*> logical_elements(const Array& a, std::optional<Array>& hold) {
    if (a.is_row_major()) return a.base();
    BR_ASSIGN(hold, a.to_row_major());
    return hold->base();
}

// True elements among p[0], ..., p[n - 1].
int64_t count_true(const double* p, int64_t n);
// True elements of an array of any layout.
int64_t count_true(const Array& a);

// For each true p[j * s], j from 0 to n - 1, calls put(h, j) with h counting up from `h`; returns
// the next h. `cap` bounds every h written (the caller counted the true elements first). Blocks
// far enough from `cap` are written without branching: put(h, j) for every j, h advanced by the
// element's truth, so a false element's write is overwritten by the next one.
constexpr int64_t kHitBlock = 256;
template <class Put>
inline int64_t append_hits(const double* p, int64_t s, int64_t n, int64_t h, int64_t cap, Put&& put) {
    int64_t j = 0;
    while (j < n) {
        const int64_t e = std::min(n, j + kHitBlock);
        if (cap - h > e - j) {
            for (; j < e; ++j) {
                put(h, j);
                h += element_true(p[j * s]) ? 1 : 0;
            }
        } else {
            for (; j < e; ++j)
                if (element_true(p[j * s])) put(h++, j);
        }
    }
    return h;
}

// The elements x[i] whose c[i] is true, i from 0 to n - 1, in order into `out` (`count` of them).
inline void compress(const double* c, const double* x, int64_t n, double* out, int64_t count) {
    append_hits(c, 1, n, 0, count, [&](int64_t h, int64_t j) { out[h] = x[j]; });
}

}  // namespace brontel::searching
