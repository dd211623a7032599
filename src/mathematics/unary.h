// The unary map engine: one real array in, a new real array of the same shape out, an element
// rule applied to every element. A rule is a struct with `double apply(double v) const`; it may
// carry constant state (a rounding factor, clipping bounds) that every thread reads. A rule whose
// neighbouring elements can share work (interp starts each search where the last one ended) may
// also bring its own loop over one run of elements,
// `void run(const double* in, int64_t in_step, double* out, int64_t out_step, int64_t n) const`,
// which gives every element the value `apply` gives it.
//
// Serial road: an input that fills one block of memory (any axis order, strides of either sign)
// gives a result with the input's strides, filled in one pass over memory; any other input gives
// a row-major result filled in logical order. Pooled road (`unary_map` at or above the threshold
// of its cost class): the result's order is the layout vote for the input alone, and chunks of
// the lock-step walk over (input, result) run on the pool. On either road, rows that read the input
// across its storage order go tile by tile (core/walk/row_tiles.h). Both roads apply the same rule to
// each element, so the values never depend on the road, the layout or the number of threads.
#pragma once

#include <cstdint>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/layout.h"
#include "core/walk/row_tiles.h"
#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"
#include "threadpool/pool.h"
#include "core/stop/stop.h"
#include "threadpool/thresholds.h"

namespace brontel::math {

template <class R>
concept HasRunLoop = requires(const R& r, const double* in, double* out, int64_t n) { r.run(in, n, out, n, n); };

template <class R>
[[gnu::always_inline]] inline void map_body(const R& r, const double* __restrict in, double* __restrict out,
                                            int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = r.apply(in[i]);
}

// A contiguous run: the rule's own loop, or the element loop compiled per vector level.
template <class R>
void map_run(const R& r, const double* in, double* out, int64_t n) {
    if constexpr (HasRunLoop<R>) r.run(in, 1, out, 1, n);
    else at_vector_level<&map_body<R>>(r, in, out, n);
}

template <class R>
void map_strided(const R& r, const double* in, int64_t si, double* out, int64_t so, int64_t n) {
    if constexpr (HasRunLoop<R>) r.run(in, si, out, so, n);
    else
        for (int64_t i = 0; i < n; ++i) out[i * so] = r.apply(in[i * si]);
}

// A run read with a step into a contiguous result (the input stored in another order than the
// result): gathered into a block on the stack, then mapped by the contiguous loop, so the rule
// still runs in vector registers. The same rule on the same elements: the same values.
inline constexpr int64_t kGatherBlock = 256;

// `run(block, out, m)` maps each gathered block.
template <class Run>
[[gnu::always_inline]] inline void gather_blocks(const double* in, int64_t si, double* out, int64_t n, Run run) {
    double buf[kGatherBlock];
    for (int64_t b = 0; b < n; b += kGatherBlock) {
        const int64_t m = n - b < kGatherBlock ? n - b : kGatherBlock;
        const double* q = in + b * si;
        for (int64_t k = 0; k < m; ++k) buf[k] = q[k * si];
        run(buf, out + b, m);
    }
}

template <class R>
void map_gathered(const R& r, const double* in, int64_t si, double* out, int64_t n) {
    gather_blocks(in, si, out, n, [&](const double* b, double* o, int64_t m) { map_run(r, b, o, m); });
}

// One run of a walk over (input, result).
template <class R>
inline void map_line(const R& r, const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t n) {
    if (s[0] == 1 && s[1] == 1) map_run(r, p[0], p[1], n);
    else if (s[1] == 1 && n >= 16) map_gathered(r, p[0], s[0], p[1], n);
    else map_strided(r, p[0], s[0], p[1], s[1], n);
}

// The same three roads for a rule without its own loop, with every loop inlined: part of a walk
// body compiled once per vector level.
template <class R>
[[gnu::always_inline]] inline void map_line_body(const R& r, const double* in, int64_t si, double* out, int64_t so,
                                                 int64_t n) {
    if (si == 1 && so == 1) {
        map_body(r, in, out, n);
    } else if (so == 1 && n >= 16) {
        gather_blocks(in, si, out, n,
                      [&](const double* b, double* o, int64_t m) __attribute__((always_inline)) { map_body(r, b, o, m); });
    } else {
        for (int64_t i = 0; i < n; ++i) out[i * so] = r.apply(in[i * si]);
    }
}

// Positions [begin, end) of the walk w, its runs' loops inlined: compiled once per vector level,
// so a call picks its level once, not once per run. Rows that read the input across its storage
// order go tile by tile (core/walk/row_tiles.h), transposed by `tile`, the mover's tile kernel the call
// picked with its body.
template <class R>
[[gnu::always_inline]] inline void map_walk_body(const R& r, const Walk<2>* w, int64_t begin, int64_t end,
                                                 TransposeTile tile) {
    auto line = [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t n) __attribute__((always_inline)) {
        map_line_body(r, p[0], s[0], p[1], s[1], n);
    };
    const RowTiles t = plan_row_tiles(*w);
    if (!t) return w->run_inline(begin, end, line);
    auto map = [&](const double* b, double* o, int64_t n) __attribute__((always_inline)) { map_body(r, b, o, n); };
    run_row_tiles(*w, t, begin, end, line,
                  [&](const double* in, double* out, int64_t g)
                          __attribute__((always_inline)) { map_row_tile(t, in, out, g, tile, map); });
}

// The loop over a walk's positions [begin, end) for rule R, picked once per call: the walk body at
// the level in force, or, for a rule with its own loop (which made its own choices when it was
// made), the plain walk. Either takes the mover's tile kernel, picked once per call with it.
template <class R>
void map_walk_plain(const R& r, const Walk<2>* w, int64_t begin, int64_t end, TransposeTile tile) {
    auto line = [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t k) { map_line(r, p, s, k); };
    const RowTiles t = plan_row_tiles(*w);
    if (!t) return w->run(begin, end, line);
    run_row_tiles(*w, t, begin, end, line, [&](const double* in, double* out, int64_t g) {
        map_row_tile(t, in, out, g, tile, [&](const double* b, double* o, int64_t n) { map_run(r, b, o, n); });
    });
}
template <class R>
auto pick_map_walk() {
    if constexpr (HasRunLoop<R>) return &map_walk_plain<R>;
    else return pick_body<&map_walk_body<R>>();
}

// Uninitialised result of `shape`, row-major or column-major. MemoryError when it cannot be made.
inline Result<Array> map_output(std::span<const int64_t> shape, bool column_major) {
    if (!column_major) return Array::empty(shape);
    return Array::empty_strided(shape, col_major_strides(shape));
}

// Elements per chunk on the pool: a map of its class at the default threshold makes 12 to 32
// chunks, so it still reaches every worker, and each chunk costs far more than its hand-over.
inline int64_t map_grain(pool::Cost c) {
    switch (c) {
        case pool::Cost::cheap: return 16384;
        case pool::Cost::medium: return 4096;
        default: return 1024;
    }
}

// Positions [0, n) by `run(begin, end)`, in pieces between which a signal may stop the call.
template <class Run>
Status in_stoppable_pieces(int64_t n, const Run& run) {
    constexpr int64_t kPiece = int64_t{1} << 20;
    if (n <= kPiece) {
        run(0, n);
        return {};
    }
    pool::StopScope scope;
    for (int64_t b = 0; b < n; b += kPiece) {
        if (pool::stop_requested()) return ErrorValue::stopped();
        run(b, n - b < kPiece ? n : b + kPiece);
    }
    return {};
}

// The serial road, whatever the size.
template <class R>
Result<Array> serial_map(const Array& x, const R& r = R{}) {
    const int64_t n = x.size();
    int64_t low = 0;
    if (is_one_block(x.shape(), x.strides(), &low)) {
        BR_ASSIGN(Array out, Array::empty_strided(x.shape(), x.strides()));
        const double* in = x.base() + low;
        double* o = out.base() + low;
        BR_TRY(in_stoppable_pieces(n, [&](int64_t b, int64_t e) { map_run(r, in + b, o + b, e - b); }));
        return out;
    }
    BR_ASSIGN(Array out, Array::empty(x.shape()));
    Walk<2> w(x.shape(), {x.strides().data(), out.strides().data()}, {const_cast<double*>(x.base()), out.base()},
              false);
    const auto walk = pick_map_walk<R>();
    const TransposeTile tile = transpose_tile_kernel();
    BR_TRY(in_stoppable_pieces(w.total(), [&](int64_t b, int64_t e) { walk(r, &w, b, e, tile); }));
    return out;
}

// The engine: serial below the threshold of class `c` (read once), pooled at or above it.
// RuntimeError when the pool cannot be built; the lock is neither taken nor released here.
template <class R>
Result<Array> unary_map(const Array& x, pool::Cost c, const R& r = R{}) {
    if (!pool::use_pool(c, x.size())) return serial_map(x, r);
    GroupLayout g;
    g.add(x.shape(), x.strides());
    const bool col = g.column_major();
    BR_ASSIGN(Array out, map_output(x.shape(), col));
    Walk<2> w(x.shape(), {x.strides().data(), out.strides().data()}, {const_cast<double*>(x.base()), out.base()},
              col);
    const auto walk = pick_map_walk<R>();
    const TransposeTile tile = transpose_tile_kernel();
    BR_TRY(pool::parallel_for(w.total(), map_grain(c),
                              [&](int64_t begin, int64_t end) { walk(r, &w, begin, end, tile); }));
    return out;
}

}  // namespace brontel::math
