// The plan of a gather: a strided source read into a row-major result through slices and at most
// one list of positions. Made once per call from the result's axes, their steps in the source and
// the positions' source offsets; it drops axes of length 1, merges axes that run on evenly in both
// arrays, and picks the walk: whole runs (copied as blocks where the source is contiguous along the
// result's last axis), or, where the result's order crosses the source's (the source's shortest
// step lies on another axis, listed or not), tiles of a few rows read in place along that axis and
// written across. Serial and pooled runs write identical bytes; getitem_multi and take share it.
// Its mirror, the scatter, walks the same plan with the roles of the two sides exchanged: values
// row-major in the axes written to the strided target (setitem_multi), or one value filled in.
#pragma once

#include <cstdint>
#include <span>

#include "core/errors/error.h"
#include "core/record/axis.h"
#include "core/record/smallvec.h"

namespace brontel::indexing {

// One axis of the result, in result order: `len` positions. Position i lies at source offset
// i * src, or table[i] where a table is given (then `src` is the step of the source axis the table
// indexes, telling how far apart its positions lie).
struct GatherAxis {
    int64_t len = 1;
    int64_t src = 0;
    const int64_t* table = nullptr;
};

enum class PlanUse : unsigned char { Gather, Scatter };

class GatherPlan {
public:
    // `axes` in result order (at most one with a table), `base` the source offset of the first
    // element. The result is row-major in these axes. A plan for the scatter may also tile a listed
    // last axis: its writes, unlike the gather's reads, gain from running along the target.
    GatherPlan(std::span<const GatherAxis> axes, int64_t base, PlanUse use = PlanUse::Gather);

    // Writes the result to `out`; pooled from the medium threshold on.
    Status run(const double* src, double* out) const;

    // The mirror: values[m], row-major in the axes, written to the element of `dst` that the
    // gather would read for result element m; or `value` to every one of them. Serial, and every
    // walk keeps selection order among the writes to one element, so where listed positions
    // repeat, the last one wins.
    void scatter(double* dst, const double* values) const;
    void fill(double* dst, double value) const;

private:
    struct Axis {
        int64_t len, src, dst;
        const int64_t* table;
        int64_t at(int64_t i) const { return table ? table[i] : i * src; }
    };
    // Units [begin, end): whole runs, or tiles; `op` moves the elements between the strided side
    // `src` and the row-major side (see the moves in gather_plan.cpp).
    template <class P, class Op>
    void units(P* src, const Op& op, int64_t begin, int64_t end) const noexcept;
    template <class P, class Op>
    void tiles(P* src, const Op& op, int64_t begin, int64_t end) const noexcept;
    template <class P, class Op>
    void walk(P* src, const Op& op, int64_t begin, int64_t end) const noexcept {
        if (tiled_) tiles(src, op, begin, end);
        else units(src, op, begin, end);
    }
    // Units along the middle axis: its positions, or its tiles of rows_ rows.
    int64_t per_unit_axis() const { return tiled_ ? (mid_.len + rows_ - 1) / rows_ : mid_.len; }
    // The source and result offsets of outer position o (the outer axes in row-major order).
    void outer_offsets(int64_t o, int64_t& so, int64_t& dof) const noexcept {
        so = base_;
        dof = 0;
        for_each_digit((uint64_t)o, outer_.size(), [&](size_t k) { return outer_[k].len; }, [&](size_t k, int64_t i) {
            so += outer_[k].at(i);
            dof += i * outer_[k].dst;
        });
    }

    SmallVec<Axis, 8> outer_;  // walked one position at a time, outermost first
    Axis mid_{1, 0, 0, nullptr};  // the axis of the units: rows, or blocks of tile rows
    Axis in_{1, 0, 1, nullptr};   // the result's last axis
    bool tiled_ = false;
    int64_t rows_ = 1;  // rows of a tile
    int64_t group_ = 1;  // units a band of columns goes through
    int64_t base_ = 0, count_ = 0, unit_elems_ = 1, nunits_ = 0;
};

}  // namespace brontel::indexing
