// The broadcasting element-wise driver shared by every two-operand family. A family supplies an
// element rule, a struct whose `apply(x, y)` combines one element of the first operand with one
// of the second (x always from the first); the driver matches the shapes, fixes the result's
// memory order, and runs the rule on the calling thread or, from the `cheap` threshold on, on
// the worker pool. Both roads give the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/layout.h"
#include "core/serial_runs.h"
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

// The stretch of both operands onto their common shape (the general case of the driver).
struct Broadcast {
    Shape shape;              // output shape
    Strides a_strides;        // operands' strides stretched onto `shape` (0 on repeated axes)
    Strides b_strides;
    const double* a_base = nullptr;
    const double* b_base = nullptr;
    std::optional<Array> a_copy;  // row-major copies of operands that are not row-major
    std::optional<Array> b_copy;
};
// ValueError "Incompatible shapes for broadcasting: [..] and [..]" or "Broadcasting failed".
Result<Broadcast> plan_broadcast(const Array& a, const Array& b);

// Output of an element-wise computation, uninitialised. MemoryError when it cannot be made.
Result<Array> new_output(std::span<const int64_t> shape, bool column_major);

inline bool pooled(int64_t n) { return n > 0 && (uint64_t)n >= (uint64_t)pool::thresholds().cheap; }

// Elements per chunk of pooled work, large enough to pay for the hand-over.
inline constexpr int64_t kGrain = 16384;

// Runs the walk of (a, b, out) serially or on the pool.
template <class R>
Status run_walk(const R& r, const Walk<3>& w, bool on_pool) {
    auto body = [&](int64_t begin, int64_t end) {
        w.run(begin, end, [&](const Walk<3>::Ptrs& p, const Walk<3>::Steps& s, int64_t n) {
            run_line(r, p[0], s[0], p[1], s[1], p[2], s[2], n);
        });
    };
    if (!on_pool) {
        body(0, w.total());
        return {};
    }
    return pool::parallel_for(w.total(), kGrain, body);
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
    if (out.size() == 0) return out;
    Walk<3> w(shape, {sa.data(), sb.data(), out.strides().data()},
              {const_cast<double*>(a), const_cast<double*>(b), out.base()}, col);
    BR_TRY(run_walk(r, w, on_pool));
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
        serial_runs(n, [&](int64_t lo, int64_t hi) { run_scalar<S == Side::Left>(r, s, in + lo, o + lo, hi - lo); });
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
                serial_runs(n, [&](int64_t lo, int64_t hi) { run_vv(r, pa + lo, pb + lo, po + lo, hi - lo); });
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
    BR_ASSIGN(Broadcast bc, plan_broadcast(a, b));
    const int64_t n = checked_size(bc.shape).value_or(0);
    return zip_views(r, bc.shape, bc.a_base, bc.a_strides, bc.b_base, bc.b_strides, pooled(n));
}

}  // namespace brontel::binary
