#include "binary/route_boxes.h"

namespace brontel::binary {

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
