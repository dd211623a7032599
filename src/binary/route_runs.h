// The per-form walk, the road every element-wise walk takes when no other fits: the runs of the
// walk's innermost axis, each through the line loop of its form (both contiguous, one a number, one
// strided, ...), the form chosen once per call.
#pragma once

#include "binary/broadcast.h"
#include "binary/loops.h"
#include "core/walk/walk.h"
#include "threadpool/pool.h"

namespace brontel::binary {

// Every position [begin, end) of the walk w, whose runs have form K, with the runs' loop inlined:
// compiled once per vector level and form, so a call picks its level and form once, not once per
// run. A serial walk of the whole result turns round as the contiguous passes do (`turned_runs`).
template <class R, Line K>
[[gnu::always_inline]] inline void walk_body(const R& r, const Walk<3>* w, int64_t begin, int64_t end,
                                             bool backward) {
    turned_runs(end - begin, backward, [&](int64_t lo, int64_t hi) __attribute__((always_inline)) {
        w->run_inline(begin + lo, begin + hi,
                      [&](const Walk<3>::Ptrs& p, const Walk<3>::Steps& s, int64_t n) __attribute__((always_inline)) {
                          line_body<K>(r, p[0], s[0], p[1], s[1], p[2], s[2], n);
                      });
    });
}

template <class R, Line K>
void walk_at_level(const R& r, const Walk<3>& w, int64_t begin, int64_t end, bool backward) {
    at_vector_level<&walk_body<R, K>>(r, &w, begin, end, backward);
}

// The walk at the level for the form of w's runs.
template <class R>
auto walk_for(const Walk<3>& w) {
    const size_t in = w.axes() - 1;
    switch (line_form(w.step(0, in), w.step(1, in), w.step(2, in))) {
        case Line::vv: return &walk_at_level<R, Line::vv>;
        case Line::scalar_first: return &walk_at_level<R, Line::scalar_first>;
        case Line::scalar_second: return &walk_at_level<R, Line::scalar_second>;
        case Line::vg: return &walk_at_level<R, Line::vg>;
        case Line::gv: return &walk_at_level<R, Line::gv>;
        default: return &walk_at_level<R, Line::strided>;
    }
}

// Taken when neither the boxes nor the tiles fit the walk: every run through its form's loop,
// serially (turned round as the contiguous passes are) or in pieces on the pool, each piece first
// filling its part of `piece`'s copy.
template <class R>
[[gnu::always_inline]] inline Status by_runs(const R& r, const Walk<3>& w, bool on_pool, const PieceCopy* piece) {
    const auto walk = walk_for<R>(w);
    if (!on_pool) {
        walk(r, w, 0, w.total(), turned_pass(w.total()));
        return {};
    }
    return pool::parallel_for(w.total(), kGrain, [&](int64_t begin, int64_t end) {
        fill_piece(piece, begin, end);
        walk(r, w, begin, end, false);
    });
}

}  // namespace brontel::binary
