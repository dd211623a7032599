// The broadcasting element-wise driver shared by every two-operand family. A family supplies an
// element rule, a struct whose `apply(x, y)` combines one element of the first operand with one
// of the second (x always from the first); the driver matches the shapes, fixes the result's
// memory order, and runs the rule on the calling thread or, from the `cheap` threshold on, on
// the worker pool. Both roads give the same values.
//
// The roads, the first that fits taken (broadcast_binary, then run_walk for a walk):
//   operands of one shape, both row-major        one flat pass (flat_pass)
//   operands of one shape, otherwise             a walk in the layout rule's order (zip_views)
//   a 0-d operand                                a flat pass over one block, else a walk (scalar_map)
//   broadcast, an operand not row-major          boxes where it reads across, else row-major copies
//   a walk: an operand read across the result    boxes, and whole-row bodies (route_boxes.h)
//   a walk: a repeated row or a column           row or column tiles (route_tiles.h)
//   a walk: anything else                        the per-form walk (route_runs.h)
#pragma once

#include <cstdint>
#include <span>

#include "binary/broadcast.h"
#include "binary/loops.h"
#include "binary/route_boxes.h"
#include "binary/route_runs.h"
#include "binary/route_tiles.h"
#include "core/walk/layout.h"
#include "core/walk/walk.h"
#include "threadpool/pool.h"

namespace brontel::binary {

// The roads of a walk of (a, b, out), the first that fits taken. On the pool each piece first fills
// its part of `piece`'s copy (the walk's positions are then row-major positions), which the boxes,
// reading operands where they are, never have.
template <class R>
Status run_walk(const R& r, const Walk<3>& w, bool on_pool, const PieceCopy* piece = nullptr) {
    if (w.total() == 0) return {};
    if (BoxPlan boxes; !piece && plan_boxes(w, boxes)) return by_boxes(r, w, boxes, on_pool);
    if (TiledWalk tiles; plan_tiles(w, tiles)) return by_tiles(r, tiles, on_pool, piece);
    return by_runs(r, w, on_pool, piece);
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
            BR_TRY(by_boxes(r, w, boxes, on_pool));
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

// Taken when both operands have one shape and are row-major, the common case kept free of the
// general walk: one flat pass over the three blocks, serially (turned round) or in chunks on the pool.
template <class R>
[[gnu::always_inline]] inline Result<Array> flat_pass(const R& r, const Array& a, const Array& b) {
    const int64_t n = a.size();
    Result<Array> out = Array::empty(a.shape());
    if (!out.ok() || n == 0) return out;
    const double* pa = a.base();
    const double* pb = b.base();
    double* po = out->base();
    if (!pooled(n)) {
        at_vector_level<&flat_vv_body<R>>(r, pa, pb, po, n, turned_pass(n));
        return out;
    }
    if (n >= kStreamedElems) {
        BR_TRY(pool::parallel_for(n, kGrain, [&](int64_t lo, int64_t hi) {
            run_vv_streamed(r, pa + lo, pb + lo, po + lo, hi - lo);
        }));
        return out;
    }
    BR_TRY(pool::parallel_for(n, kGrain, [&](int64_t lo, int64_t hi) { run_vv(r, pa + lo, pb + lo, po + lo, hi - lo); }));
    return out;
}

// The driver: same shapes, 0-d first operand, 0-d second operand, then general broadcasting.
template <class R>
Result<Array> broadcast_binary(const Array& a, const Array& b, const R& r = R{}) {
    if (a.shape() == b.shape()) {
        if (a.is_row_major() && b.is_row_major()) return flat_pass(r, a, b);
        return zip_views(r, a.shape(), a.base(), a.strides(), b.base(), b.strides(), pooled(a.size()));
    }
    if (a.ndim() == 0) return scalar_map<Side::Left>(r, b, *a.base());
    if (b.ndim() == 0) return scalar_map<Side::Right>(r, a, *b.base());
    return zip_broadcast(r, a, b);
}

}  // namespace brontel::binary
