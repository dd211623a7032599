/*
 * Plans how two arrays are stretched onto their common shape. The shape is computed, checked for a
 * countable element total, and each operand's strides are stretched onto it; plan_broadcast then
 * picks the result's order. read_copies must follow plan_broadcast on the same operands, because
 * it overwrites the strides and bases of every non-row-major operand with those of its row-major
 * copy.
 */
#include "binary/broadcast.h"

#include <algorithm>

#include "core/walk/layout.h"

namespace brontel::binary {

Result<Array> new_output(std::span<const int64_t> shape, bool column_major) {
    if (!column_major) return Array::empty(shape);
    return Array::empty_strided(shape, col_major_strides(shape));
}

std::optional<Shape> broadcast_shape(std::span<const int64_t> sa, std::span<const int64_t> sb) {
    const size_t nd = std::max(sa.size(), sb.size());
    Shape out(nd, 1);
    for (size_t k = 0; k < nd; ++k) {
        // Axes align from the right and missing leading axes read 1, so [3, 1] against [2, 1, 4]
        // gives [2, 3, 4].
        int64_t x = k + sa.size() >= nd ? sa[k + sa.size() - nd] : 1;
        int64_t y = k + sb.size() >= nd ? sb[k + sb.size() - nd] : 1;
        if (x != 1 && y != 1 && x != y) return std::nullopt;
        out[k] = x == 1 ? y : x;
    }
    return out;
}

bool countable(std::span<const int64_t> shape) {
    int64_t count = 1;
    for (int64_t d : shape)
        if (d != 0 && __builtin_mul_overflow(count, d, &count)) return false;
    return true;
}

bool stretch_strides(std::span<const int64_t> shape, std::span<const int64_t> strides, std::span<const int64_t> out,
             Strides& result) {
    // out must have at least as many axes as shape. For example, shape [3, 1] with strides [s, t]
    // onto [2, 3, 4] gives [0, s, 0].
    const size_t nd = out.size(), pad = nd - shape.size();
    result = Strides(nd, 0);
    for (size_t k = 0; k < nd; ++k) {
        int64_t len = k < pad ? 1 : shape[k - pad];
        if (len == out[k]) result[k] = k < pad ? 0 : strides[k - pad];
        else if (len != 1) return false;
    }
    return true;
}

Result<Broadcast> plan_broadcast(const Array& a, const Array& b) {
    const Shape& sa = a.shape();
    const Shape& sb = b.shape();
    Broadcast bc;
    std::optional<Shape> out = broadcast_shape(sa, sb);
    if (!out) return value_error("Incompatible shapes for broadcasting: " + shape_text(sa) + " and " + shape_text(sb));
    if (!countable(*out)) return value_error("Broadcasting failed");
    bc.shape = std::move(*out);
    if (!stretch_strides(sa, a.strides(), bc.shape, bc.a_strides) ||
        !stretch_strides(sb, b.strides(), bc.shape, bc.b_strides))
        return value_error("Broadcasting failed");
    bc.a_base = a.base();
    bc.b_base = b.base();
    // The order is that of the row-major copies, whether or not the work reads them (operands
    // that are both row-major leave it to zip_views).
    if (a.is_row_major() && b.is_row_major()) return bc;
    GroupLayout g;
    Strides layout;
    // A row-major operand's own stretched strides stand for its copy; any other operand is weighed
    // with the strides its row-major copy would have.
    for (const Array* x : {&a, &b}) {
        if (x->is_row_major()) {
            g.add(bc.shape, x == &a ? bc.a_strides : bc.b_strides);
            continue;
        }
        if (!stretch_strides(x->shape(), row_major_strides(x->shape()), bc.shape, layout))
            return value_error("Broadcasting failed");
        g.add(bc.shape, layout);
    }
    bc.column_major = g.column_major();
    return bc;
}

Status read_copies(Broadcast& bc, const Array& a, const Array& b) {
    // Operands that are row-major already are read in place: a row-major copy would have the same
    // strides on every axis that is walked.
    auto copy = [&](const Array& x, std::optional<Array>& slot, Strides& strides, const double*& base) -> Status {
        if (x.is_row_major()) return {};
        if (!stretch_strides(x.shape(), row_major_strides(x.shape()), bc.shape, strides))
            return value_error("Broadcasting failed");
        // Only the first qualifying operand, a before b, gets a piece copy, allocated
        // uninitialised here; every other copy is made whole now.
        if (!bc.piece.copy && x.shape() == bc.shape && x.ndim() <= 4) {
            BR_ASSIGN(slot, Array::empty(x.shape()));
            bc.piece = PieceCopy{x.view(), slot->base()};
        } else {
            BR_ASSIGN(slot, x.to_row_major());
        }
        base = slot->base();
        return {};
    };
    BR_TRY(copy(a, bc.a_copy, bc.a_strides, bc.a_base));
    BR_TRY(copy(b, bc.b_copy, bc.b_strides, bc.b_base));
    return {};
}

}  // namespace brontel::binary
