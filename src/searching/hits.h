// The core of the searches, free of interpreter objects: reading elements in logical order,
// counting the true elements, and finding their coordinates and positions. Coordinates come from
// index counters kept along the logical-order walk (no division per hit); the true elements are
// counted first, so every result is allocated once at its exact size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/mask.h"

namespace brontel::searching {

// The elements of `a` in logical order: read in place when `a` is row-major, else from a
// row-major copy kept in `hold`.
inline Result<const double*> logical_elements(const Array& a, std::optional<Array>& hold) {
    if (a.is_row_major()) return a.base();
    BR_ASSIGN(hold, a.to_row_major());
    return hold->base();
}

// True elements of an array of any layout; the flat count beside it.
int64_t count_true(const Array& a);
using brontel::count_true;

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

// fn(p, n, s, idx, flat) for each run of the last axis of a non-empty array of at least one axis,
// in logical order: idx holds the indices of the other axes, flat the position of the run's
// first element. fn returns true to stop.
template <class F>
void for_each_indexed_line(const Array& a, F&& fn) {
    const Shape& sh = a.shape();
    const Strides& st = a.strides();
    const size_t nd = sh.size();
    const int64_t inner = sh[nd - 1], step = st[nd - 1];
    SmallVec<int64_t, 8> idx(nd - 1, 0);
    const double* p = a.base();
    int64_t flat = 0;
    for (;;) {
        if (fn(p, inner, step, idx.data(), flat)) return;
        flat += inner;
        if (!next_position(p, idx.data(), sh.data(), st.data(), nd - 1)) return;
    }
}

// The coordinates of the true elements of `a` in logical order: one float64 1-D array per axis
// (one for a 0-d array, holding 0 when its element is true).
Result<std::vector<Array>> nonzero_coordinates(const Array& a);
// The same as rows: shape (hits, ndim); a 0-d array gives (1, 0) or (0, 0).
Result<Array> coordinate_rows(const Array& a);
// Flat positions of the true elements, ascending.
Result<Array> flat_positions(const Array& a);
// The elements x[i] whose c[i] is true, i below the smaller element count, both in logical order.
Result<Array> compress(const Array& c, const Array& x);

}  // namespace brontel::searching
