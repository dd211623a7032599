// The scatter of setitem_multi through a parsed key: its roads, the first that fits taken (the
// road table of advanced.cpp lists them with the roads before the parse). Every road runs on the
// calling thread and keeps selection order among the writes to one element: the last one wins.
#include <algorithm>
#include <vector>

#include "core/walk/mask.h"
#include "core/record/move.h"
#include "indexing/flat.h"
#include "indexing/gather_plan.h"
#include "indexing/multi_roads.h"
#include "indexing/walker.h"

namespace brontel::indexing::multi {
namespace {

// The elements of a band of storage a mask's elements are brought into before a masked fill.
constexpr int64_t kMaskBand = 16384;

// `value` into every element of the one-block target `t` whose element of the mask `m` (row-major
// in t's shape) is true. A row-major target is written along both; any other, along its storage,
// the mask's elements brought into that order a band at a time (the elements written are the same,
// and each is written once, so the order does not show).
void fill_by_mask(Array& t, const double* m, double value) {
    const int64_t n = t.size();
    if (t.is_row_major()) {
        put_true(t.base(), m, value, n);
        return;
    }
    if (n == 0) return;
    // The target's axes in storage order, each walked forward: then it is row-major from its
    // lowest element, and the mask is read through the same axes.
    const Strides mstr = row_major_strides(t.shape());
    SmallVec<size_t, 8> order;
    for (size_t k = 0; k < t.ndim(); ++k)
        if (t.shape()[k] > 1) order.push_back(k);
    auto mag = [&](size_t k) { return t.strides()[k] < 0 ? -t.strides()[k] : t.strides()[k]; };
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return mag(x) > mag(y); });
    View mv{m, {}, {}};
    for (size_t k : order) {
        int64_t st = mstr[k];
        if (t.strides()[k] < 0) {
            mv.base += (t.shape()[k] - 1) * st;
            st = -st;
        }
        mv.shape.push_back(t.shape()[k]);
        mv.strides.push_back(st);
    }
    int64_t low = 0;
    is_one_block(t.shape(), t.strides(), &low);
    double* block = t.base() + low;
    const size_t d = mv.shape.size();
    // suffix[k]: elements of the axes k on; the band axis c is the last one whose suffix is larger
    // than a band, walked q positions at a time, the axes before it one position at a time.
    SmallVec<int64_t, 9> suffix(d + 1, 1);
    for (size_t k = d; k-- > 0;) suffix[k] = suffix[k + 1] * mv.shape[k];
    size_t k = d;
    while (k > 0 && suffix[k - 1] <= kMaskBand) --k;
    StorageVector<double> band((size_t)std::min(n, kMaskBand));
    if (k == 0) {
        move_elements(mv, band.data(), row_major_strides(mv.shape));
        put_true(block, band.data(), value, n);
        return;
    }
    const size_t c = k - 1;
    const int64_t inner = suffix[k], q = std::max<int64_t>(1, kMaskBand / inner);
    const int64_t outer = n / suffix[c];
    View sub{nullptr, {}, {}};
    sub.shape = mv.shape;
    sub.strides = mv.strides;
    for (size_t a = 0; a < c; ++a) {
        sub.shape.erase(0);
        sub.strides.erase(0);
    }
    for (int64_t o = 0; o < outer; ++o) {
        const int64_t mo = offset_of((uint64_t)o, std::span<const int64_t>(mv.shape).first(c),
                                     std::span<const int64_t>(mv.strides).first(c));
        for (int64_t i0 = 0; i0 < mv.shape[c]; i0 += q) {
            const int64_t cnt = std::min(q, mv.shape[c] - i0);
            sub.base = mv.base + mo + i0 * mv.strides[c];
            sub.shape[0] = cnt;
            move_elements(sub, band.data(), row_major_strides(sub.shape));
            put_true(block + o * suffix[c] + i0 * inner, band.data(), value, cnt * inner);
        }
    }
}

// A whole-array mask: one value filled in where it is read in place; else the listed positions, in
// order, through the target's strides.
void scatter_masked(Array& t, const MaskItem& mask, const double* values, bool one) {
    if (mask.values) {  // read in place for one value only
        fill_by_mask(t, mask.values, values[0]);
        return;
    }
    double* dst = t.base();
    const std::vector<uint64_t>& p = mask.positions;
    const bool rm = t.is_row_major();
    for (size_t i = 0; i < p.size(); ++i) {
        const int64_t off = rm ? (int64_t)p[i] : offset_of(p[i], t.shape(), t.strides());
        dst[off] = values[one ? 0 : i];
    }
}

// Integers, slices and at most one list or index array: the gather plan's mirror. false for any
// other key.
bool scatter_planned(Array& t, const Plan& plan, const double* values, bool one) {
    StorageVector<int64_t> table;
    SmallVec<GatherAxis, 8> axes;
    int64_t base = 0;
    if (!plan_axes(t.strides(), plan, table, axes, base)) return false;
    const GatherPlan p(axes.span(), base, PlanUse::Scatter);
    if (one) p.fill(t.base(), values[0]);
    else p.scatter(t.base(), values);
    return true;
}

// Two or more lists or index arrays: the walker, in selection order.
void scatter_walked(Array& t, const Plan& plan, const double* values, bool one) {
    double* dst = t.base();
    const Walker w(plan, t.strides());
    std::vector<int64_t> state(w.nsel + w.width);
    if (one) {
        const double v = values[0];
        w.run(0, plan.count, state.data(), [dst, v](int64_t, int64_t off) { dst[off] = v; });
    } else {
        w.run(0, plan.count, state.data(), [dst, values](int64_t m, int64_t off) { dst[off] = values[m]; });
    }
}

}  // namespace

void setitem_value_copy(const AssignValue& v, bool in_place, Values& out) {
    out.count = v.count;
    if (v.count == 1) {
        copy_prefix(v.re, &out.one[0], 1);
        out.re = &out.one[0];
        if (v.complex) {
            copy_prefix(v.im, &out.one[1], 1);
            out.im = &out.one[1];
        }
        return;
    }
    auto part = [&](const View& w, StorageVector<double>& store) -> const double* {
        if (in_place && is_row_major(w.shape, w.strides)) return w.base;
        store.resize((size_t)v.count);
        copy_prefix(w, store.data(), v.count);
        return store.data();
    };
    out.re = part(v.re, out.store_re);
    if (v.complex) out.im = part(v.im, out.store_im);
}

void scatter_multi_index(Array& t, const ParsedKey& key, KeyKind kind, const Plan& plan, const double* values,
                         bool one) {
    switch (kind) {
        case KeyKind::Integers:
            t.base()[integer_offset(key, t.strides())] = values[0];
            return;
        case KeyKind::Mask:
            scatter_masked(t, *key.mask(), values, one);
            return;
        default:
            if (plan.count == 0) return;
            if (!scatter_planned(t, plan, values, one)) scatter_walked(t, plan, values, one);
    }
}

}  // namespace brontel::indexing::multi
