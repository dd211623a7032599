// tile: the input repeated along its leading axes, as repeated joins would build it, in one move.
#include "core/record/move.h"
#include "manipulation/copies.h"
#include "manipulation/join_views.h"
#include "manipulation/manipulation.h"
#include "manipulation/views.h"

namespace brontel::manip {

// Count i repeats axis i (counts 0 and 1 leave it as it is); a `reps` longer than the rank first
// puts length-1 axes in front, over row-major storage only. The final shape is computed first,
// so no count, however large, builds anything before it is refused (ShapeError Overflow) or
// fails to be allocated (MemoryError); the result takes the layout of the last join with a
// count of 2 or more (that axis slowest), and the input is copied once into every tile.
Result<NdArray> tile(const NdArray& a, SizeList reps) {
    const Array& x = a.data;
    const size_t nd = x.ndim(), r = reps.size();
    if (r == 0) {
        BR_ASSIGN(Array c, x.clone());
        return NdArray(std::move(c));
    }
    View v = x.view();
    if (r > nd) {
        if (!x.is_row_major()) return shape_error(ShapeErrorKind::IncompatibleLayout);
        Shape ext(r - nd, 1);
        for (int64_t d : x.shape()) ext.push_back(d);
        v.strides = row_major_strides(ext);
        v.shape = std::move(ext);
    }
    Shape shape = v.shape;
    size_t last = r;  // the axis of the last join
    for (size_t i = 0; i < r; ++i) {
        if (reps[i] < 2) continue;
        last = i;
        if (shape[i] == 0) continue;
        if (reps[i] > (uint64_t)INT64_MAX || __builtin_mul_overflow(shape[i], (int64_t)reps[i], &shape[i]))
            return shape_error(ShapeErrorKind::Overflow);
    }
    if (!checked_size(shape)) return shape_error(ShapeErrorKind::Overflow);
    if (last == r) {  // no join: the copy, given its leading length-1 axes
        BR_ASSIGN(Array c, r > nd ? reshape_row_major(x, v.shape) : x.clone());
        return NdArray(std::move(c));
    }

    const Strides strides = joined_strides(shape, last);
    BR_ASSIGN(Array out, Array::empty_strided(shape, strides));
    if (out.size() == 0) return NdArray(std::move(out));
    // Axis i of the result seen as (count, length): the source repeats along every count axis.
    View src = v;
    View dst{out.base(), shape, strides};
    for (size_t i = r; i-- > 0;) {
        if (reps[i] < 2) continue;
        src = repeat(src, i, (int64_t)reps[i]);
        dst = split_axis(dst, i, (int64_t)reps[i], v.shape[i]);
    }
    move_elements(src, out.base(), dst.strides);
    return NdArray(std::move(out));
}

}  // namespace brontel::manip
