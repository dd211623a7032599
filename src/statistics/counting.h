// The counting passes of histogram, histogram2d_rs and bincount: each counted element adds 1.0 to
// one slot of a table. Counts are whole numbers below 2^53, so tables added together in any order
// give the same bits: from the cheap threshold on, when the tables are small beside the data,
// pieces of the elements count into tables of their own on the worker pool (the interpreter
// lock stays held), and the tables are then added slot by slot.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/alloc.h"
#include "core/error.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::stats {

// A slot at or beyond the table's length: the element is not counted.
inline constexpr uint64_t kNoSlot = UINT64_MAX;

namespace detail {

template <class Slot>
void count_range(double* table, uint64_t len, int64_t lo, int64_t hi, const Slot& slot) {
    for (int64_t i = lo; i < hi; ++i) {
        const uint64_t k = slot(i);
        if (k < len) table[k] += 1.0;
    }
}

}  // namespace detail

// table[slot(i)] += 1.0 for every i in [0, n) whose slot lies below `len`. `slot` is called on
// worker threads: it reads shared data only and never fails. RuntimeError when the pool cannot
// be created.
template <class Slot>
Status count_slots(double* table, uint64_t len, int64_t n, const Slot& slot) {
    if (!pool::use_pool(pool::Cost::cheap, n)) {
        detail::count_range(table, len, 0, n, slot);
        return {};
    }
    BR_ASSIGN(pool::PoolHandle pool, pool::global_pool());
    const int64_t pieces = (int64_t)std::min<uint64_t>(pool::thread_count(*pool), pool::kMaxChunks);
    Storage tables;
    if (pieces > 1 && len <= (uint64_t)(n / pieces)) tables = Storage::allocate((size_t)pieces * len, true);
    if (!tables.ptr()) {
        detail::count_range(table, len, 0, n, slot);
        return {};
    }
    double* t = tables.ptr();
    const int64_t base = n / pieces, extra = n % pieces;
    auto start = [&](int64_t p) { return p * base + std::min(p, extra); };
    pool::parallel_for(*pool, pieces, 1, [&](int64_t lo, int64_t hi) {
        for (int64_t p = lo; p < hi; ++p) detail::count_range(t + p * len, len, start(p), start(p + 1), slot);
    });
    for (int64_t p = 0; p < pieces; ++p) {
        const double* src = t + p * len;
        for (uint64_t k = 0; k < len; ++k) table[k] += src[k];
    }
    return {};
}

}  // namespace brontel::stats
