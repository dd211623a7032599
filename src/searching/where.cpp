// where(condition, x, y): the select form pairs the three arrays element by element in logical
// order (the shape is the condition's; only a shorter x or y is broadcast to it), serially or,
// from the cheap threshold on, on the pool with the interpreter lock held. Without x and y, the
// coordinates of the true condition elements.
#include "binary/broadcast.h"
#include "binary/driver.h"
#include "core/numerics/vector_level.h"
#include "searching/hits.h"
#include "searching/searching.h"

namespace brontel::searching {
namespace {

[[gnu::always_inline]] inline void select_run_body(const double* __restrict c, const double* __restrict x,
                                                   const double* __restrict y, double* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = element_true(c[i]) ? x[i] : y[i];
}
void select_run(const double* __restrict c, const double* __restrict x, const double* __restrict y,
                double* __restrict out, int64_t n) {
    return at_vector_level<&select_run_body>(c, x, y, out, n);
}

// The elements of an x or y in logical order, paired with the condition's. One with fewer
// elements than the condition is stretched to the condition's shape as NumPy broadcasts it (a 0-d
// x, a row beside a matrix of rows); one that does not stretch there is refused.
Result<const double*> choice_elements(const Array& v, const Array& cond, const Array& x, const Array& y,
                                      std::optional<Array>& hold) {
    if (v.size() >= cond.size()) return logical_elements(v, hold);
    Strides strides;
    if (v.ndim() > cond.ndim() || !binary::stretch_strides(v.shape(), v.strides(), cond.shape(), strides))
        return value_error("operands could not be broadcast together with shapes " + shape_text(cond.shape()) + " " +
                           shape_text(x.shape()) + " " + shape_text(y.shape()));
    BR_ASSIGN(hold, Array::copy_row_major(View{v.base(), cond.shape(), strides}));
    return hold->base();
}

// x and y longer than the condition are cut to its length.
Result<NdArray> select(const Array& cond, const Array& x, const Array& y) {
    const int64_t n = cond.size();
    std::optional<Array> hold_c, hold_x, hold_y;
    BR_ASSIGN(const double* px, choice_elements(x, cond, x, y, hold_x));
    BR_ASSIGN(const double* py, choice_elements(y, cond, x, y, hold_y));
    BR_ASSIGN(const double* c, logical_elements(cond, hold_c));
    BR_ASSIGN(Array out, Array::empty(cond.shape()));
    double* o = out.base();
    if (!binary::pooled(n)) {
        select_run(c, px, py, o, n);
        return NdArray(std::move(out));
    }
    BR_TRY(pool::parallel_for(n, binary::kGrain, [&](int64_t lo, int64_t hi) {
        select_run(c + lo, px + lo, py + lo, o + lo, hi - lo);
    }));
    return NdArray(std::move(out));
}

}  // namespace

Result<PyObject*> where(const NdArray& condition, const NdArray* x, const NdArray* y) {
    if (!x != !y) return type_error("Both x and y must be provided together");
    if (x) {
        BR_ASSIGN(NdArray r, select(condition.data, x->data, y->data));
        PyObject* o = new_ndarray_object(std::move(r));
        if (!o) return take_current_error();
        return o;
    }
    BR_ASSIGN(std::vector<Array> cols, nonzero_coordinates(condition.data));
    return wrap_arrays(std::move(cols), true);
}

}  // namespace brontel::searching
