#include "binary/route_tiles.h"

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
