// The selection of getitem_multi / setitem_multi, planned once per call from the completed key:
// one entry per item (a basic entry for a slice: start, step, count; an advanced entry for an
// integer, a list or an index array: its positions and index shape), the broadcast shape B of the
// advanced entries, where B's axes stand among the result's axes, the selection shape and its
// checked element count. Every selected element's offset follows from its place in the selection
// alone, so the serial and the pooled gather write identical bytes, and the scatter writes in
// selection order.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>

#include "core/record/smallvec.h"
#include "core/record/storage_vector.h"
#include "indexing/gather_plan.h"
#include "indexing/key.h"

namespace brontel::indexing::multi {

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
Status read_shape_arg(PyObject* shape, ShapeArg& out);

// The forms of a completed key, which pick the roads of the gather and the scatter.
enum class KeyKind : unsigned char { Integers, Basic, Mask, General };
KeyKind classify(const ParsedKey& key);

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

// The plan of a key of the General or Basic kind; ValueError "shape mismatch in advanced index"
// when index shapes do not broadcast.
Status build_plan(const ParsedKey& key, Plan& plan);

// Every integer and position inside its axis, items in key order.
Status range_check(const ParsedKey& key, std::span<const int64_t> shape);

// The offset of the element a key of integers names, in an array of these strides.
int64_t integer_offset(const ParsedKey& key, std::span<const int64_t> strides);

// A key whose advanced entries are integers and at most one list or index array: the gather plan of
// its selection axes in an array of these strides, the list's positions as offsets in `table`.
// false for any other key.
bool plan_axes(std::span<const int64_t> strides, const Plan& plan, StorageVector<int64_t>& table,
               SmallVec<GatherAxis, 8>& axes, int64_t& base);

}  // namespace brontel::indexing::multi
