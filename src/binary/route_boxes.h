// Boxes: operands read across the result's order, turned round box by box in a stack buffer with
// the mover's transposing tiles, and the whole-row bodies for boxes of whole short rows.
#pragma once

#include <algorithm>
#include <array>

#include "binary/broadcast.h"
#include "binary/loops.h"
#include "core/record/move.h"
#include "core/record/smallvec.h"
#include "core/walk/walk.h"
#include "threadpool/pool.h"

namespace brontel::binary {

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

// The whole-row bodies. Whole short rows of W elements that follow one another in the result (a transposed tall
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

// Taken when an operand reads across the result's order (plan_boxes describes the walk; the plan
// is in `plan`): box by box, serially or in groups of boxes on the pool. Boxes that hold whole short
// rows of the result take the whole-row bodies where one is compiled for their width.
template <class R>
Status by_boxes(const R& r, const Walk<3>& w, const BoxPlan& plan, bool on_pool) {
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

}  // namespace brontel::binary
