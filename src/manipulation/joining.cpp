/*
 * Joins views into one new array and reads the Python list of arrays to be joined. joined_strides
 * picks a layout with the joined axis slowest in storage. join_views checks the parts' shapes,
 * sums the joined length with overflow checks, allocates once and copies or zero-fills each part
 * into consecutive segments. read_array_list fills an ArrayList with held, shared-borrowed
 * ndarrays, and the ArrayList destructor gives each one back.
 */
#include "manipulation/joining.h"

#include "core/move.h"

namespace brontel::manip {

// For shape (2,3,4) joined on axis 1, the other axes get strides 1 and 4, then the joined axis
// gets 8, giving (4,8,1); a zero length counts as 1 so the strides stay non-zero.
Strides joined_strides(std::span<const int64_t> shape, size_t axis) {
    const size_t nd = shape.size();
    bool row_major = true;  // no axis before the joined one is longer than 1
    // Leading axes of length 1 keep row-major order, e.g. shape (1,5,3) joined on axis 1.
    for (size_t k = 0; k < axis && k < nd; ++k) row_major = row_major && shape[k] <= 1;
    if (row_major) return row_major_strides(shape);
    if (axis + 1 == nd) return col_major_strides(shape);  // the first axis fastest
    Strides s(nd, 0);
    int64_t acc = 1;
    for (size_t k = nd; k-- > 0;) {
        if (k == axis) continue;
        s[k] = acc;
        acc *= std::max<int64_t>(shape[k], 1);
    }
    if (axis < nd) s[axis] = acc;
    return s;
}

Result<Array> join_views(size_t axis, size_t count, JoinPart part) {
    const View first = part(0);
    const size_t nd = first.shape.size();
    if (axis >= nd) return shape_error(ShapeErrorKind::OutOfBounds);
    Shape shape = first.shape;
    for (size_t i = 1; i < count; ++i) {
        const View v = part(i);
        if (v.shape.size() != nd) return shape_error(ShapeErrorKind::IncompatibleShape);
        for (size_t k = 0; k < nd; ++k)
            if (k != axis && v.shape[k] != shape[k]) return shape_error(ShapeErrorKind::IncompatibleShape);
    }
    // The joined length is summed with an overflow check before the total element count is
    // checked.
    int64_t joined = 0;
    for (size_t i = 0; i < count; ++i) {
        if (__builtin_add_overflow(joined, part(i).shape[axis], &joined))
            return shape_error(ShapeErrorKind::Overflow);
    }
    shape[axis] = joined;
    if (!checked_size(shape)) return shape_error(ShapeErrorKind::Overflow);

    const Strides strides = joined_strides(shape, axis);
    BR_ASSIGN(Array out, Array::empty_strided(shape, strides));
    if (out.size() == 0) return out;
    double* dst = out.base();
    // Each part lands at dst, which then advances by its length times the joined stride; with
    // stride 8, a part of length 2 moves dst on by 16 elements.
    for (size_t i = 0; i < count; ++i) {
        const View v = part(i);
        if (v.base) move_elements(v, dst, strides);
        else fill_elements(dst, v.shape, strides, 0.0);
        dst += v.shape[axis] * strides[axis];
    }
    return out;
}

// Each entry, including a repeated array, took its own borrow and reference, so each is released
// once.
ArrayList::~ArrayList() {
    for (PyObject* o : items_) {
        borrow_of(o).release_shared();
        Py_DECREF(o);
    }
}

bool ArrayList::any_complex() const {
    for (PyObject* o : items_)
        if (ndarray_of(o).is_complex()) return true;
    return false;
}

Status read_array_list(PyObject* arrays, ArrayList& list) {
    if (!PyList_Check(arrays)) return type_mismatch_error(arrays, "list");
    // Nothing here runs Python code, so the list cannot change while it is read.
    const Py_ssize_t n = PyList_GET_SIZE(arrays);
    // After this reserve, push_back cannot fail, so no borrow is ever taken without being
    // recorded.
    list.items_.reserve((size_t)n);  // the only allocation: no borrow is taken before it
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(arrays, i);
        // On an early return, the items already pushed stay in the list and are released by its
        // destructor.
        if (!is_ndarray(item)) return type_mismatch_error(item, "ndarray");
        if (!borrow_of(item).try_shared()) return runtime_error("Already mutably borrowed");
        list.items_.push_back(Py_NewRef(item));
    }
    // Emptiness is checked after the loop, so a non-list or a bad item is reported first.
    if (list.size() == 0) return value_error("Need at least one array");
    return {};
}

}  // namespace brontel::manip
