// getitem_multi / setitem_multi: gather and scatter through a parsed multi-part key.
//
// The selection plan is built once per call from the completed key: one entry per item (a basic
// entry for a slice: start, step, count; an advanced entry for an integer, a list or an index
// array: its positions and index shape), the broadcast shape B of the advanced entries, where
// B's axes stand among the result's axes, the selection shape and its checked element count.
// Every selected element's offset follows from its place in the selection alone, so the serial
// and the pooled gather write identical bytes, and the scatter writes in selection order.
#include <cstring>

#include "binary/broadcast.h"
#include "core/move.h"
#include "core/pyint.h"
#include "core/shape_reader.h"
#include "core/storage_vector.h"
#include "indexing/access.h"
#include "indexing/flat.h"
#include "indexing/gather_plan.h"
#include "indexing/key.h"
#include "manipulation/views.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::indexing {
namespace {

// ---- the shape argument ----------------------------------------------------------------------

// The axis lengths the caller passes. A length beyond int64 matches no array: it is kept clamped
// (parsing treats lengths as signed) and remembered.
struct ShapeArg {
    Shape dims;
    bool beyond = false;

    bool matches(std::span<const int64_t> s) const {
        if (beyond || dims.size() != s.size()) return false;
        for (size_t k = 0; k < s.size(); ++k)
            if (dims[k] != s[k]) return false;
        return true;
    }
    void push(uint64_t v) {
        if (v > (uint64_t)INT64_MAX) {
            beyond = true;
            v = (uint64_t)INT64_MAX;
        }
        dims.push_back((int64_t)v);
    }
};

// The shape reader's sequence form, with the note for `shape`. A tuple or list of exact ints that
// are not negative is read in place.
Status read_shape_arg(PyObject* shape, ShapeArg& out) {
    {
        int64_t lens[kPlainAxes];
        size_t n = 0;
        if (plain_ints(shape, true, lens, n)) {
            bool plain = true;
            for (size_t k = 0; k < n; ++k) plain = plain && lens[k] >= 0;
            if (plain) {
                for (size_t k = 0; k < n; ++k) out.dims.push_back(lens[k]);
                return {};
            }
        }
    }
    Status s = read_shape<uint64_t>(shape, kSizeListForms, [&](uint64_t v) -> Status {
        out.push(v);
        return {};
    });
    if (s) return {};
    ParamSpec p;
    p.name = "shape";
    return argument_error(s.take_error(), p);
}

// ---- the selection plan ----------------------------------------------------------------------

enum class KeyKind : unsigned char { Integers, Basic, Mask, General };

KeyKind classify(const ParsedKey& key) {
    if (key.mask()) return KeyKind::Mask;
    bool ints = true, basic = true;
    for (size_t k = 0; k < key.size(); ++k) {
        const KeyItem& it = key[k];
        ints = ints && std::holds_alternative<IntItem>(it);
        basic = basic && (std::holds_alternative<IntItem>(it) || std::holds_alternative<SliceItem>(it));
    }
    return ints ? KeyKind::Integers : basic ? KeyKind::Basic : KeyKind::General;
}

// Every field is set where an entry is made (no initialisers: the inline room stays untouched).
struct Entry {
    bool advanced;
    int64_t start, step, count;  // basic: positions start + i * step, i < count
    const int64_t* pos;          // advanced: positions, row-major in the index shape
    int64_t npos;
    uint32_t dims_at, dims_len;  // the index shape, in Plan::dims
};

struct Plan {
    SmallVec<Entry, 4> entries;
    SmallVec<int64_t, 8> dims;  // the advanced entries' index shapes, one after the other
    Shape bshape;               // B
    Shape sel;                  // the selection shape
    size_t b_at = 0;            // first selection axis of B
    int64_t count = 0;          // elements selected

    std::span<const int64_t> index_shape(const Entry& e) const { return {dims.data() + e.dims_at, e.dims_len}; }
};

// Product of lengths, 0 when one is 0, nullopt when it does not fit int64.
std::optional<int64_t> selection_count(std::span<const int64_t> lens) {
    for (int64_t d : lens)
        if (d == 0) return 0;
    int64_t n = 1;
    for (int64_t d : lens)
        if (__builtin_mul_overflow(n, d, &n)) return std::nullopt;
    return n;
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
            if (n_adv == 0) ++basic_before;
        } else {
            e.advanced = true;
            if (const auto* i = std::get_if<IntItem>(&it)) {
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
    plan.b_at = adjacent ? basic_before : 0;
    size_t basic_seen = 0;
    for (const Entry& e : plan.entries) {
        if (e.advanced) continue;
        if (n_adv > 0 && basic_seen == plan.b_at)
            for (int64_t d : plan.bshape) plan.sel.push_back(d);
        plan.sel.push_back(e.count);
        ++basic_seen;
    }
    if (n_adv > 0 && basic_seen == plan.b_at)
        for (int64_t d : plan.bshape) plan.sel.push_back(d);
    std::optional<int64_t> n = selection_count(plan.sel);
    if (!n) return shape_error(ShapeErrorKind::Overflow);
    plan.count = *n;
    return {};
}

// Every integer and position inside its axis, items in key order.
Status range_check(const ParsedKey& key, std::span<const int64_t> shape) {
    for (size_t k = 0; k < key.size(); ++k) {
        const uint64_t L = (uint64_t)(k < shape.size() ? shape[k] : 0);
        const KeyItem& it = key[k];
        const std::vector<int64_t>* pos = nullptr;
        if (const auto* i = std::get_if<IntItem>(&it)) {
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

// ---- walking the selection -------------------------------------------------------------------

// The selection in row-major order, for an array with strides `strides`. Per selection axis, the
// step of the offset of the basic entries and of each advanced entry's place in its positions.
struct Walker {
    static constexpr size_t kStack = 64;

    size_t nsel = 0, nadv = 0, width = 0;  // width = 1 + nadv
    SmallVec<int64_t, 8> lens;
    SmallVec<int64_t, 16> delta;           // nsel x width
    SmallVec<const int64_t*, 4> pos;       // advanced entries' positions
    SmallVec<int64_t, 4> stride;           // and the array's stride along their axes
    int64_t base = 0;                      // offset of the first selected element's basic part
    int64_t count = 0;

    Walker(const Plan& plan, std::span<const int64_t> strides) {
        count = plan.count;
        nsel = plan.sel.size();
        for (size_t k = 0; k < plan.entries.size(); ++k) {
            const Entry& e = plan.entries[k];
            if (e.advanced) {
                pos.push_back(e.pos);
                stride.push_back(strides[k]);
            } else {
                base += e.count > 0 ? e.start * strides[k] : 0;
            }
        }
        nadv = pos.size();
        width = 1 + nadv;
        lens = SmallVec<int64_t, 8>(plan.sel.span());
        if (nsel == 0) {  // one element: a row of length 1
            nsel = 1;
            lens.push_back(1);
        }
        delta = SmallVec<int64_t, 16>(nsel * width, 0);
        const size_t nb = plan.bshape.size();
        size_t basic_seen = 0, adv_seen = 0;
        for (size_t k = 0; k < plan.entries.size(); ++k) {
            const Entry& e = plan.entries[k];
            if (!e.advanced) {
                const size_t a = nadv > 0 && basic_seen >= plan.b_at ? basic_seen + nb : basic_seen;
                if (e.count > 1) delta[a * width] = e.step * strides[k];
                ++basic_seen;
                continue;
            }
            // Its index shape aligned with B at the last axis; no step where it has length 1.
            std::span<const int64_t> s = plan.index_shape(e);
            int64_t rm = 1;
            for (size_t t = s.size(); t-- > 0;) {
                const size_t j = nb - s.size() + t;
                if (s[t] != 1) delta[(plan.b_at + j) * width + 1 + adv_seen] = rm;
                rm *= s[t];
            }
            ++adv_seen;
        }
    }

    // Calls fn(m, offset) for the selection elements m in [begin, end), in order. `state` holds
    // nsel + width integers. Allocates nothing and cannot throw (it runs on pool workers).
    template <class Fn>
    void run(int64_t begin, int64_t end, int64_t* state, Fn&& fn) const noexcept {
        if (begin >= end) return;
        int64_t* r = state;
        int64_t* acc = state + nsel;
        // The multi-index of `begin` and the running sums at the start of its row.
        int64_t rest = begin;
        for (size_t a = nsel; a-- > 0;) {
            r[a] = rest % lens[a];
            rest /= lens[a];
        }
        const size_t in = nsel - 1;
        int64_t col = r[in];
        r[in] = 0;
        for (size_t w = 0; w < width; ++w) {
            int64_t s = w == 0 ? base : 0;
            for (size_t a = 0; a < in; ++a) s += r[a] * delta[a * width + w];
            acc[w] = s;
        }
        const int64_t n_in = lens[in];
        const int64_t* din = &delta[in * width];
        int64_t m = begin;
        for (;;) {
            int64_t stop = n_in;
            if (stop - col > end - m) stop = col + (end - m);
            row(acc, din, col, stop, m, fn);
            m += stop - col;
            if (m >= end) return;
            col = 0;
            step_outer(r, lens.data(), in, [&](size_t a, int64_t d) {
                for (size_t w = 0; w < width; ++w) acc[w] += delta[a * width + w] * d;
            });
        }
    }

private:
    template <class Fn>
    void row(const int64_t* acc, const int64_t* d, int64_t from, int64_t to, int64_t m, Fn& fn) const noexcept {
        const int64_t b = acc[0], db = d[0];
        switch (nadv) {
            case 0:
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db);
                return;
            case 1: {
                const int64_t* p0 = pos[0] + acc[1];
                const int64_t d0 = d[1], s0 = stride[0];
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db + p0[i * d0] * s0);
                return;
            }
            case 2: {
                const int64_t* p0 = pos[0] + acc[1];
                const int64_t* p1 = pos[1] + acc[2];
                const int64_t d0 = d[1], s0 = stride[0], d1 = d[2], s1 = stride[1];
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db + p0[i * d0] * s0 + p1[i * d1] * s1);
                return;
            }
            default:
                for (int64_t i = from; i < to; ++i) {
                    int64_t off = b + i * db;
                    for (size_t k = 0; k < nadv; ++k) off += pos[k][acc[1 + k] + i * d[1 + k]] * stride[k];
                    fn(m++, off);
                }
        }
    }
};

// ---- the gather ------------------------------------------------------------------------------

int64_t integer_offset(const ParsedKey& key, std::span<const int64_t> strides) {
    int64_t off = 0;
    for (size_t k = 0; k < key.size(); ++k) off += std::get<IntItem>(key[k]).value * strides[k];
    return off;
}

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

Result<Array> gather_mask(const Array& x, const MaskItem& mask) {
    const int64_t n = mask.size();
    BR_ASSIGN(Array out, Array::empty({&n, 1}));
    if (mask.values && !x.is_row_major() && n < x.size() / kSparseMask) {
        const double* m = mask.values;
        double* o = out.base();
        // The places of a line's kept elements first, without branches; then their reads, which
        // do not wait on one another.
        constexpr int64_t kPiece = 1024;
        int64_t at[kPiece];
        for_each_line(x.base(), x.shape(), x.strides(), [&](const double* p, int64_t len, int64_t st) {
            for (int64_t j0 = 0; j0 < len; j0 += kPiece) {
                const int64_t e = len - j0 < kPiece ? len : j0 + kPiece;
                int64_t k = 0;
                for (int64_t j = j0; j < e; ++j) {
                    at[k] = j * st;
                    k += m[j] == 1.0;
                }
                for (int64_t t = 0; t < k; ++t) o[t] = p[at[t]];
                o += k;
            }
            m += len;
        });
        return out;
    }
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

// A key whose advanced entries are integers and one list or index array: the gather plan of its
// result axes, the list's positions as source offsets in `table`. false for any other key.
bool plan_axes(const Array& x, const Plan& plan, StorageVector<int64_t>& table,
               SmallVec<GatherAxis, 8>& axes, int64_t& base) {
    const Entry* list = nullptr;
    int64_t list_stride = 0;
    base = 0;
    SmallVec<GatherAxis, 8> basic;
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        const Entry& e = plan.entries[k];
        const int64_t st = x.strides()[k];
        if (!e.advanced) {
            base += e.count > 0 ? e.start * st : 0;
            basic.push_back(GatherAxis{e.count, e.count > 1 ? e.step * st : 0, nullptr});
        } else if (e.dims_len == 0) {
            base += e.pos[0] * st;
        } else {
            if (list) return false;
            list = &e;
            list_stride = st;
        }
    }
    if (!list) return false;
    table.resize((size_t)list->npos);
    for (int64_t i = 0; i < list->npos; ++i) table[(size_t)i] = list->pos[i] * list_stride;
    for (size_t k = 0; k <= basic.size(); ++k) {
        if (k == plan.b_at) axes.push_back(GatherAxis{list->npos, list_stride, table.data()});
        if (k < basic.size()) axes.push_back(basic[k]);
    }
    return true;
}

Result<Array> gather_general(const Array& x, const Plan& plan) {
    BR_ASSIGN(Array out, Array::empty(plan.sel));
    if (plan.count == 0) return out;
    {
        StorageVector<int64_t> table;
        SmallVec<GatherAxis, 8> axes;
        int64_t base = 0;
        if (plan_axes(x, plan, table, axes, base)) {
            BR_TRY(GatherPlan(axes.span(), base).run(x.base(), out.base()));
            return out;
        }
    }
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

Result<Array> gather_multi_index(const Array& x, const ParsedKey& key, KeyKind kind, const Plan& plan) {
    switch (kind) {
        case KeyKind::Integers:
            return Array::scalar(x.base()[integer_offset(key, x.strides())]);
        case KeyKind::Basic:
            return gather_basic(x, key);
        case KeyKind::Mask:
            return gather_mask(x, *key.mask());
        default:
            return gather_general(x, plan);
    }
}

// ---- the scatter -----------------------------------------------------------------------------

// The value's elements in logical order; one value serves every selected element.
struct Values {
    const double* re = nullptr;
    const double* im = nullptr;  // complex values only
    int64_t count = 0;
    double one[2] = {0.0, 0.0};
    StorageVector<double> store_re, store_im;
};

// setitem_value_copy of both parts. The value is copied first, so it may be the target itself.
void setitem_value_copy(const AssignValue& v, Values& out) {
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
    out.store_re.resize((size_t)v.count);
    copy_prefix(v.re, out.store_re.data(), v.count);
    out.re = out.store_re.data();
    if (v.complex) {
        out.store_im.resize((size_t)v.count);
        copy_prefix(v.im, out.store_im.data(), v.count);
        out.im = out.store_im.data();
    }
}

// Writes values[m] (or values[0] when `one` is set) to every selected element m, in selection
// order, through the target's own strides: the last write to an element wins.
void scatter_multi_index(Array& t, const ParsedKey& key, KeyKind kind, const Plan& plan, const double* values,
                         bool one) {
    double* dst = t.base();
    switch (kind) {
        case KeyKind::Integers:
            dst[integer_offset(key, t.strides())] = values[0];
            return;
        case KeyKind::Mask: {
            const std::vector<uint64_t>& p = key.mask()->positions;
            const bool rm = t.is_row_major();
            for (size_t i = 0; i < p.size(); ++i) {
                const int64_t off = rm ? (int64_t)p[i] : offset_of(p[i], t.shape(), t.strides());
                dst[off] = values[one ? 0 : i];
            }
            return;
        }
        default: {
            if (plan.count == 0) return;
            const Walker w(plan, t.strides());
            std::vector<int64_t> state(w.nsel + w.width);
            if (one) {
                const double v = values[0];
                w.run(0, plan.count, state.data(), [dst, v](int64_t, int64_t off) { dst[off] = v; });
            } else {
                w.run(0, plan.count, state.data(), [dst, values](int64_t m, int64_t off) { dst[off] = values[m]; });
            }
        }
    }
}

// ---- keys of exact ints: one element, read or written without the parsed key ----------------

// A key tuple of exact ints, one per entry of an exact tuple or list of exact ints as `shape`
// (lengths not negative). false when the call has another form (nothing has run then: none of
// these objects has Python code in its conversion).
bool plain_int_key(PyObject* key, PyObject* shape, int64_t* pos, int64_t* lens, size_t& n) {
    size_t m = 0;
    if (!plain_ints(key, false, pos, n) || !plain_ints(shape, true, lens, m) || m != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] < 0) return false;
    return true;
}

bool same_shape(const int64_t* lens, size_t n, const Shape& s) {
    if (n != s.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (lens[k] != s[k]) return false;
    return true;
}

// One block of storage: row-major arrays (the common case) answered inline.
bool one_block(const Array& a) {
    const Shape& sh = a.shape();
    const Strides& st = a.strides();
    int64_t acc = 1;
    bool rm = true;
    for (size_t k = sh.size(); k-- > 0;) {
        if (sh[k] != 1 && st[k] != acc) rm = false;
        if (__builtin_mul_overflow(acc, sh[k], &acc)) return a.is_one_block();
    }
    return (rm && acc != 0) || a.is_one_block();
}

// One element written with an exact float: the steps of setitem_multi for that form. Errors are
// made only on their own roads, so the written one passes no status along.
Status write_one(PyObject* a, const int64_t* pos, const int64_t* lens, size_t n, double value) {
    if (!element_offset(pos, {lens, n}, {})) return index_error("Index out of bounds");
    BorrowFlag& flag = borrow_of(a);
    if (!flag.try_exclusive()) return runtime_error("Already borrowed");
    ExclusiveBorrow borrow(&flag);
    NdArray& t = ndarray_of(a);
    if (!same_shape(lens, n, t.shape())) return value_error("shape does not match array");
    if (!one_block(t.data)) return value_error("Non-contiguous array");
    t.data.base()[*element_offset(pos, {lens, n}, t.data.strides())] = value;
    if (t.imag) {
        if (!one_block(*t.imag)) return value_error("Non-contiguous array");
        t.imag->base()[*element_offset(pos, {lens, n}, t.imag->strides())] = 0.0;
    }
    return {};
}

// A key tuple of exact ints and slices whose fields are None or exact ints, for the array's own
// shape given as exact ints: the view it selects, read in one pass without the parsed key (nothing
// here runs Python code). nullopt when the call has another form; an error as the general road
// gives it (the items in order, then the integers' range).
std::optional<Result<View>> plain_basic_view(const Array& x, PyObject* key, PyObject* shape) {
    int64_t lens[kPlainAxes];
    size_t n = 0;
    if (!PyTuple_CheckExact(key) || !plain_ints(shape, true, lens, n) || !same_shape(lens, n, x.shape()))
        return std::nullopt;
    const Py_ssize_t m = PyTuple_GET_SIZE(key);
    if ((size_t)m > n) return std::nullopt;
    for (Py_ssize_t k = 0; k < m; ++k) {
        PyObject* it = PyTuple_GET_ITEM(key, k);
        int64_t v;
        if (!(PySlice_Check(it) ? plain_slice(it) : exact_int64(it, v))) return std::nullopt;
    }
    View v = x.view();
    int64_t ints[kPlainAxes];
    bool is_int[kPlainAxes] = {};
    SliceItem sl[kPlainAxes];
    for (Py_ssize_t k = 0; k < m; ++k) {
        PyObject* it = PyTuple_GET_ITEM(key, k);
        if (PySlice_Check(it)) {
            Result<SliceItem> r = read_slice(it, lens[k]);
            if (!r) return Result<View>(r.take_error());
            sl[k] = *r;
        } else {
            exact_int64(it, ints[k]);
            is_int[k] = true;
        }
    }
    for (Py_ssize_t k = 0; k < m; ++k) {
        if (!is_int[k]) continue;
        ints[k] = from_end(ints[k], lens[k]);
        if (!inside(ints[k], lens[k])) return Result<View>(index_error("Index out of bounds"));
    }
    for (Py_ssize_t k = m; k-- > 0;) {
        if (is_int[k]) {
            v.base += ints[k] * v.strides[(size_t)k];
            v.shape.erase((size_t)k);
            v.strides.erase((size_t)k);
        } else {
            v = manip::sub_range(v, (size_t)k, sl[k].start, slice_count(sl[k]), sl[k].step);
        }
    }
    return Result<View>(std::move(v));
}

// The same road for a key of one slice on a 1-D array of length L: the slice alone, read without
// a view.
std::optional<Result<SliceItem>> plain_slice_1d(PyObject* key, PyObject* shape, int64_t L) {
    int64_t lens[kPlainAxes];
    size_t n = 0;
    if (!PyTuple_CheckExact(key) || PyTuple_GET_SIZE(key) != 1) return std::nullopt;
    PyObject* it = PyTuple_GET_ITEM(key, 0);
    if (!PySlice_Check(it) || !plain_slice(it) || !plain_ints(shape, true, lens, n) || n != 1 || lens[0] != L)
        return std::nullopt;
    return read_slice(it, L);
}

}  // namespace

Result<NdArray> getitem_multi(const NdArray& a, PyObject* key, PyObject* shape) {
    {
        int64_t pos[kPlainAxes], lens[kPlainAxes];
        size_t n = 0;
        if (plain_int_key(key, shape, pos, lens, n) && same_shape(lens, n, a.shape())) {
            const std::optional<int64_t> off = element_offset(pos, {lens, n}, a.data.strides());
            if (!off) return index_error("Index out of bounds");
            BR_ASSIGN(Array d, Array::scalar(a.data.base()[*off]));
            if (!a.imag) return NdArray(std::move(d));
            BR_ASSIGN(Array im, Array::scalar(a.imag->base()[*element_offset(pos, {lens, n}, a.imag->strides())]));
            return NdArray(std::move(d), std::move(im));
        }
    }
    if (a.ndim() == 1) {
        if (std::optional<Result<SliceItem>> s = plain_slice_1d(key, shape, a.shape()[0])) {
            if (!*s) return s->take_error();
            const SliceItem& sl = **s;
            const int64_t c = slice_count(sl);
            BR_ASSIGN(Array d, slice_copy_1d(a.data, sl.start, sl.step, c));
            if (!a.imag) return NdArray(std::move(d));
            BR_ASSIGN(Array im, slice_copy_1d(*a.imag, sl.start, sl.step, c));
            return NdArray(std::move(d), std::move(im));
        }
    }
    if (std::optional<Result<View>> v = plain_basic_view(a.data, key, shape)) {
        if (!*v) return v->take_error();
        BR_ASSIGN(Array d, Array::copy_row_major(**v));
        if (!a.imag) return NdArray(std::move(d));
        Result<View> iv = std::move(*plain_basic_view(*a.imag, key, shape));  // the same key, read again
        BR_ASSIGN(Array im, Array::copy_row_major(*iv));
        return NdArray(std::move(d), std::move(im));
    }
    ShapeArg sh;
    BR_TRY(read_shape_arg(shape, sh));
    if (!sh.matches(a.shape())) return value_error("shape does not match array");
    ParsedKey pk;
    BR_TRY(parse_multi_key(key, sh.dims, MaskMode::InPlace, pk));
    pk.complete(sh.dims);
    const KeyKind kind = classify(pk);
    Plan plan;
    if (kind == KeyKind::General) BR_TRY(build_plan(pk, plan));
    if (kind != KeyKind::Mask) BR_TRY(range_check(pk, sh.dims));
    BR_ASSIGN(Array d, gather_multi_index(a.data, pk, kind, plan));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array im, gather_multi_index(*a.imag, pk, kind, plan));
    return NdArray(std::move(d), std::move(im));
}

Status setitem_multi(PyObject* a, PyObject* key, PyObject* shape, PyObject* value) {
    if (!is_ndarray(a)) return with_note(type_mismatch_error(a, "ndarray"), "a");
    if (PyFloat_CheckExact(value)) {
        int64_t pos[kPlainAxes], lens[kPlainAxes];
        size_t n = 0;
        if (plain_int_key(key, shape, pos, lens, n)) return write_one(a, pos, lens, n, PyFloat_AS_DOUBLE(value));
    }
    ShapeArg sh;
    BR_TRY(read_shape_arg(shape, sh));
    ParsedKey pk;
    BR_TRY(parse_multi_key(key, sh.dims, MaskMode::Positions, pk));
    pk.complete(sh.dims);
    Values vals;
    {
        AssignValue v;
        BR_TRY(coerce_assign_value(value, v));
        setitem_value_copy(v, vals);
    }
    const KeyKind kind = classify(pk);
    Plan plan;
    int64_t M = 1;
    if (kind == KeyKind::Mask) {
        M = pk.mask()->size();
    } else if (kind != KeyKind::Integers) {
        BR_TRY(build_plan(pk, plan));
        M = plan.count;
    }
    const int64_t V = vals.count;
    if (V != 1 && V != M)
        return value_error("could not broadcast input array of size " + std::to_string(V) + " into selection of size " +
                           std::to_string(M));
    if (kind != KeyKind::Mask) BR_TRY(range_check(pk, sh.dims));
    BR_ASSIGN(ExclusiveBorrow borrow, ExclusiveBorrow::take(a));
    NdArray& t = ndarray_of(a);
    // The conversions above ran Python code that may have changed the array: the key's positions
    // address it only when the shape still is the one they were checked against.
    if (!sh.matches(t.shape())) return value_error("shape does not match array");
    if (vals.im && !t.imag) {
        BR_ASSIGN(Array zeros, Array::empty(t.shape(), true));
        t.imag.emplace(std::move(zeros));
    }
    if (!t.data.is_one_block()) return value_error("Non-contiguous array");
    scatter_multi_index(t.data, pk, kind, plan, vals.re, V == 1);
    if (t.imag) {
        if (!t.imag->is_one_block()) return value_error("Non-contiguous array");
        const double zero = 0.0;
        if (vals.im) scatter_multi_index(*t.imag, pk, kind, plan, vals.im, V == 1);
        else scatter_multi_index(*t.imag, pk, kind, plan, &zero, true);
    }
    return {};
}

}  // namespace brontel::indexing
