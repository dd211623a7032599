#include "binary/driver.h"

namespace brontel::binary {

std::string shape_text(std::span<const int64_t> shape) {
    std::string out = "[";
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) out += ", ";
        out += std::to_string(shape[k]);
    }
    out += "]";
    return out;
}

Result<Array> new_output(std::span<const int64_t> shape, bool column_major) {
    if (!column_major) return Array::empty(shape);
    return Array::empty_strided(shape, col_major_strides(shape));
}

std::optional<Shape> broadcast_shape(std::span<const int64_t> sa, std::span<const int64_t> sb) {
    const size_t nd = std::max(sa.size(), sb.size());
    Shape out(nd, 1);
    for (size_t k = 0; k < nd; ++k) {
        int64_t x = k + sa.size() >= nd ? sa[k + sa.size() - nd] : 1;
        int64_t y = k + sb.size() >= nd ? sb[k + sb.size() - nd] : 1;
        if (x != 1 && y != 1 && x != y) return std::nullopt;
        out[k] = std::max(x, y);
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

    // Operands that are row-major already are stretched in place: a row-major copy would
    // have the same strides on every axis that is walked.
    const double* base_a = a.base();
    const double* base_b = b.base();
    Strides rm_a, rm_b;
    std::span<const int64_t> st_a = a.strides(), st_b = b.strides();
    if (!a.is_row_major()) {
        rm_a = row_major_strides(sa);
        st_a = rm_a;
    }
    if (!b.is_row_major()) {
        rm_b = row_major_strides(sb);
        st_b = rm_b;
    }
    if (!stretch_strides(sa, st_a, bc.shape, bc.a_strides) || !stretch_strides(sb, st_b, bc.shape, bc.b_strides))
        return value_error("Broadcasting failed");
    if (!a.is_row_major()) {
        BR_ASSIGN(bc.a_copy, a.to_row_major());
        base_a = bc.a_copy->base();
    }
    if (!b.is_row_major()) {
        BR_ASSIGN(bc.b_copy, b.to_row_major());
        base_b = bc.b_copy->base();
    }
    bc.a_base = base_a;
    bc.b_base = base_b;
    return bc;
}

}  // namespace brontel::binary
