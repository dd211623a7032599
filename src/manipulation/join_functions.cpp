// concatenate, stack, vstack, hstack and column_stack: the list reader, then the join.
#include "manipulation/join_views.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {
namespace {

// A part of zeros standing for the imaginary part of a real input.
View zeros_like_view(const View& v) { return View{nullptr, v.shape, v.strides}; }

// Joins only the real parts of the listed arrays along `axis`; the result has no imaginary part
// unless the caller sets one.
Result<NdArray> join_data(const ArrayList& list, size_t axis) {
    BR_ASSIGN(Array d, join_views(axis, list.size(), [&](size_t i) { return list[i].data.view(); }));
    return NdArray(std::move(d));
}

// Stacking views each input with an inserted axis over its existing storage, and this is only done
// for row-major data; any other layout is refused with IncompatibleLayout instead of being copied.
Status require_row_major(const Array& a) {
    if (!a.is_row_major()) return shape_error(ShapeErrorKind::IncompatibleLayout);
    return {};
}

}  // namespace

Result<NdArray> concatenate(PyObject* arrays, StartAxis<0> given) {
    const uint64_t axis = given;
    ArrayList list;
    BR_TRY(read_array_list(arrays, list));
    BR_ASSIGN(NdArray r, join_data(list, axis));
    // A list without a complex member skips the second join and returns the real part alone.
    if (!list.any_complex()) return r;
    // The imaginary join uses the same axis and shapes as the real one; a real member gives a
    // null-base view that join_views fills with zeros, e.g. a real 2x3 then a complex 1x3 along
    // axis 0 give a 3x3 imaginary part whose first two rows are 0.
    BR_ASSIGN(r.imag, join_views(axis, list.size(), [&](size_t i) {
        const NdArray& x = list[i];
        return x.imag ? x.imag->view() : zeros_like_view(x.data.view());
    }));
    return r;
}

Result<NdArray> stack_arrays(const ArrayList& list, size_t axis) {
    // Every real part is checked before anything is joined, so a rejected list allocates no
    // result; equal shapes are left to the caller.
    for (size_t i = 0; i < list.size(); ++i) BR_TRY(require_row_major(list[i].data));
    // Inserting the axis turns each (2,3) input into (1,2,3) for axis 0, so three inputs join into
    // (3,2,3).
    BR_ASSIGN(Array d, join_views(axis, list.size(), [&](size_t i) { return insert_axis(list[i].data.view(), axis); }));
    if (!list.any_complex()) return NdArray(std::move(d));
    // Imaginary layouts matter only when some input is complex; zero parts have no storage and
    // need no check.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].imag) BR_TRY(require_row_major(*list[i].imag));
    BR_ASSIGN(Array im, join_views(axis, list.size(), [&](size_t i) {
        const NdArray& x = list[i];
        return insert_axis(x.imag ? x.imag->view() : zeros_like_view(x.data.view()), axis);
    }));
    return NdArray(std::move(d), std::move(im));
}

Result<NdArray> stack(PyObject* arrays, StartAxis<1> given) {
    const uint64_t axis = given;
    ArrayList list;
    BR_TRY(read_array_list(arrays, list));
    // read_array_list refuses an empty list, so list[0] exists.
    const Shape& shape = list[0].shape();
    for (size_t i = 1; i < list.size(); ++i)
        if (!(list[i].shape() == shape)) return value_error("All arrays must have the same shape");
    // The new axis may also go after the last one: a (2,3) shape allows axis 0, 1 or 2, and 3 is
    // OutOfBounds.
    if (axis > shape.size()) return shape_error(ShapeErrorKind::OutOfBounds);
    return stack_arrays(list, axis);
}

Result<NdArray> vstack(PyObject* arrays) {
    ArrayList list;
    BR_TRY(read_array_list(arrays, list));
    // If every input is 1-D, each becomes one row: n arrays of length L give an (n, L) result.
    bool all_1d = true;
    for (size_t i = 0; i < list.size(); ++i) all_1d = all_1d && list[i].ndim() == 1;
    if (all_1d) {
        const int64_t n = list[0].shape()[0];
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].shape()[0] != n) return value_error("All arrays must have the same length");
        // Rows of a row-major result, read in logical order whatever their storage.
        BR_ASSIGN(Array d, join_views(0, list.size(), [&](size_t i) { return insert_axis(list[i].data.view(), 0); }));
        return NdArray(std::move(d));
    }
    // A 0-d array counts as one column; join_views then checks the remaining axes while joining
    // along axis 0.
    auto columns = [](const NdArray& x) { return x.ndim() == 0 ? int64_t(1) : x.shape().back(); };
    const int64_t c = columns(list[0]);
    for (size_t i = 1; i < list.size(); ++i)
        if (columns(list[i]) != c) return value_error("All arrays must have the same number of columns");
    return join_data(list, 0);
}

Result<NdArray> hstack(PyObject* arrays) {
    ArrayList list;
    BR_TRY(read_array_list(arrays, list));
    // The axis comes from the first array's rank: 2-D or more joins along axis 1, lower ranks
    // along axis 0, and a 0-d first array is refused by join_views as OutOfBounds.
    return join_data(list, list[0].ndim() >= 2 ? 1 : 0);
}

Result<NdArray> column_stack(PyObject* arrays) {
    ArrayList list;
    BR_TRY(read_array_list(arrays, list));
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].ndim() == 1) BR_TRY(require_row_major(list[i].data));
    // A length-L vector becomes an (L,1) column; higher-rank inputs join along axis 1 as they are.
    BR_ASSIGN(Array d, join_views(1, list.size(), [&](size_t i) {
        const View v = list[i].data.view();
        return v.shape.size() == 1 ? insert_axis(v, 1) : v;
    }));
    return NdArray(std::move(d));
}

}  // namespace brontel::manip
