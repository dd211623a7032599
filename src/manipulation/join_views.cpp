#include "manipulation/join_views.h"

#include <algorithm>

#include "core/record/move.h"
#include "threadpool/pool.h"
#include "core/stop/stop.h"
#include "threadpool/thresholds.h"

namespace brontel::manip {

Strides joined_strides(std::span<const int64_t> shape, size_t axis) {
    const size_t nd = shape.size();
    bool row_major = true;  // no axis before the joined one is longer than 1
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

namespace {

// A large join whose parts are read across the result's order (a column-major join of row-major
// matrices: a transposing copy) goes to the pool in pieces of about this many elements, each a
// run of positions along the joined axis, the slowest of the result, so that the pieces write
// apart. A join of plain runs stays on the calling thread, whose copy keeps up with the memory.
constexpr int64_t kPieceElements = 32768;

bool any_part_transposes(size_t count, JoinPart part, const Strides& strides) {
    for (size_t i = 0; i < count; ++i) {
        const View v = part(i);
        if (v.base && move_transposes(v, strides)) return true;
    }
    return false;
}

// The positions [lo, hi) of part `v` along `axis` (the part's own positions), moved to `dst`.
void move_part_range(View v, size_t axis, int64_t lo, int64_t hi, double* dst, const Strides& strides) {
    v.shape[axis] = hi - lo;
    if (!v.base) return fill_elements(dst, v.shape, strides, 0.0);
    v.base += v.strides[axis] * lo;
    move_elements(v, dst, strides);
}

// Joins of this many elements or more, moved on the calling thread, go in pieces of about as many.
constexpr int64_t kStopPieceElements = int64_t{1} << 21;

// The parts moved on the pool; `ends[i]` is the position after part i along the joined axis.
// Views of up to four axes: the parts and the mover's walks then allocate nothing on a worker.
Status move_parts_pooled(size_t axis, size_t count, JoinPart part, std::span<const int64_t> ends, double* dst,
                         const Strides& strides, int64_t size) {
    const int64_t joined = ends[count - 1];
    int64_t grain = std::max<int64_t>(1, kPieceElements / (size / joined));
    // Whole tiles: the mover's transposing tiles take 64 positions along a source line, which is
    // the joined axis of a column-major join of row-major parts.
    if (grain > 32) grain = (grain + 63) / 64 * 64;
    return pool::parallel_for(joined, grain, [&](int64_t begin, int64_t end) {
        size_t i = (size_t)(std::upper_bound(ends.begin(), ends.end(), begin) - ends.begin());
        for (; begin < end; ++i) {
            const int64_t start = i ? ends[i - 1] : 0, stop = std::min(end, ends[i]);
            move_part_range(part(i), axis, begin - start, stop - start, dst + begin * strides[axis], strides);
            begin = stop;
        }
    });
}

}  // namespace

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
    if (nd <= 4 && pool::use_pool(pool::Cost::cheap, out.size()) && any_part_transposes(count, part, strides)) {
        SmallVec<int64_t, 8> ends;
        int64_t at = 0;
        for (size_t i = 0; i < count; ++i) ends.push_back(at += part(i).shape[axis]);
        BR_TRY(move_parts_pooled(axis, count, part, ends.span(), dst, strides, out.size()));
        return out;
    }
    if (out.size() < kStopPieceElements) {
        for (size_t i = 0; i < count; ++i) {
            const View v = part(i);
            if (v.base) move_elements(v, dst, strides);
            else fill_elements(dst, v.shape, strides, 0.0);
            dst += v.shape[axis] * strides[axis];
        }
        return out;
    }
    // A long join goes in pieces of whole tiles along the joined axis, between which a signal
    // may stop it.
    pool::StopScope scope;
    const int64_t per_position = out.size() / joined;
    const int64_t step = std::max<int64_t>(64, kStopPieceElements / per_position / 64 * 64);
    for (size_t i = 0; i < count; ++i) {
        const View v = part(i);
        const int64_t len = v.shape[axis];
        for (int64_t lo = 0; lo < len; lo += step) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            move_part_range(v, axis, lo, std::min(len, lo + step), dst + lo * strides[axis], strides);
        }
        dst += len * strides[axis];
    }
    return out;
}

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
    list.items_.reserve((size_t)n);  // the only allocation: no borrow is taken before it
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(arrays, i);
        if (!is_ndarray(item)) return type_mismatch_error(item, "ndarray");
        if (!borrow_of(item).try_shared()) return runtime_error("Already mutably borrowed");
        list.items_.push_back(Py_NewRef(item));
    }
    if (list.size() == 0) return value_error("Need at least one array");
    return {};
}

}  // namespace brontel::manip
