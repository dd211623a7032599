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

namespace {
int64_t pieces(int64_t n, int64_t most) { return (n + most - 1) / most; }
}  // namespace

bool plan_boxes(const Walk<3>& w, BoxPlan& plan) {
    const size_t axes = w.axes();
    if (axes < 2) return false;
    const size_t in = axes - 1;
    if (w.step(2, in) != 1) return false;
    // The operand that crosses: it steps by neither 0 nor 1 along the innermost axis, and by 1
    // along an outer one.
    int lead = -1;
    for (int v = 0; v < 2 && lead < 0; ++v) {
        const int64_t s = w.step(v, in);
        if (s == 0 || s == 1) continue;
        for (size_t k = 0; k < in; ++k) {
            if (w.step(v, k) == 1) {
                lead = v;
                plan.across = k;
                break;
            }
        }
    }
    if (lead < 0) return false;
    const size_t across = plan.across;
    const int64_t inner = w.length(in), outer = w.length(across);
    // Extents that split their axes evenly.
    const int64_t run_pieces = pieces(inner, kBoxRun);
    plan.run = pieces(inner, run_pieces);
    // Lines of whole vectors, so that every line of the buffer starts on a cache line as its first.
    const int64_t most = kBoxSize / plan.run / 8 * 8;
    plan.span = std::min(most, (pieces(outer, pieces(outer, most)) + 7) / 8 * 8);
    const int64_t span_pieces = pieces(outer, plan.span);
    if (plan.span * plan.run < kBoxLeast) return false;
    plan.grid = SmallVec<int64_t, 8>(axes, 1);
    plan.boxes = 1;
    for (size_t k = 0; k < axes; ++k) {
        plan.grid[k] = k == in ? run_pieces : k == across ? span_pieces : w.length(k);
        plan.boxes *= plan.grid[k];
    }
    // The other operand is read in place: along the result's rows it is a number or a value per
    // row (step 0) or contiguous; along `across` likewise. Read with a stride (a row-major operand
    // of the result's shape against short runs) it is better read along its rows, so the walk keeps
    // them.
    const int other = 1 - lead;
    plan.rows = plan.run >= kLongRun;
    const int64_t step = plan.rows ? w.step(other, in) : w.step(other, across);
    if (step != 0 && step != 1) return false;
    plan.form = lead == 0 ? line_form(1, step, 1) : line_form(step, 1, 1);
    plan.lead = lead;
    return true;
}

void prefetch_box(const double* at, int64_t step, int64_t span, int64_t run) {
    for (int64_t j = 0; j < run; ++j) {
        const char* line = reinterpret_cast<const char*>(at + j * step);
        for (int64_t b = 0; b < span * (int64_t)sizeof(double); b += 64) __builtin_prefetch(line + b);
        __builtin_prefetch(line + span * (int64_t)sizeof(double) - 1);
    }
}

Box box_at(const Walk<3>& w, const BoxPlan& plan, int64_t i) {
    Box box{w.bases(), plan.span, plan.run};
    const size_t in = w.axes() - 1;
    for (size_t k = w.axes(); k-- > 0;) {
        const int64_t m = i % plan.grid[k];
        i /= plan.grid[k];
        int64_t place = m;
        if (k == in || k == plan.across) {
            int64_t& extent = k == in ? box.run : box.span;
            place = m * extent;
            extent = std::min(extent, w.length(k) - place);
        }
        for (size_t v = 0; v < 3; ++v) box.at[v] += place * w.step(v, k);
    }
    return box;
}

}  // namespace brontel::binary
