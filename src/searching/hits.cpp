/*
 * Finds the true elements of arrays of any layout: count them, allocate each result at that exact
 * size, then walk the last-axis runs in logical order writing coordinates or positions. Runs come
 * from `for_each_indexed_line`, which supplies the other axes' indices. `append_hits` supplies
 * each hit's index along the run. Every walk stops early once the counted number of hits is
 * written.
 */
#include "searching/hits.h"

#include "core/stop/stop.h"

namespace brontel::searching {

// The count does not depend on the order: an array that fills one block is counted in memory order.
int64_t count_true(const Array& a) {
    if (a.size() == 0) return 0;
    // One block: counted by the pointer-and-length overload in memory order.
    if (a.is_one_block()) return count_true(a.block_start(), a.size());
    int64_t c = 0;
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t n, int64_t s) {
        for (int64_t i = 0; i < n; ++i) c += element_true(p[i * s]) ? 1 : 0;
    });
    return c;
}

Result<std::vector<Array>> nonzero_coordinates(const Array& a) {
    // Counting first lets every column be allocated once at its final length.
    const int64_t count = count_true(a);
    const size_t nd = a.ndim();
    std::vector<Array> cols;
    // A 0-d array still yields one column.
    cols.reserve(nd ? nd : 1);
    const int64_t len[1] = {count};
    for (size_t k = 0; k < (nd ? nd : 1); ++k) {
        BR_ASSIGN(Array c, Array::empty(len));
        cols.push_back(std::move(c));
    }
    if (count == 0) return cols;
    if (nd == 0) {
        // A 0-d array with a true element has count 1, and its coordinate is 0.
        cols[0].base()[0] = 0.0;
        return cols;
    }
    SmallVec<double*, 8> out(nd, nullptr);
    for (size_t k = 0; k < nd; ++k) out[k] = cols[k].base();
    double* last = out[nd - 1];
    // The last coordinate is written per hit; the others are constant along a run.
    int64_t h = 0;
    // A signal may stop the call between pieces of the lines (the caller then drops the columns).
    constexpr int64_t kPiece = int64_t(1) << 20;
    pool::StopScope scope;
    int64_t since_check = 0;
    for_each_indexed_line(a, [&](const double* p, int64_t n, int64_t s, const int64_t* idx, int64_t) {
        for (int64_t j0 = 0; j0 < n; j0 += kPiece) {
            if ((since_check += std::min(kPiece, n - j0)) >= kPiece) {
                since_check = 0;
                // Returning true ends the walk; the scope's status checked after it then decides
                // whether the columns are returned.
                if (pool::stop_requested()) return true;
            }
            const int64_t h1 = append_hits(p + j0 * s, s, std::min(kPiece, n - j0), h, count,
                                           [&](int64_t at, int64_t j) { last[at] = double(j0 + j); });
            for (size_t k = 0; k + 1 < nd; ++k) std::fill(out[k] + h, out[k] + h1, double(idx[k]));
            h = h1;
        }
        // Once every counted hit is written, the trailing lines are skipped.
        return h == count;
    });
    BR_TRY(scope.status());
    return cols;
}

Result<Array> coordinate_rows(const Array& a) {
    const int64_t count = count_true(a);
    const int64_t nd = (int64_t)a.ndim();
    const int64_t shape[2] = {count, nd};
    BR_ASSIGN(Array out, Array::empty(shape));
    // A 0-d array gives shape (count, 0), with nothing to write.
    if (count == 0 || nd == 0) return out;
    double* o = out.base();
    // Row `at` keeps its last coordinate at last[at * nd].
    double* last = o + (nd - 1);
    int64_t h = 0;
    for_each_indexed_line(a, [&](const double* p, int64_t n, int64_t s, const int64_t* idx, int64_t) {
        const int64_t h1 = append_hits(p, s, n, h, count, [&](int64_t at, int64_t j) { last[at * nd] = double(j); });
        for (int64_t r = h; r < h1; ++r)
            for (int64_t k = 0; k + 1 < nd; ++k) o[r * nd + k] = double(idx[k]);
        h = h1;
        return h == count;
    });
    return out;
}

Result<Array> flat_positions(const Array& a) {
    const int64_t count = count_true(a);
    const int64_t len[1] = {count};
    BR_ASSIGN(Array out, Array::empty(len));
    if (count == 0) return out;
    double* o = out.base();
    // Row-major order makes the index of a single stride-1 pass the flat position itself.
    if (a.is_row_major()) {  // 0-d arrays included
        append_hits(a.base(), 1, a.size(), 0, count, [&](int64_t at, int64_t j) { o[at] = double(j); });
        return out;
    }
    int64_t h = 0;
    // flat is the run's first position, so flat + j is the element's.
    for_each_indexed_line(a, [&](const double* p, int64_t n, int64_t s, const int64_t*, int64_t flat) {
        h = append_hits(p, s, n, h, count, [&](int64_t at, int64_t j) { o[at] = double(flat + j); });
        return h == count;
    });
    return out;
}

// Pairs in logical order up to the shorter of the two; no shape test.
Result<Array> compress(const Array& c, const Array& x) {
    // These keep any row-major copies alive while pc and px point into them.
    std::optional<Array> hold_c, hold_x;
    BR_ASSIGN(const double* pc, logical_elements(c, hold_c));
    BR_ASSIGN(const double* px, logical_elements(x, hold_x));
    // With 5 conditions and 3 elements, only the first 3 pairs are read.
    const int64_t n = std::min(c.size(), x.size());
    const int64_t count = count_true(pc, n);
    const int64_t len[1] = {count};
    BR_ASSIGN(Array out, Array::empty(len));
    compact_true(px, pc, count, out.base());
    return out;
}

}  // namespace brontel::searching
