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
    auto copy = [&](const Array& x, std::optional<Array>& slot) -> Status {
        if (!bc.piece.copy && x.shape() == bc.shape && x.ndim() <= 4) {
            BR_ASSIGN(slot, Array::empty(x.shape()));
            bc.piece = PieceCopy{x.view(), slot->base()};
            return {};
        }
        BR_ASSIGN(slot, x.to_row_major());
        return {};
    };
    if (!a.is_row_major()) {
        BR_TRY(copy(a, bc.a_copy));
        base_a = bc.a_copy->base();
    }
    if (!b.is_row_major()) {
        BR_TRY(copy(b, bc.b_copy));
        base_b = bc.b_copy->base();
    }
    bc.a_base = base_a;
    bc.b_base = base_b;
    return bc;
}

}  // namespace brontel::binary

namespace brontel::binary {

bool plan_tiles(const Walk<3>& w, TiledWalk& t) {
    const size_t axes = w.axes();
    if (axes < 2) return false;
    const size_t in = axes - 1, q = axes - 2;
    const int64_t run = w.length(in), rows = w.length(q);
    if (run > kTileRun || w.step(2, in) != 1 || w.step(2, q) != run) return false;
    // The other operand is read contiguously through both axes; the tiled one repeats a row
    // (step 0 from row to row) or holds one value per row (step 0 along the row).
    int rep = -1;
    bool column = false;
    for (int v = 0; v < 2; ++v) {
        if (w.step(1 - v, in) != 1 || w.step(1 - v, q) != run) continue;
        if (w.step(v, q) == 0 && w.step(v, in) != 0) rep = v;
        if (w.step(v, in) == 0 && w.step(v, q) != 0 && run <= kColumnRun) rep = v, column = true;
    }
    if (rep < 0) return false;
    // The rows of both inner axes as one axis; the outer axes as they are.
    SmallVec<int64_t, 8> shape;
    std::array<SmallVec<int64_t, 8>, 3> steps;
    for (size_t k = 0; k < q; ++k) {
        shape.push_back(w.length(k));
        for (size_t v = 0; v < 3; ++v) steps[v].push_back(w.step(v, k));
    }
    shape.push_back(rows * run);
    for (int v = 0; v < 3; ++v) steps[v].push_back(v == rep ? 0 : 1);
    t.walk.emplace(std::span<const int64_t>(shape.data(), shape.size()),
                   std::array<const int64_t*, 3>{steps[0].data(), steps[1].data(), steps[2].data()}, w.bases(),
                   false);
    // Rows that change every few rows would be copied about as often as they are read.
    if (t.walk->inner_length() < 4 * run) return false;
    t.rep = rep;
    t.column = column;
    t.run = run;
    t.block = rows * run;
    t.step = column ? w.step(rep, q) : w.step(rep, in);
    t.chunk = kTileChunk / run * run;
    t.fill = std::min(t.walk->inner_length(), t.chunk + run);  // whole rows: both are
    t.out = w.bases()[2];
    return true;
}

}  // namespace brontel::binary
