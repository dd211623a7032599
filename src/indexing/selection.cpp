/*
 * Plans and checks the selection of a completed multi-item key. classify sorts a key into one
 * form; build_plan turns each item into an Entry, broadcasts the advanced items' index shapes into
 * B, places B among the slice axes and computes the selection shape with an overflow-checked
 * element count. range_check tests every integer and position against its axis, and integer_offset
 * and plan_axes turn a key or a built plan into offsets for given strides. plan_axes reads the
 * entries and b_at that build_plan left, and keeps pointers into the key's positions, so the key
 * must outlive its result.
 */
#include "indexing/selection.h"

#include "binary/broadcast.h"
#include "core/binding/shape_reader.h"
#include "core/binding/pyint.h"

namespace brontel::indexing::multi {
namespace {

// Product of lengths, 0 when one is 0, nullopt when it does not fit int64.
std::optional<int64_t> selection_count(std::span<const int64_t> lens) {
    // Zeros are found first, so {0, 2^40, 2^40} gives 0 rather than nullopt from the overflowing
    // product.
    for (int64_t d : lens)
        if (d == 0) return 0;
    int64_t n = 1;
    for (int64_t d : lens)
        if (__builtin_mul_overflow(n, d, &n)) return std::nullopt;
    return n;
}

}  // namespace

Status read_shape_arg(PyObject* shape, ShapeArg& out) {
    // A length above INT64_MAX is clamped by push and marks the ShapeArg so that matches later
    // fails.
    Status s = read_shape<uint64_t>(shape, kSizeListForms, [&](uint64_t v) -> Status {
        out.push(v);
        return {};
    });
    if (s) return {};
    ParamSpec p;
    p.name = "shape";
    return argument_error(s.take_error(), p);
}

KeyKind classify(const ParsedKey& key) {
    // A mask decides the kind whatever the other items are.
    if (key.mask()) return KeyKind::Mask;
    bool ints = true, basic = true;
    for (size_t k = 0; k < key.size(); ++k) {
        const KeyItem& it = key[k];
        ints = ints && std::holds_alternative<IntItem>(it);
        basic = basic && (std::holds_alternative<IntItem>(it) || std::holds_alternative<SliceItem>(it));
    }
    // The empty key, with ints still true, is Integers.
    return ints ? KeyKind::Integers : basic ? KeyKind::Basic : KeyKind::General;
}

Status build_plan(const ParsedKey& key, Plan& plan) {
    size_t first_adv = 0, last_adv = 0, n_adv = 0, basic_before = 0;
    for (size_t k = 0; k < key.size(); ++k) {
        Entry e{false, 0, 1, 0, nullptr, 0, 0, 0};
        const KeyItem& it = key[k];
        const size_t at = plan.dims.size();
        if (const auto* s = std::get_if<SliceItem>(&it)) {
            e.start = s->start;
            e.step = s->step;
            e.count = slice_count(*s);
            // Counts the slices before the first advanced item, the place B takes when the
            // advanced items are adjacent.
            if (n_adv == 0) ++basic_before;
        } else {
            e.advanced = true;
            if (const auto* i = std::get_if<IntItem>(&it)) {
                // An integer adds no dims, so its index shape is empty and broadcasts as a scalar.
                e.pos = &i->value;
                e.npos = 1;
            } else if (const auto* p = std::get_if<PositionsItem>(&it)) {
                e.pos = p->positions.data();
                e.npos = (int64_t)p->positions.size();
                plan.dims.push_back(e.npos);
            } else if (const auto* a = std::get_if<IndexArrayItem>(&it)) {
                e.pos = a->positions.data();
                e.npos = (int64_t)a->positions.size();
                for (int64_t d : a->shape) plan.dims.push_back(d);
            }
            e.dims_at = (uint32_t)at;
            e.dims_len = (uint32_t)(plan.dims.size() - at);
            // A list of 3 after an index array of shape (2,1) gives B = (2,3).
            std::optional<Shape> b = binary::broadcast_shape(plan.bshape, plan.index_shape(e));
            if (!b) return value_error("shape mismatch in advanced index");
            plan.bshape = std::move(*b);
            if (n_adv == 0) first_adv = k;
            last_adv = k;
            ++n_adv;
        }
        plan.entries.push_back(e);
    }
    // B stands where the advanced items stand when they are adjacent, else first.
    const bool adjacent = n_adv > 0 && last_adv - first_adv + 1 == n_adv;
    // Key (slice, list, list, slice): adjacent, b_at 1, sel (c0, B, c3); key (list, slice, list):
    // b_at 0, sel (B, c1).
    plan.b_at = adjacent ? basic_before : 0;
    size_t basic_seen = 0;
    for (const Entry& e : plan.entries) {
        if (e.advanced) continue;
        if (n_adv > 0 && basic_seen == plan.b_at)
            for (int64_t d : plan.bshape) plan.sel.push_back(d);
        plan.sel.push_back(e.count);
        ++basic_seen;
    }
    // B goes after every slice axis when b_at equals their count, as for key (slice, list).
    if (n_adv > 0 && basic_seen == plan.b_at)
        for (int64_t d : plan.bshape) plan.sel.push_back(d);
    std::optional<int64_t> n = selection_count(plan.sel);
    if (!n) return shape_error(ShapeErrorKind::Overflow);
    plan.count = *n;
    return {};
}

Status range_check(const ParsedKey& key, std::span<const int64_t> shape) {
    for (size_t k = 0; k < key.size(); ++k) {
        // Items beyond the shape test against length 0, so every position there fails.
        const uint64_t L = (uint64_t)(k < shape.size() ? shape[k] : 0);
        const KeyItem& it = key[k];
        const std::vector<int64_t>* pos = nullptr;
        if (const auto* i = std::get_if<IntItem>(&it)) {
            // The cast turns negatives into huge values, so one compare refuses both v < 0 and v
            // >= L.
            if ((uint64_t)i->value >= L) return index_error("Index out of bounds");
            continue;
        }
        if (const auto* p = std::get_if<PositionsItem>(&it)) pos = &p->positions;
        else if (const auto* a = std::get_if<IndexArrayItem>(&it)) pos = &a->positions;
        if (!pos) continue;
        bool bad = false;
        for (int64_t v : *pos) bad |= (uint64_t)v >= L;
        if (bad) return index_error("Index out of bounds");
    }
    return {};
}

int64_t integer_offset(const ParsedKey& key, std::span<const int64_t> strides) {
    int64_t off = 0;
    // Only for keys that classify as Integers; std::get throws on any other item.
    for (size_t k = 0; k < key.size(); ++k) off += std::get<IntItem>(key[k]).value * strides[k];
    return off;
}

bool plan_axes(std::span<const int64_t> strides, const Plan& plan, StorageVector<int64_t>& table,
               SmallVec<GatherAxis, 8>& axes, int64_t& base) {
    const Entry* list = nullptr;
    int64_t list_stride = 0;
    base = 0;
    SmallVec<GatherAxis, 8> basic;
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        const Entry& e = plan.entries[k];
        const int64_t st = strides[k];
        if (!e.advanced) {
            // An empty slice adds no start offset, and a step is kept only when count exceeds 1.
            base += e.count > 0 ? e.start * st : 0;
            basic.push_back(GatherAxis{e.count, e.count > 1 ? e.step * st : 0, nullptr});
        } else if (e.dims_len == 0) {
            base += e.pos[0] * st;
        } else {
            // A second list or index array cannot be one table axis.
            if (list) return false;
            list = &e;
            list_stride = st;
        }
    }
    if (list) {
        table.resize((size_t)list->npos);
        for (int64_t i = 0; i < list->npos; ++i) table[(size_t)i] = list->pos[i] * list_stride;
    }
    // One more pass than slice axes, so the list axis can follow the last slice axis.
    for (size_t k = 0; k <= basic.size(); ++k) {
        if (list && k == plan.b_at) axes.push_back(GatherAxis{list->npos, list_stride, table.data()});
        if (k < basic.size()) axes.push_back(basic[k]);
    }
    return true;
}

}  // namespace brontel::indexing::multi
