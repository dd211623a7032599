// getitem_multi / setitem_multi: reading and writing through a multi-part key.
//
// The roads of getitem_multi, the first that fits taken:
//   one plain slice of a 1-D array                               read in place, no view (read_slice_1d)
//   a key of exact ints, the array's shape of exact ints        one element (IntKey, read_one)
//   plain slices and exact ints                                  the view they select, copied (read_plain_view)
//   any other key, parsed and completed (gather_multi_index):
//     every item an integer                                      one element
//     slices and integers                                        the view, copied (gather_basic)
//     a whole-array mask keeping under 1 in 8 of a source that
//       is not row-major                                         the source read in place (gather_sparse_mask)
//     a whole-array mask                                         the row-major source compacted (gather_dense_mask)
//     integers and one list or index array                       the gather plan, pooled from `medium`
//     anything else                                              the walker, pooled from `medium` (gather_walked)
// The roads of setitem_multi, each on the calling thread:
//   a key of exact ints with an exact float                      one element (IntKey, write_one)
//   any other key, parsed and completed (scatter_multi_index):
//     every item an integer                                      one element
//     a whole-array mask, the value a number of an exact type    the mask read in place, a masked fill
//                                                                along the target's storage (fill_by_mask)
//     a whole-array mask, any other value                        its listed positions, in order
//     integers, slices and at most one list or index array       the gather plan's mirror: the values
//                                                                scattered, or one value filled (scatter_planned)
//     anything else                                              the walker, in selection order (scatter_walked)
#include "indexing/int_key.h"
#include "indexing/multi_roads.h"

namespace brontel::indexing {
namespace {

using namespace multi;

// The key parsed against the shape argument and completed, then gathered from each part.
Result<NdArray> read_parsed_key(const NdArray& a, PyObject* key, PyObject* shape) {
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

// The key parsed and completed, the value converted and checked, then scattered into each part
// under the target's exclusive borrow, taken last.
Status write_parsed_key(PyObject* a, PyObject* key, PyObject* shape, PyObject* value) {
    ShapeArg sh;
    BR_TRY(read_shape_arg(shape, sh));
    // A mask is read in place when nothing after the parse runs Python code that could change it:
    // the conversion of a number of an exact built-in type runs none.
    const bool plain_number = PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyComplex_CheckExact(value);
    ParsedKey pk;
    BR_TRY(parse_multi_key(key, sh.dims, plain_number ? MaskMode::InPlace : MaskMode::Positions, pk));
    pk.complete(sh.dims);
    // A mask that is the target itself is listed: the target's exclusive borrow is taken below.
    if (pk.mask_owner() == a) pk.list_mask_positions();
    AssignValue v;
    BR_TRY(coerce_assign_value(value, v));
    // The value is read in place unless it is the target: then it is copied and its borrow let go,
    // which would refuse the writes.
    const bool value_in_place = v.in_place && value != a;
    Values vals;
    setitem_value_copy(v, value_in_place, vals);
    if (!value_in_place) v.borrow.reset();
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
    if (kind == KeyKind::Mask && V != 1) pk.list_mask_positions();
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

}  // namespace

Result<NdArray> getitem_multi(const NdArray& a, PyObject* key, PyObject* shape) {
    if (SliceItem s; a.ndim() == 1 && plain_slice_1d(key, shape, a.shape()[0], s)) return read_slice_1d(a, s);
    if (IntKey k; k.read(key, shape) && k.names_shape(a.shape())) return read_one(a, k);
    if (auto r = read_plain_view(a, key, shape)) return std::move(*r);
    return read_parsed_key(a, key, shape);
}

Status setitem_multi(PyObject* a, PyObject* key, PyObject* shape, PyObject* value) {
    if (!is_ndarray(a)) return with_note(type_mismatch_error(a, "ndarray"), "a");
    if (IntKey k; PyFloat_CheckExact(value) && k.read(key, shape))
        return write_one(a, k.pos, k.lens, k.n, PyFloat_AS_DOUBLE(value));
    return write_parsed_key(a, key, shape, value);
}

}  // namespace brontel::indexing
