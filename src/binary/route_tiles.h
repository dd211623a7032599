// Row and column tiles: short rows against a repeated row or a column, run as long contiguous
// passes against a tile of whole rows.
#pragma once

#include <algorithm>

#include "binary/broadcast.h"
#include "binary/loops.h"
#include "core/walk/walk.h"
#include "threadpool/pool.h"

namespace brontel::binary {

// Short rows against a repeated row or a column. When the walk's two innermost axes read one
// operand contiguously and write the result contiguously, and the other operand either repeats one
// row of `run` elements along the outer of them (M - row for an (n, k) matrix M and a row of k
// values) or holds one value per row (M / norms for norms of shape (n, 1)), that operand is
// copied into a tile of whole rows and the contiguous loop runs over up to `kTileChunk` elements
// at a time against the tile, instead of one short run per row. Every element meets the same
// element of the other operand as before, so only the time changes.
inline constexpr int64_t kTileRun = 64;     // longest row that is tiled
inline constexpr int64_t kColumnRun = 16;   // longest row against a column that is tiled: longer
                                            // ones run as fast against the value itself
inline constexpr int64_t kTileChunk = 512;  // elements per pass of the contiguous loop, at most
inline constexpr int64_t kTileSize = kTileChunk + 2 * kTileRun;
struct TiledWalk {
    std::optional<Walk<3>> walk;  // the outer axes, then the rows as one axis along which the
                                  // tiled operand's step is 0 (it points at the block's start)
    int rep = 1;                  // the tiled operand
    bool column = false;          // one value per row, rather than one repeated row
    int64_t run = 0;              // elements of a row
    int64_t block = 0;            // elements of the rows (the original two axes) together
    int64_t step = 1;             // the tiled operand's step along its row, or from row to row
    int64_t chunk = 0;            // whole rows, at most kTileChunk elements
    int64_t fill = 0;             // elements of a row tile filled: whole rows, chunk + run at most
    const double* out = nullptr;  // the result's first element: positions are counted from it
};
// Whether w has that form (then `t` describes it).
bool plan_tiles(const Walk<3>& w, TiledWalk& t);

template <class R, int Rep, bool kColumn>
[[gnu::always_inline]] inline void tiled_body(const R& r, const TiledWalk* t, int64_t begin, int64_t end,
                                              bool backward) {
    alignas(64) double tile[kTileSize];
    const double* tiled = nullptr;
    const int64_t run = t->run, block = t->block, chunk = t->chunk, fill = t->fill, step = t->step;
    const double* out = t->out;
    t->walk->run_inline(begin, end, [&](const Walk<3>::Ptrs& p, const Walk<3>::Steps&, int64_t n)
                                        __attribute__((always_inline)) {
        const double* rows = p[Rep];
        if (!kColumn && rows != tiled) {
            for (int64_t j = 0; j < run; ++j) tile[j] = rows[j * step];
            for (int64_t j = run; j < fill; ++j) tile[j] = tile[j - run];
            tiled = rows;
        }
        const double* v = p[1 - Rep];
        double* o = p[2];
        const int64_t pos = o - out;
        turned_runs(n, backward, [&](int64_t lo, int64_t hi) __attribute__((always_inline)) {
            for (int64_t i = lo, m = 0; i < hi; i += m) {
                const int64_t at = (pos + i) % block;  // place in the rows of the two inner axes
                const int64_t phase = at % run;
                m = std::min(chunk, hi - i);
                if constexpr (kColumn) {
                    m = std::min(m, block - at);
                    const double* c = rows + at / run * step;
                    for (int64_t k = 0, filled = -phase; filled < m; ++k, filled += run)
                        for (int64_t j = 0; j < run; ++j) tile[k * run + j] = c[k * step];
                }
                const double* tp = tile + phase;
                if constexpr (Rep == 0) vv_body(r, tp, v + i, o + i, m);
                else vv_body(r, v + i, tp, o + i, m);
            }
        });
    });
}

// Taken when the walk has the form plan_tiles describes (then `t` holds its plan): the tiled walk,
// serially (one run over the whole result turns round as the contiguous passes do) or in pieces on
// the pool, each piece first filling its part of `piece`'s copy.
template <class R>
[[gnu::always_inline]] inline Status by_tiles(const R& r, const TiledWalk& t, bool on_pool, const PieceCopy* piece) {
    auto tiled = [&](int64_t begin, int64_t end, bool backward) {
        if (t.column) {
            if (t.rep == 0) at_vector_level<&tiled_body<R, 0, true>>(r, &t, begin, end, backward);
            else at_vector_level<&tiled_body<R, 1, true>>(r, &t, begin, end, backward);
        } else {
            if (t.rep == 0) at_vector_level<&tiled_body<R, 0, false>>(r, &t, begin, end, backward);
            else at_vector_level<&tiled_body<R, 1, false>>(r, &t, begin, end, backward);
        }
    };
    const int64_t total = t.walk->total();
    if (!on_pool) {
        tiled(0, total, t.walk->axes() == 1 && turned_pass(total));
        return {};
    }
    return pool::parallel_for(total, kGrain, [&](int64_t begin, int64_t end) {
        fill_piece(piece, begin, end);
        tiled(begin, end, false);
    });
}

}  // namespace brontel::binary
