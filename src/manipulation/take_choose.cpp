// take_along_axis, choose and compress: new real arrays picked from the real parts of the inputs.
#include <string>

#include "core/numerics/saturate.h"
#include "core/walk/mask.h"
#include "manipulation/join_views.h"
#include "manipulation/manipulation.h"
#include "manipulation/slabs.h"
#include "manipulation/target.h"
#include "statistics/axis_plan.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::manip {
namespace {

std::string not_aligned(const char* fn, const char* what, size_t got, size_t want) {
    return std::string(fn) + ": " + what + " ndim " + std::to_string(got) + " not aligned with arr ndim " +
           std::to_string(want);
}

// A choice of `choose`, read at the coordinates of `a`.
struct ChoiceReader {
    enum Kind { Zero, One, Flat, Aligned } kind = Zero;
    const double* base = nullptr;
    SmallVec<int64_t, 8> stride;  // per axis of `a`: the choice's stride, 0 where it has no counterpart
    SmallVec<int64_t, 8> last;    // per axis of `a`: the choice's last position there

    ChoiceReader(const Array& c, const Shape& shape) : base(c.base()) {
        if (c.size() == 0) return;
        if (c.size() == 1) {
            kind = One;
            return;
        }
        if (c.shape() == shape && c.is_row_major()) {
            kind = Flat;
            return;
        }
        // Aligned from the last axis; a coordinate beyond the choice's length reads its last
        // position (a length of 1 always reads 0); leading axes without counterpart read 0.
        kind = Aligned;
        const size_t na = shape.size(), nc = c.ndim();
        stride = SmallVec<int64_t, 8>(na, 0);
        last = SmallVec<int64_t, 8>(na, 0);
        for (size_t i = 0; i < na; ++i) {
            if (i + nc < na) continue;
            const size_t j = i + nc - na;
            stride[i] = c.strides()[j];
            last[i] = c.shape()[j] - 1;
        }
    }

    double at(int64_t q, const SmallVec<int64_t, 8>& idx) const {
        switch (kind) {
            case Zero: return 0.0;
            case One: return *base;
            case Flat: return base[q];
            case Aligned: break;
        }
        const double* p = base;
        for (size_t i = 0; i < idx.size(); ++i) p += std::min(idx[i], last[i]) * stride[i];
        return *p;
    }
};

}  // namespace

Result<NdArray> take_along_axis(const NdArray& arr, const NdArray& indices, std::optional<int64_t> axis_or_none) {
    // No axis: along the flattened array, with 1-D indices (as NumPy).
    if (!axis_or_none) {
        if (indices.data.ndim() != 1)
            return value_error("take_along_axis: when axis is None, indices must have a single dimension");
        BR_ASSIGN(Array flat, Array::empty(Shape{arr.data.size()}));
        arr.data.copy_to_row_major(flat.base());
        return take_along_axis(NdArray(std::move(flat)), indices, 0);
    }
    const int64_t axis = *axis_or_none;
    const Array& x = arr.data;
    const Array& ix = indices.data;
    const size_t nd = x.ndim();
    if (nd == 0) return value_error("take_along_axis: 0-d array not supported");
    const std::optional<size_t> b = normalize_axis(axis, nd);
    if (!b) return value_error("take_along_axis: axis out of bounds");
    if (ix.ndim() != nd) return value_error(not_aligned("take_along_axis", "indices", ix.ndim(), nd));
    for (size_t k = 0; k < nd; ++k)
        if (k != *b && ix.shape()[k] < x.shape()[k])
            return value_error("take_along_axis: indices shape does not match arr");
    BR_TRY(require_contiguous(x, "take_along_axis requires contiguous arr"));
    BR_TRY(require_contiguous(ix, "take_along_axis requires contiguous indices"));
    Shape shape = x.shape();
    shape[*b] = ix.shape()[*b];
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));

    // The result in row-major order as (o, t, k): its index is read from `indices` seen with the
    // result's lengths, its element from `arr` at (o, j, k).
    const LaneGeometry g = lane_geometry(x.shape(), *b);
    const int64_t L = shape[*b], len = g.len, inner = g.inner;
    const uint64_t limit = (uint64_t)len;
    const double limit_d = (double)len;
    const double* src = x.base();
    double* o = out.base();
    int64_t k = 0, t = 0, block = 0;  // block: o * len * inner
    bool bad = false;
    for_each_line(ix.base(), shape, ix.strides(), [&](const double* p, int64_t n, int64_t s) {
        if (bad) return;
        for (int64_t i = 0; i < n; ++i) {
            const uint64_t j = lane_index(p[i * s], len, limit_d);
            if (j >= limit) {
                bad = true;
                return;
            }
            *o++ = src[block + (int64_t)j * inner + k];
            if (++k == inner) {
                k = 0;
                if (++t == L) {
                    t = 0;
                    block += len * inner;
                }
            }
        }
    });
    if (bad) return value_error("take_along_index: index out of bounds");
    return NdArray(std::move(out));
}

Result<NdArray> choose(const NdArray& a, ListArg choices) {
    if (PyList_GET_SIZE(choices.list) == 0) return value_error("choose: need at least one choice");
    ArrayList list;  // each choice held under a shared borrow until the result is built
    BR_TRY(read_array_list(choices.list, list));
    const Array& x = a.data;
    BR_TRY(require_contiguous(x, "choose requires contiguous a"));
    const size_t n = list.size();
    std::vector<ChoiceReader> readers;
    readers.reserve(n);
    for (size_t c = 0; c < n; ++c) readers.emplace_back(list[c].data, x.shape());
    BR_ASSIGN(Array out, Array::empty(x.shape()));
    const std::span<const double> sel = flat_elements(x);
    double* o = out.base();
    // A negative choice number names no choice (it would read choice 0 by the unsigned view).
    auto out_of_range = [n](double v) {
        const std::string k = v <= -1.0 ? std::to_string(saturating_to_int64(v))
                                        : std::to_string(saturating_to_uint64(v));
        return value_error("choose: index " + k + " out of range [0, " + std::to_string(n) + ")");
    };
    const double limit = (double)n;
    bool aligned = false;
    for (const ChoiceReader& r : readers) aligned = aligned || r.kind == ChoiceReader::Aligned;
    if (!aligned) {
        // Every choice is read at the flat position (step 1) or at one place (step 0): no branch
        // on the choice number, whatever order the numbers come in.
        static const double zero = 0.0;
        std::vector<std::pair<const double*, int64_t>> read(n);
        for (size_t c = 0; c < n; ++c) {
            const ChoiceReader& r = readers[c];
            read[c] = r.kind == ChoiceReader::Zero ? std::make_pair(&zero, int64_t(0))
                                                   : std::make_pair(r.base, int64_t(r.kind == ChoiceReader::Flat));
        }
        for (size_t q = 0; q < sel.size(); ++q) {
            const uint64_t k = element_index(sel[q], limit);
            if (k >= n || sel[q] <= -1.0) return out_of_range(sel[q]);
            o[q] = read[k].first[(int64_t)q * read[k].second];
        }
        return NdArray(std::move(out));
    }
    const size_t nd = x.ndim();
    SmallVec<int64_t, 8> idx(nd, 0);
    for (size_t q = 0; q < sel.size(); ++q) {
        const uint64_t k = element_index(sel[q], limit);
        if (k >= n || sel[q] <= -1.0) return out_of_range(sel[q]);
        o[q] = readers[k].at((int64_t)q, idx);
        step_outer(idx.data(), x.shape().data(), nd, [](size_t, int64_t) {});
    }
    return NdArray(std::move(out));
}

Result<NdArray> compress(const NdArray& condition, const NdArray& a, std::optional<int64_t> axis) {
    const Array& x = a.data;
    std::optional<size_t> b;
    if (axis) {
        b = normalize_axis(*axis, x.ndim());
        if (!b) return value_error("compress: axis out of bounds");
    }
    BR_ASSIGN(stats::RowMajorValues cond, stats::row_major_values(condition.data));
    const int64_t C = condition.size();
    if (!b) {
        // Flat: element p kept when p < C and truth p holds; no layout required.
        const int64_t lim = std::min(C, x.size());
        const int64_t kept = count_true(cond.ptr, lim);
        BR_ASSIGN(Array out, Array::empty(Shape{kept}));
        if (kept == 0) return NdArray(std::move(out));
        BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(x));
        compact_true(in.ptr, cond.ptr, kept, out.base());
        return NdArray(std::move(out));
    }
    // Along an axis: runs of consecutive selected positions m < min(C, L).
    const LaneGeometry g = lane_geometry(x.shape(), *b);
    const int64_t lim = std::min(C, g.len);
    std::vector<SlabRun> plan;
    int64_t selected = 0;
    for (int64_t m = 0; m < lim; ++m) {
        if (!element_true(cond.ptr[m])) continue;
        ++selected;
        if (!plan.empty() && plan.back().first + plan.back().count == m) ++plan.back().count;
        else plan.push_back({m, 1});
    }
    Shape shape = x.shape();
    shape[*b] = selected;
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return NdArray(std::move(out));  // nothing selected, or nothing to read
    BR_TRY(require_contiguous(x, "compress requires contiguous array"));
    remap_slabs(out.base(), g.outer, g.inner, plan, {x.base(), g.len * g.inner});
    return NdArray(std::move(out));
}

}  // namespace brontel::manip
