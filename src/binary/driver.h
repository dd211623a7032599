// The broadcasting element-wise driver shared by every two-operand family. A family supplies an
// element rule, a struct whose `apply(x, y)` combines one element of the first operand with one
// of the second (x always from the first); the driver matches the shapes, fixes the result's
// memory order, and runs the rule on the calling thread or, from the `cheap` threshold on, on
// the worker pool. Both roads give the same values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/layout.h"
#include "core/move.h"
#include "binary/loops.h"
#include "core/walk.h"
#include "core/array.h"
#include "core/error.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::binary {

// "[2, 3]"; "[]" for a 0-d shape.
std::string shape_text(std::span<const int64_t> shape);

// The common shape of two shapes aligned from the last axis (each pair equal or one of them 1,
// the larger taken); nullopt when a pair fits neither way.
std::optional<Shape> broadcast_shape(std::span<const int64_t> sa, std::span<const int64_t> sb);
// The product of the non-zero lengths fits a signed 64-bit count.
bool countable(std::span<const int64_t> shape);

// Strides of an operand of `shape` padded on the left and stretched onto `out`: kept where the
// lengths agree, 0 where a length 1 is repeated; false when an axis can be neither.
bool stretch_strides(std::span<const int64_t> shape, std::span<const int64_t> strides, std::span<const int64_t> out,
                     Strides& result);

// An operand's row-major copy that the work itself fills: pooled work piece by piece, each piece
// the part that it then reads, so that the copy is written and read by the same thread while it
// is still in that thread's cache (serial work fills it whole first).
struct PieceCopy {
    View source;
    double* copy = nullptr;
};
// Fills positions [begin, end) of the copy, when there is one.
inline void fill_piece(const PieceCopy* piece, int64_t begin, int64_t end) {
    if (piece) move_flat_range(piece->source, piece->copy, begin, end);
}

// The stretch of both operands onto their common shape (the general case of the driver).
struct Broadcast {
    Shape shape;              // output shape
    Strides a_strides;        // operands' strides stretched onto `shape` (0 on repeated axes)
    Strides b_strides;
    const double* a_base = nullptr;
    const double* b_base = nullptr;
    bool column_major = false;    // the result's order: the layout rule for the operands' row-major
                                  // copies stretched (an operand that is row-major is its own
                                  // copy); set only when one of them is not row-major
    std::optional<Array> a_copy;  // row-major copies of operands that are not row-major, once made
    std::optional<Array> b_copy;
    PieceCopy piece;              // a copy left to zip_into to fill (none while `copy` is null):
                                  // only one operand can have the output's shape here, as operands
                                  // of one shape take the driver's first case
    const PieceCopy* piece_copy() const { return piece.copy ? &piece : nullptr; }
};
// ValueError "Incompatible shapes for broadcasting: [..] and [..]" or "Broadcasting failed".
// The operands are stretched where they are; `read_copies` turns them to row-major copies.
Result<Broadcast> plan_broadcast(const Array& a, const Array& b);
// Reads the operands that are not row-major from row-major copies. The copy of an operand of the
// output's own shape (of up to four axes) is allocated here and described in `piece`, to be
// filled by the work (zip_into); others are made here.
Status read_copies(Broadcast& bc, const Array& a, const Array& b);

// Output of an element-wise computation, uninitialised. MemoryError when it cannot be made.
Result<Array> new_output(std::span<const int64_t> shape, bool column_major);

inline bool pooled(int64_t n) { return n > 0 && (uint64_t)n >= (uint64_t)pool::thresholds().cheap; }

// Elements per chunk of pooled work, large enough to pay for the hand-over.
inline constexpr int64_t kGrain = 16384;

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

// Operands read across the result's order. When an operand steps further than 1 along the
// walk's innermost axis (the result's contiguous one) and by 1 along an outer axis (a transposed
// or permuted operand against a row-major result, or the other way round), the result is made box
// by box: a box spans `span` places of that outer axis and `run` of the innermost one, and one of
// two ways turns it round in a stack buffer with the mover's transposing tiles. Short runs (the
// rows of a transposed tall matrix): the rule runs along the outer axis, where that operand is
// contiguous, one line per place of the run into the buffer, and the tiles write the buffer into
// the result's rows. Long runs: the tiles move the operand's part into the buffer in the result's
// order, and the rule runs along the result's rows against it. Every element meets the same
// elements as before, so only the time changes.
inline constexpr int64_t kBoxSize = 1024;  // elements of a box, at most (a buffer of 8 KiB)
inline constexpr int64_t kBoxRun = 128;    // elements of the innermost axis in a box, at most
inline constexpr int64_t kLongRun = 32;    // runs from this long go along the result's rows
inline constexpr int64_t kBoxLeast = 64;   // smaller boxes cost more to plan than they save
struct BoxPlan {
    size_t across = 0;          // the outer axis of the boxes (the innermost is the other)
    int64_t span = 0, run = 0;  // a box's extents along `across` and along the innermost axis
    SmallVec<int64_t, 8> grid;  // boxes along each walk axis (1 for an axis a box holds whole)
    int64_t boxes = 0;
    bool rows = false;          // the rule runs along the result's rows (else along `across`)
    Line form = Line::vv;       // the form of those lines
    int lead = 0;               // the operand that crosses
};
// Whether w has that form (then `plan` describes it).
bool plan_boxes(const Walk<3>& w, BoxPlan& plan);

struct Box {
    std::array<double*, 3> at;  // the box's first element in each view
    int64_t span, run;          // its extents (smaller at the far edges)
};
// Box number i, counted with the innermost axis fastest (a box then ends the result's lines that
// the last one began).
Box box_at(const Walk<3>& w, const BoxPlan& plan, int64_t i);

// Asks for the lines of a box's part of the crossing operand (`run` lines of `span` elements,
// `step` apart) ahead of their use: they lie far apart, more of them than the processor follows
// on its own.
void prefetch_box(const double* at, int64_t step, int64_t span, int64_t run);

// The lines of a box along `across` (steps qa, qb), one for each place j of its run (steps ja,
// jb from one to the next), into buf[j * span ...]; or, with the crossing operand already in the
// buffer, the lines along the result's rows (ja, jb, jo from one row to the next, the steps
// along them those of the form).
template <class R, Line K>
[[gnu::always_inline]] inline void box_body(const R& r, const double* a, int64_t ja, int64_t qa, const double* b,
                                            int64_t jb, int64_t qb, double* o, int64_t jo, int64_t lines,
                                            int64_t n) {
    for (int64_t j = 0; j < lines; ++j) line_body<K>(r, a + j * ja, qa, b + j * jb, qb, o + j * jo, 1, n);
}
template <class R>
using BoxBody = void (*)(R, const double*, int64_t, int64_t, const double*, int64_t, int64_t, double*, int64_t,
                         int64_t, int64_t);

// Whole short rows of W elements that follow one another in the result (a transposed tall
// matrix against a row, a column or another transposed matrix): the rule runs row by row, each
// row's W elements read from the crossing operand's W lines (`lead`, lines `jl` apart, contiguous
// along the rows) and the other operand's (lines `jo` apart, stepping by Step, 0 or 1, from row
// to row), and the row written whole, so that the reads and the writes of a box overlap instead
// of taking turns through the buffer.
template <class R, int W, int Lead, int Step>
[[gnu::always_inline]] inline void whole_rows_body(const R& r, const double* lead, int64_t jl, const double* other,
                                                   int64_t jo, double* __restrict out, int64_t rows) {
    const double* lines[W];
    const double* others[W];
    double fixed[W];
    for (int j = 0; j < W; ++j) {
        lines[j] = lead + j * jl;
        others[j] = other + j * jo;
        fixed[j] = others[j][0];
    }
    for (int64_t i = 0; i < rows; ++i) {
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            const double x = lines[j][i];
            const double y = Step == 0 ? fixed[j] : others[j][i];
            out[i * W + j] = Lead == 0 ? r.apply(x, y) : r.apply(y, x);
        }
    }
}
template <class R>
using WholeRowsBody = void (*)(R, const double*, int64_t, const double*, int64_t, double*, int64_t);

template <class R, int W>
WholeRowsBody<R> whole_rows_for(int lead, int64_t step) {
    if (lead == 0)
        return step == 0 ? pick_body<&whole_rows_body<R, W, 0, 0>>() : pick_body<&whole_rows_body<R, W, 0, 1>>();
    return step == 0 ? pick_body<&whole_rows_body<R, W, 1, 0>>() : pick_body<&whole_rows_body<R, W, 1, 1>>();
}
// The body for rows of `width` elements, or null when no body is compiled for that width (and for
// the rules with a cheaper form on a common range, whose blocks the line loops keep).
template <class R>
WholeRowsBody<R> whole_rows_for(int64_t width, int lead, int64_t step) {
    if constexpr (SmallForm<R>) {
        return nullptr;
    } else {
        switch (width) {
            case 2: return whole_rows_for<R, 2>(lead, step);
            case 3: return whole_rows_for<R, 3>(lead, step);
            case 4: return whole_rows_for<R, 4>(lead, step);
            case 8: return whole_rows_for<R, 8>(lead, step);
            default: return nullptr;
        }
    }
}

template <class R>
BoxBody<R> box_body_for(Line form) {
    switch (form) {
        case Line::scalar_first: return pick_body<&box_body<R, Line::scalar_first>>();
        case Line::scalar_second: return pick_body<&box_body<R, Line::scalar_second>>();
        default: return pick_body<&box_body<R, Line::vv>>();
    }
}

// Boxes [begin, end) of the plan, from the last when `backward` (a serial pass turned round).
template <class R>
void run_boxes(const R& r, const Walk<3>& w, const BoxPlan& plan, BoxBody<R> body, TransposeTile tile,
               WholeRowsBody<R> whole, int64_t begin, int64_t end, bool backward) {
    // Lines of the buffer a little more than a box's span apart: lines a power of two apart
    // would share their places in the first-level cache.
    alignas(64) double buffer[kBoxSize + 8 * kLongRun];
    const size_t across = plan.across, in = w.axes() - 1;
    const int lead = plan.lead;
    const int64_t qo = w.step(2, across), jl = w.step(lead, in);
    int64_t along[2] = {w.step(0, in), w.step(1, in)}, over[2] = {w.step(0, across), w.step(1, across)};
    auto number = [&](int64_t t) { return backward ? end - 1 - (t - begin) : t; };
    Box next = box_at(w, plan, number(begin));
    for (int64_t t = begin; t < end; ++t) {
        Box box = next;
        if (t + 1 < end) {
            next = box_at(w, plan, number(t + 1));
            // Short runs read long lines, which the processor follows on its own.
            if (plan.rows) prefetch_box(next.at[lead], jl, next.span, next.run);
        }
        if (whole) {
            whole(r, box.at[lead], jl, box.at[1 - lead], along[1 - lead], box.at[2], box.span);
        } else if (plan.rows) {
            tile(box.at[lead], jl, buffer, box.run, box.span, box.run);
            box.at[lead] = buffer;
            along[lead] = 1;
            over[lead] = box.run;
            body(r, box.at[0], over[0], along[0], box.at[1], over[1], along[1], box.at[2], qo, box.span, box.run);
        } else {
            const int64_t apart = box.span + 8;
            body(r, box.at[0], along[0], over[0], box.at[1], along[1], over[1], buffer, apart, box.run, box.span);
            tile(buffer, apart, box.at[2], qo, box.span, box.run);
        }
    }
}

template <class R>
Status run_all_boxes(const R& r, const Walk<3>& w, const BoxPlan& plan, bool on_pool) {
    const BoxBody<R> body = box_body_for<R>(plan.form);
    const TransposeTile tile = transpose_tile_kernel();
    // Rows written whole: the boxes hold whole rows of the result, which follow one another.
    const size_t in = w.axes() - 1;
    const bool whole_rows = !plan.rows && plan.run == w.length(in) && w.step(2, plan.across) == plan.run;
    const WholeRowsBody<R> whole =
            whole_rows ? whole_rows_for<R>(plan.run, plan.lead, w.step(1 - plan.lead, plan.across)) : nullptr;
    if (!on_pool) {
        run_boxes(r, w, plan, body, tile, whole, 0, plan.boxes, turned_pass(w.total()));
        return {};
    }
    const int64_t grain = std::max<int64_t>(1, kGrain / (plan.span * plan.run));
    return pool::parallel_for(plan.boxes, grain, [&](int64_t begin, int64_t end) {
        run_boxes(r, w, plan, body, tile, whole, begin, end, false);
    });
}

// Runs the walk of (a, b, out) serially or on the pool, by boxes or tiled where it can be. On the
// pool each piece first fills its part of `piece`'s copy (the walk's positions are then row-major
// positions).
template <class R>
Status run_walk(const R& r, const Walk<3>& w, bool on_pool, const PieceCopy* piece = nullptr) {
    if (w.total() == 0) return {};
    BoxPlan boxes;
    if (!piece && plan_boxes(w, boxes)) return run_all_boxes(r, w, boxes, on_pool);
    TiledWalk t;
    if (plan_tiles(w, t)) {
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
            // One run over the whole result turns round as the contiguous passes do.
            tiled(0, total, t.walk->axes() == 1 && turned_pass(total));
            return {};
        }
        return pool::parallel_for(total, kGrain, [&](int64_t begin, int64_t end) {
            fill_piece(piece, begin, end);
            tiled(begin, end, false);
        });
    }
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

// Walk of two views of `shape` into `out`, made in the order `col`. `piece`, when given, is the
// row-major copy of an operand of `shape`, still to be filled.
template <class R>
Status zip_into(const R& r, Array& out, std::span<const int64_t> shape, const double* a, std::span<const int64_t> sa,
                const double* b, std::span<const int64_t> sb, bool col, bool on_pool,
                const PieceCopy* piece = nullptr) {
    if (out.size() == 0) return {};
    // On the calling thread, or with positions in another order than the copy's own, the copy is
    // filled whole first.
    if (col || !on_pool) {
        fill_piece(piece, 0, out.size());
        piece = nullptr;
    }
    Walk<3> w(shape, {sa.data(), sb.data(), out.strides().data()},
              {const_cast<double*>(a), const_cast<double*>(b), out.base()}, col);
    return run_walk(r, w, on_pool, piece);
}

// Walk of two views of `shape` into a new output whose order the layout rule gives for them.
template <class R>
Result<Array> zip_views(const R& r, std::span<const int64_t> shape, const double* a, std::span<const int64_t> sa,
                        const double* b, std::span<const int64_t> sb, bool on_pool) {
    GroupLayout g;
    g.add(shape, sa);
    g.add(shape, sb);
    const bool col = g.column_major();
    BR_ASSIGN(Array out, new_output(shape, col));
    BR_TRY(zip_into(r, out, shape, a, sa, b, sb, col, on_pool));
    return out;
}

// Broadcast operands: read where they are when an operand that is not row-major can be read by
// boxes, else from row-major copies; the result's order is the same either way.
template <class R>
Result<Array> zip_broadcast(const R& r, const Array& a, const Array& b) {
    BR_ASSIGN(Broadcast bc, plan_broadcast(a, b));
    const bool on_pool = pooled(checked_size(bc.shape).value_or(0));
    if (a.is_row_major() && b.is_row_major())
        return zip_views(r, bc.shape, bc.a_base, bc.a_strides, bc.b_base, bc.b_strides, on_pool);
    BR_ASSIGN(Array out, new_output(bc.shape, bc.column_major));
    if (out.size() == 0) return out;
    {
        Walk<3> w(bc.shape, {bc.a_strides.data(), bc.b_strides.data(), out.strides().data()},
                  {const_cast<double*>(bc.a_base), const_cast<double*>(bc.b_base), out.base()}, bc.column_major);
        BoxPlan boxes;
        if (plan_boxes(w, boxes)) {
            BR_TRY(run_all_boxes(r, w, boxes, on_pool));
            return out;
        }
    }
    BR_TRY(read_copies(bc, a, b));
    BR_TRY(zip_into(r, out, bc.shape, bc.a_base, bc.a_strides, bc.b_base, bc.b_strides, bc.column_major, on_pool,
                    bc.piece_copy()));
    return out;
}

// rule(s, y) for every element y of c (left) or rule(x, s) for every x of c (right). Below the
// threshold a result over an operand that fills one block of memory keeps the operand's strides
// and is computed in one pass over memory, and any other operand gives a row-major result; on
// the pool the result follows the layout rule for c alone.
enum class Side { Left, Right };
template <Side S, class R>
Result<Array> scalar_map(const R& r, const Array& c, double s) {
    const int64_t n = c.size();
    const bool on_pool = pooled(n);
    int64_t low = 0;
    if (!on_pool && is_one_block(c.shape(), c.strides(), &low)) {
        Result<Array> out = Array::empty_strided(c.shape(), c.strides());
        if (!out.ok() || n == 0) return out;
        const double* in = c.base() + low;
        double* o = out->base() + low;
        at_vector_level<&flat_scalar_body<S == Side::Left, R>>(r, s, in, o, n, turned_pass(n));
        return out;
    }
    GroupLayout g;
    g.add(c.shape(), c.strides());
    const bool col = on_pool && g.column_major();
    BR_ASSIGN(Array out, new_output(c.shape(), col));
    if (n == 0) return out;
    const Strides zero(c.ndim(), 0);
    double* cp = const_cast<double*>(c.base());
    const int64_t* cs = c.strides().data();
    Walk<3> w = S == Side::Left ? Walk<3>(c.shape(), {zero.data(), cs, out.strides().data()}, {&s, cp, out.base()}, col)
                                : Walk<3>(c.shape(), {cs, zero.data(), out.strides().data()}, {cp, &s, out.base()}, col);
    BR_TRY(run_walk(r, w, on_pool));
    return out;
}

// The driver: same shapes, 0-d first operand, 0-d second operand, then general broadcasting.
template <class R>
Result<Array> broadcast_binary(const Array& a, const Array& b, const R& r = R{}) {
    if (a.shape() == b.shape()) {
        const int64_t n = a.size();
        const bool on_pool = pooled(n);
        // Both row-major: one flat pass, the common case kept free of the general walk.
        if (a.is_row_major() && b.is_row_major()) {
            Result<Array> out = Array::empty(a.shape());
            if (!out.ok() || n == 0) return out;
            const double* pa = a.base();
            const double* pb = b.base();
            double* po = out->base();
            if (!on_pool) {
                at_vector_level<&flat_vv_body<R>>(r, pa, pb, po, n, turned_pass(n));
                return out;
            }
            BR_TRY(pool::parallel_for(n, kGrain, [&](int64_t lo, int64_t hi) {
                run_vv(r, pa + lo, pb + lo, po + lo, hi - lo);
            }));
            return out;
        }
        return zip_views(r, a.shape(), a.base(), a.strides(), b.base(), b.strides(), on_pool);
    }
    if (a.ndim() == 0) return scalar_map<Side::Left>(r, b, *a.base());
    if (b.ndim() == 0) return scalar_map<Side::Right>(r, a, *b.base());
    return zip_broadcast(r, a, b);
}

}  // namespace brontel::binary
