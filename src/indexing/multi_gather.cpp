// The gather of getitem_multi through a parsed key: its roads, the first that fits taken (the
// road table of advanced.cpp lists them with the roads before the parse).
#include <vector>

#include "core/walk/mask.h"
#include "indexing/flat.h"
#include "indexing/gather_plan.h"
#include "indexing/multi_roads.h"
#include "indexing/walker.h"
#include "manipulation/views.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::indexing::multi {
namespace {

// Integers and slices: the view they describe, copied.
Result<Array> gather_basic(const Array& x, const ParsedKey& key) {
    View v = x.view();
    for (size_t k = key.size(); k-- > 0;) {
        if (const auto* i = std::get_if<IntItem>(&key[k])) {
            v.base += i->value * v.strides[k];
            v.shape.erase(k);
            v.strides.erase(k);
        } else {
            const SliceItem& s = std::get<SliceItem>(key[k]);
            v = manip::sub_range(v, k, s.start, slice_count(s), s.step);
        }
    }
    return Array::copy_row_major(v);
}

// A mask that keeps fewer than one element in this many of a source in another order reads it in
// place, line by line in logical order; a denser one reads its row-major copy.
constexpr int64_t kSparseMask = 8;

// A mask read in place, keeping under one element in kSparseMask of a source that is not
// row-major: the source is read where it is, line by line in logical order.
bool takes_sparse_mask(const Array& x, const MaskItem& mask) {
    return mask.values && !x.is_row_major() && mask.size() < x.size() / kSparseMask;
}

Result<Array> gather_sparse_mask(const Array& x, const MaskItem& mask) {
    const int64_t n = mask.size();
    BR_ASSIGN(Array out, Array::empty({&n, 1}));
    const double* m = mask.values;
    double* o = out.base();
    // The places of a line's kept elements first, without branches; then their reads, which do
    // not wait on one another.
    constexpr int64_t kPiece = 1024;
    int64_t at[kPiece];
    for_each_line(x.base(), x.shape(), x.strides(), [&](const double* p, int64_t len, int64_t st) {
        for (int64_t j0 = 0; j0 < len; j0 += kPiece) {
            const int64_t e = len - j0 < kPiece ? len : j0 + kPiece;
            const int64_t k = list_true_offsets(m + j0, e - j0, st, at);
            const double* pj = p + j0 * st;
            for (int64_t t = 0; t < k; ++t) o[t] = pj[at[t]];
            o += k;
        }
        m += len;
    });
    return out;
}

// Any other mask: compacted from the row-major source, or read at its listed positions.
Result<Array> gather_dense_mask(const Array& x, const MaskItem& mask) {
    const int64_t n = mask.size();
    BR_ASSIGN(Array out, Array::empty({&n, 1}));
    Flat src;
    BR_TRY(src.read(x));
    if (mask.values) {
        compact_true(src.p, mask.values, n, out.base());
    } else {
        double* o = out.base();
        for (size_t i = 0; i < mask.positions.size(); ++i) o[i] = src.p[mask.positions[i]];
    }
    return out;
}

constexpr int64_t kGatherGrain = 8192;

// Two or more lists or index arrays: the walker, pooled from the `medium` threshold on, each chunk
// computing its elements from their places alone.
Result<Array> gather_walked(const Array& x, const Plan& plan, Array out) {
    const Walker w(plan, x.strides());
    const double* src = x.base();
    double* dst = out.base();
    auto put = [src, dst](int64_t m, int64_t off) { dst[m] = src[off]; };
    const size_t state_len = w.nsel + w.width;
    if (!pool::use_pool(pool::Cost::medium, plan.count)) {
        std::vector<int64_t> state(state_len);
        w.run(0, plan.count, state.data(), put);
        return out;
    }
    // Each chunk keeps its walk state on its stack, or (many axes) in a slot allocated here.
    const int64_t size = pool::chunk_size(plan.count, kGatherGrain);
    std::vector<int64_t> slots;
    if (state_len > Walker::kStack) slots.resize((size_t)pool::chunk_count(plan.count, kGatherGrain) * state_len);
    BR_TRY(pool::parallel_for(plan.count, kGatherGrain, [&](int64_t begin, int64_t end) {
        int64_t local[Walker::kStack];
        int64_t* state = state_len > Walker::kStack ? slots.data() + (size_t)(begin / size) * state_len : local;
        w.run(begin, end, state, put);
    }));
    return out;
}

// Integers and at most one list or index array: the gather plan; any other key, the walker.
Result<Array> gather_general(const Array& x, const Plan& plan) {
    BR_ASSIGN(Array out, Array::empty(plan.sel));
    if (plan.count == 0) return out;
    {
        StorageVector<int64_t> table;
        SmallVec<GatherAxis, 8> axes;
        int64_t base = 0;
        if (plan_axes(x.strides(), plan, table, axes, base)) {
            BR_TRY(GatherPlan(axes.span(), base).run(x.base(), out.base()));
            return out;
        }
    }
    return gather_walked(x, plan, std::move(out));
}

}  // namespace

Result<Array> gather_multi_index(const Array& x, const ParsedKey& key, KeyKind kind, const Plan& plan) {
    switch (kind) {
        case KeyKind::Integers:
            return Array::scalar(x.base()[integer_offset(key, x.strides())]);
        case KeyKind::Basic:
            return gather_basic(x, key);
        case KeyKind::Mask:
            if (takes_sparse_mask(x, *key.mask())) return gather_sparse_mask(x, *key.mask());
            return gather_dense_mask(x, *key.mask());
        default:
            return gather_general(x, plan);
    }
}

}  // namespace brontel::indexing::multi
