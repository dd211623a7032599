// The counting passes of histogram, histogram2d_rs and bincount: each counted element adds 1.0 to
// one slot of a table. Counts are whole numbers below 2^53, so tables added together in any order
// give the same bits: from the cheap threshold on, when the tables are small beside the data,
// pieces of the elements count into tables of their own on the worker pool (the interpreter
// lock stays held), and the tables are then added slot by slot.
//
// A slot rule is a small struct with
//     template <class T> T value(int64_t i) const;
// giving, for T = double, the slot value of element i, and for T = vec::v2d or vec::v4d those of
// elements i .. i + 1 or i .. i + 3. Element i is counted in slot trunc(value) when -1 < value < len, and left out
// otherwise (NaN included). The vector form lets the slot loop vectorise: comparisons of doubles
// may trap, so the compiler does not turn the selects of a scalar loop into vector blends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "core/record/alloc.h"
#include "core/errors/error.h"
#include "core/numerics/vector_level.h"
#include "statistics/folds.h"
#include "threadpool/pool.h"
#include "core/stop/stop.h"
#include "threadpool/thresholds.h"

namespace brontel::stats {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace vec {
// One element (T = double) or a vector of them (T = v2d or v4d) from p.
template <class T>
[[gnu::always_inline]] inline T load_as(const double* p) {
    if constexpr (std::is_same_v<T, double>) return *p;
    else return load<T>(p);
}
// Truncation toward zero of values in [0, 2^31) (vectors), or of any value (doubles).
template <class T>
[[gnu::always_inline]] inline T trunc_small(T t) {
    if constexpr (std::is_same_v<T, double>) return std::trunc(t);
    else return __builtin_convertvector(__builtin_convertvector(t, int32_of<T>), T);
}
}  // namespace vec

namespace detail {

// Up to this many slots, elements count four ways: element i into table i % 4 of four, so that
// runs of one slot do not wait on each other's sums.
inline constexpr uint64_t kFourWays = 1024;

// Counts elements [lo, hi) into `ways` (1 or 4) tables of len counts starting at `tables`. Slots
// are computed a block at a time, a vector V (v2d or v4d) of elements at once, then counted one by
// one.
template <class C, class Slot, class V>
[[gnu::always_inline]] inline void count_range_body(C* tables, int ways, uint64_t len, int64_t lo, int64_t hi,
                                                    const Slot& slot) {
    constexpr int L = vec::lanes<V>;
    constexpr int64_t kBlock = 512;
    const double top = (double)len;
    const Slot s = slot;  // a local copy: its fields stay in registers
    if (len < (uint64_t{1} << 31)) {
        int32_t k[kBlock];
        const uint64_t apart = ways > 1 ? len : 0;
        C* const t[4] = {tables, tables + apart, tables + 2 * apart, tables + 3 * apart};
        for (int64_t b = lo; b < hi; b += kBlock) {
            const int64_t m = std::min(kBlock, hi - b);
            int64_t i = 0;
            for (; i + L <= m; i += L) {
                const V v = s.template value<V>(b + i);
                // Out-of-range values are replaced before the conversion.
                const V c = (v > -1.0) & (v < top) ? v : vec::splat<V>(-1.0);
                const vec::int32_of<V> kv = __builtin_convertvector(c, vec::int32_of<V>);
                std::memcpy(k + i, &kv, sizeof kv);
            }
            for (; i < m; ++i) {
                const double v = s.template value<double>(b + i);
                k[i] = v > -1.0 && v < top ? (int32_t)v : -1;
            }
            for (i = 0; i + 4 <= m; i += 4) {
                if ((uint32_t)k[i] < len) t[0][k[i]] += 1;
                if ((uint32_t)k[i + 1] < len) t[1][k[i + 1]] += 1;
                if ((uint32_t)k[i + 2] < len) t[2][k[i + 2]] += 1;
                if ((uint32_t)k[i + 3] < len) t[3][k[i + 3]] += 1;
            }
            for (; i < m; ++i)
                if ((uint32_t)k[i] < len) t[0][k[i]] += 1;
        }
        return;
    }
    for (int64_t i = lo; i < hi; ++i) {
        const double v = s.template value<double>(i);
        if (!(v > -1.0 && v < top)) continue;
        const uint64_t k = (uint64_t)(int64_t)v;
        if (k < len) tables[k] += 1;
    }
}
template <class C, class Slot>
void count_range(C* tables, int ways, uint64_t len, int64_t lo, int64_t hi, const Slot& slot) {
    return at_vector_level<&count_range_body<C, Slot, vec::v2d>, &count_range_body<C, Slot, vec::v4d>>(
            tables, ways, len, lo, hi, std::cref(slot));
}

// table[k] += the sum of count k of `count` tables of len counts (whole numbers below 2^53); the
// first table receives the others.
inline void add_tables(double* table, uint64_t* tables, int64_t count, uint64_t len) {
    for (int64_t p = 1; p < count; ++p) {
        const uint64_t* src = tables + p * len;
        for (uint64_t k = 0; k < len; ++k) tables[k] += src[k];
    }
    for (uint64_t k = 0; k < len; ++k) table[k] += (double)tables[k];
}

// `n` zeroed counts, or nullptr.
inline std::unique_ptr<uint64_t[]> zeroed_counts(uint64_t n) {
    return std::unique_ptr<uint64_t[]>(new (std::nothrow) uint64_t[n]());
}

}  // namespace detail
#pragma GCC diagnostic pop

// table[slot] += 1.0 for every element i in [0, n) that has a slot below `len` (see above).
// `slot` is used on worker threads: it reads shared data only and never fails. RuntimeError
// when the pool cannot be created.
template <class Slot>
Status count_slots(double* table, uint64_t len, int64_t n, const Slot& slot) {
    // Short tables count four ways; every piece of pooled work counts into tables of its own.
    const int ways = len <= detail::kFourWays ? 4 : 1;
    const uint64_t per_piece = (uint64_t)ways * len;
    // Two pieces a thread, so that a thread held up elsewhere delays the others less; each piece
    // holds at least as many elements as its tables have slots.
    constexpr int64_t kFewest = 4096;
    int64_t pieces = 1;
    pool::PoolHandle pool;
    if (pool::use_pool(pool::Cost::cheap, n)) {
        BR_ASSIGN(pool, pool::global_pool());
        const uint64_t threads = pool::thread_count(*pool);
        if (threads > 1)
            pieces = (int64_t)std::min<uint64_t>(std::min<uint64_t>(2 * threads, pool::kMaxChunks),
                                                 (uint64_t)n / std::max<uint64_t>(per_piece, kFewest));
    }
    std::unique_ptr<uint64_t[]> tables;
    if (pieces > 1 || ways > 1) tables = detail::zeroed_counts((uint64_t)std::max<int64_t>(pieces, 1) * per_piece);
    if (!tables) {
        detail::count_range(table, 1, len, 0, n, slot);
        return {};
    }
    uint64_t* t = tables.get();
    if (pieces <= 1) {
        detail::count_range(t, ways, len, 0, n, slot);
        detail::add_tables(table, t, ways, len);
        return {};
    }
    const int64_t base = n / pieces, extra = n % pieces;
    auto start = [&](int64_t p) { return p * base + std::min(p, extra); };
    // A piece counts in blocks, between which a signal may stop the call (whole counts add up).
    constexpr int64_t kBlock = int64_t{1} << 20;
    BR_TRY(pool::parallel_for(*pool, pieces, 1, [&](int64_t lo, int64_t hi) {
        for (int64_t p = lo; p < hi; ++p)
            for (int64_t b = start(p), e = start(p + 1); b < e; b += kBlock) {
                if (pool::stop_requested()) return;
                detail::count_range(t + p * per_piece, ways, len, b, std::min(e, b + kBlock), slot);
            }
    }));
    detail::add_tables(table, t, pieces * ways, len);
    return {};
}

}  // namespace brontel::stats
