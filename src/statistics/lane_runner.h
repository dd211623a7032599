// The lane runner: a lane rule applied to every lane of an axis reduction plan.
//
// A fold rule is a small struct:
//     using State = ...;
//     State start(int64_t slot) const;               // before the lane's first element
//     void step(State& s, double x, int64_t j) const;  // element j of the lane, j increasing
//     double finish(const State& s, int64_t slot) const;
// A lane rule that needs the lane whole (several passes, a sorted copy) has instead
//     double lane(const double* p, int64_t len, int64_t stride, int64_t slot) const;
// and reads p[j * stride] for j < len.
//
// One thread computes each lane whole, in increasing j, and writes its own slot, so a pooled
// result equals the serial one bit for bit. Neighbouring lanes (k, k+1, ...) are carried together
// through one loop over j, so that lanes of stride `inner` are read by whole cache lines and the
// loop over them vectorises; each lane still sees its elements in increasing j.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/errors/error.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::stats {

struct Lanes {
    const double* values;  // outer * len * inner elements in logical row-major order
    int64_t outer, len, inner;
};

// Where the lanes run. Values never depend on it.
enum class Where {
    Caller,               // the calling thread
    Pool,                 // always the worker pool
    PoolFromQuarterCheap  // the worker pool from floor(cheap / 4) lanes on
};

template <class R>
concept WholeLaneRule = requires(const R& r, const double* p) {
    { r.lane(p, int64_t{}, int64_t{}, int64_t{}) } -> std::convertible_to<double>;
};
template <class R>
concept FoldRule = requires { typename R::State; };

namespace detail {

inline constexpr int64_t kAdjacent = 16;  // lanes of stride `inner` carried together
inline constexpr int64_t kRows = 4;       // contiguous lanes (inner == 1) carried together

// `nb` lanes starting at p, lane b at p + b * lane_step, element j at + j * j_step.
template <int64_t B, bool Adjacent, class R>
inline void fold_block(const R& r, const double* p, int64_t lane_step, int64_t j_step, int64_t len, int64_t nb,
                       int64_t slot, double* out) {
    using State = typename R::State;
    State st[B];
    if (nb == B) {
        for (int64_t b = 0; b < B; ++b) st[b] = r.start(slot + b);
        for (int64_t j = 0; j < len; ++j) {
            const double* row = p + j * j_step;
            for (int64_t b = 0; b < B; ++b) r.step(st[b], row[Adjacent ? b : b * lane_step], j);
        }
        for (int64_t b = 0; b < B; ++b) out[slot + b] = r.finish(st[b], slot + b);
        return;
    }
    for (int64_t b = 0; b < nb; ++b) st[b] = r.start(slot + b);
    for (int64_t j = 0; j < len; ++j) {
        const double* row = p + j * j_step;
        for (int64_t b = 0; b < nb; ++b) r.step(st[b], row[b * lane_step], j);
    }
    for (int64_t b = 0; b < nb; ++b) out[slot + b] = r.finish(st[b], slot + b);
}

template <class R>
void lane_range_folded(const R& r, const Lanes& g, double* out, int64_t lo, int64_t hi) {
    const int64_t len = g.len, inner = g.inner;
    if (inner == 1) {
        for (int64_t l = lo; l < hi; l += kRows) {
            const int64_t nb = std::min(kRows, hi - l);
            fold_block<kRows, false>(r, g.values + l * len, len, 1, len, nb, l, out);
        }
    } else {
        for (int64_t l = lo; l < hi;) {
            const int64_t o = l / inner, k = l % inner;
            const int64_t k_end = std::min(inner, k + (hi - l));
            const double* block = g.values + o * len * inner;
            for (int64_t kb = k; kb < k_end; kb += kAdjacent) {
                const int64_t nb = std::min(kAdjacent, k_end - kb);
                fold_block<kAdjacent, true>(r, block + kb, 1, inner, len, nb, o * inner + kb, out);
            }
            l += k_end - k;
        }
    }
}


// Lanes [lo, hi) (lane l is (l / inner, l % inner)) into out[lo .. hi).
template <class R>
void lane_range(const R& r, const Lanes& g, double* out, int64_t lo, int64_t hi) {
    const int64_t len = g.len, inner = g.inner;
    if constexpr (WholeLaneRule<R>) {
        // A rule that has both forms is taken whole where its lanes are contiguous.
        if (!FoldRule<R> || inner == 1) {
            for (int64_t l = lo; l < hi; ++l) {
                const int64_t o = l / inner, k = l % inner;
                out[l] = r.lane(g.values + o * len * inner + k, len, inner, l);
            }
            return;
        }
    }
    if constexpr (FoldRule<R>) lane_range_folded(r, g, out, lo, hi);
}

}  // namespace detail

// Whether lanes of a reduction run on the worker pool.
inline bool lanes_pooled(Where w, int64_t lanes) {
    switch (w) {
        case Where::Caller:
            return false;
        case Where::Pool:
            return true;
        case Where::PoolFromQuarterCheap:
            return lanes >= pool::thresholds().cheap / 4;
    }
    return false;
}

// Lanes per chunk of pooled work: enough elements to pay for the hand-over, few enough that a
// chunk's elements stay in the second-level cache (a job may read them twice), and whole blocks
// of the lanes carried together.
inline int64_t lane_grain(int64_t len, int64_t inner) {
    constexpr int64_t kElements = 32768;
    const int64_t block = inner == 1 ? detail::kRows : detail::kAdjacent;
    const int64_t lanes = kElements / std::max<int64_t>(len, 1);
    return std::max<int64_t>(block, lanes / block * block);
}

// Runs rule `r` over every lane of `g`, lane l writing out[l]. On the pool, RuntimeError when
// the pool cannot be created.
template <class R>
Status run_lanes(const R& r, const Lanes& g, double* out, Where where) {
    const int64_t lanes = g.outer * g.inner;
    if (!lanes_pooled(where, lanes)) {
        detail::lane_range(r, g, out, 0, lanes);
        return {};
    }
    return pool::parallel_for(lanes, lane_grain(g.len, g.inner),
                      [&](int64_t lo, int64_t hi) { detail::lane_range(r, g, out, lo, hi); });
}

}  // namespace brontel::stats
