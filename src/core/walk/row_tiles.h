// Rows of a result read across an input's storage order, tile by tile. When a walk's result rows
// step through the input with a wide step while the next axis out is the input's contiguous one (a
// 3-D array stored in order 021 or 201 walked into a row-major result, a column-major matrix into
// a row-major one), reading each row on its own touches one input line per element. A tile of
// whole rows instead reads a few contiguous elements of each input line and turns them into rows
// in registers, into a buffer that stays in the first-level cache; the caller maps the buffer
// into the result. The road changes the order of the reads only, never which elements go where.
//
// Everything here is always inlined, so that a walk body compiled per vector level keeps it at its
// level; the transposition itself is the element mover's tile kernel (core/record/move.h), which the
// caller picks once per call and passes in.
#pragma once

#include <cstdint>

#include "core/record/move.h"
#include "core/walk/walk.h"

namespace brontel {

// Doubles in one tile's buffer (8 KiB): the buffer, the input lines the tile reads and the result
// lines it writes fit the first-level cache together.
inline constexpr int64_t kRowTileElements = 1024;
// A row of more elements is tiled in column blocks of this width (a tile has at least four rows).
inline constexpr int64_t kRowTileCols = kRowTileElements / 4;
// Below this input step along a row the lines one row reads serve several rows in turn anyway.
inline constexpr int64_t kRowTileMinStep = 4;

// The plan of a tiled walk; empty (false) when the walk's rows read the input in a way tiles do
// not help: view 0 of the walk is the input, view 1 the result.
struct RowTiles {
    int64_t len = 0;        // elements in a row (the walk's innermost axis); 0: no tiles
    int64_t step = 0;       // the input's step along a row
    int64_t rows = 0;       // rows along the next axis out, whose input step is 1
    int64_t tile_rows = 0;  // rows of one tile
    int64_t tile_cols = 0;  // columns of one tile
    explicit operator bool() const { return len > 0; }
};

// Tiles pay when the result rows are contiguous and follow one another (result steps 1 and len),
// the input runs along the next axis out (step 1) and across a row with a wide step.
[[gnu::always_inline]] inline RowTiles plan_row_tiles(const Walk<2>& w) {
    RowTiles t;
    const size_t m = w.axes();
    if (m < 2) return t;
    const int64_t len = w.length(m - 1), si = w.step(0, m - 1);
    if (w.step(1, m - 1) != 1 || w.step(1, m - 2) != len || w.step(0, m - 2) != 1) return t;
    if ((si < 0 ? -si : si) < kRowTileMinStep || w.length(m - 2) < 4) return t;
    t.len = len;
    t.step = si;
    t.rows = w.length(m - 2);
    t.tile_cols = len < kRowTileCols ? len : kRowTileCols;
    const int64_t r = (kRowTileElements / t.tile_cols) & ~int64_t(3);  // at least 4: whole vectors of rows
    t.tile_rows = r < t.rows ? r : t.rows;
    return t;
}

// The tile of g whole rows whose input starts at `in` and result at `out`, one block of
// t.tile_cols columns at a time: the mover's tile kernel `transpose` reads the block, a few
// contiguous elements of each input line, into a buffer of rows, and map(buffer, result, n) maps
// each run of n elements of it into its place in the result: the whole tile in one run when its
// columns span whole rows (the result's rows follow one another).
template <class Map>
[[gnu::always_inline]] inline void map_row_tile(const RowTiles& t, const double* in, double* out, int64_t g,
                                                TransposeTile transpose, Map&& map) {
    double buf[kRowTileElements];
    for (int64_t c0 = 0; c0 < t.len; c0 += t.tile_cols) {
        const int64_t cc = t.len - c0 < t.tile_cols ? t.len - c0 : t.tile_cols;
        transpose(in + c0 * t.step, t.step, buf, cc, g, cc);
        if (cc == t.len) {
            map(buf, out, g * cc);
            continue;
        }
        for (int64_t r = 0; r < g; ++r) map(buf + r * cc, out + r * t.len + c0, cc);
    }
}

// Positions [begin, end) of walk w under plan t: the part rows at either end go through
// line(ptrs, steps, n) as in Walk::run_inline, each group of whole rows of one tile through
// tile(in, out, rows) with `in` and `out` at column 0 of the group's first row (the group's rows
// follow one another in the input with step 1, in the result with step t.len).
template <class Line, class Tile>
[[gnu::always_inline]] inline void run_row_tiles(const Walk<2>& w, const RowTiles& t, int64_t begin, int64_t end,
                                                 Line&& line, Tile&& tile) {
    const int64_t first = (begin + t.len - 1) / t.len, last = end / t.len;  // whole rows [first, last)
    if (first >= last) return w.run_inline(begin, end, line);
    w.run_inline(begin, first * t.len, line);
    const size_t outer = w.axes() - 2;
    const Walk<2>::Ptrs& base = w.bases();
    for (int64_t row = first; row < last;) {
        const int64_t j = row % t.rows;
        int64_t g = t.rows - j;
        if (g > t.tile_rows) g = t.tile_rows;
        if (g > last - row) g = last - row;
        const double* in = base[0] + j;
        double* out = base[1] + j * t.len;
        int64_t o = row / t.rows;
        for (size_t k = outer; k-- > 0 && o > 0;) {
            const int64_t i = o % w.length(k);
            o /= w.length(k);
            in += i * w.step(0, k);
            out += i * w.step(1, k);
        }
        tile(in, out, g);
        row += g;
    }
    w.run_inline(last * t.len, end, line);
}

}  // namespace brontel
