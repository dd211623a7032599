// Conditional choice among several arrays and the index grids of the Python layer.
#include <vector>

#include "binary/driver.h"
#include "core/record/move.h"
#include "core/walk/mask.h"
#include "creation/construct.h"
#include "creation/filled.h"
#include "core/record/system_memory.h"
#include "searching/hits.h"
#include "manipulation/views.h"
#include "searching/searching.h"

namespace brontel::searching {
namespace {

// The items of a list, each an ndarray under a shared borrow (errors without an argument note).
Status borrow_items(PyObject* list, Py_ssize_t n, std::vector<SharedBorrow>& holds, std::vector<const Array*>& out) {
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PyList_GET_ITEM(list, k);
        if (!is_ndarray(item)) return type_mismatch_error(item, "ndarray");
        BR_ASSIGN(SharedBorrow h, SharedBorrow::take(item));
        holds.push_back(std::move(h));
        out.push_back(&ndarray_of(item).data);
    }
    return {};
}

// `a` as a row-major array of the result's shape `s`: itself where it has that shape, else its
// elements repeated along the axes it stretches over, in `scratch`.
Result<const double*> stretched(const Array& a, const Shape& s, std::optional<Array>& scratch) {
    if (a.shape() == s) return a.base();
    const std::optional<View> v = manip::stretch(a.view(), s);
    if (!v) return value_error("Broadcasting failed");
    BR_ASSIGN(Array r, Array::empty(s));
    if (r.size()) move_elements(*v, r.base(), r.strides());
    scratch = std::move(r);
    return scratch->base();
}

// The shape that all conditions and choices broadcast to, by the operators' rule; nullopt where
// they do not, or where one cannot be stretched to it (a length-0 axis facing a length 1).
std::optional<Shape> common_shape(const std::vector<const Array*>& conds, const std::vector<const Array*>& choices) {
    std::optional<Shape> s = conds[0]->shape();
    for (const auto* list : {&conds, &choices})
        for (const Array* a : *list)
            if (s) s = binary::broadcast_shape(*s, a->shape());
    if (!s || !binary::countable(*s)) return std::nullopt;
    Strides unused;
    for (const auto* list : {&conds, &choices})
        for (const Array* a : *list)
            if (!binary::stretch_strides(a->shape(), a->strides(), *s, unused)) return std::nullopt;
    return s;
}

}  // namespace

// Pairs are applied in list order, so where several conditions hold the last one wins. Arrays
// that all have the first condition's element count are matched by flat row-major position, and
// the result has the first condition's shape. Otherwise, where their shapes broadcast together
// (a 0-d choice beside a vector of conditions), each is stretched to the common shape, the
// result's, as NumPy's select does; where they do not, positions beyond a shorter array keep what
// earlier pairs or the default left there. The items are read in place under their borrows (no
// Python code runs during the call, so nothing can change them).
Result<NdArray> select_rs(ListArg condlist, ListArg choicelist, double default_) {
    const Py_ssize_t t = PyList_GET_SIZE(condlist.obj);
    if (t == 0) return value_error("condlist must not be empty");
    if (PyList_GET_SIZE(choicelist.obj) != t) return value_error("condlist and choicelist must have the same length");
    std::vector<SharedBorrow> holds;
    std::vector<const Array*> conds, choices;
    holds.reserve(2 * (size_t)t);
    conds.reserve((size_t)t);
    choices.reserve((size_t)t);
    BR_TRY(borrow_items(condlist.obj, t, holds, conds));
    BR_TRY(borrow_items(choicelist.obj, t, holds, choices));
    const Array& first = *conds[0];
    bool flat = true;
    for (size_t k = 0; k < (size_t)t; ++k) flat = flat && conds[k]->size() == first.size() && choices[k]->size() == first.size();
    std::optional<Shape> common = flat ? std::nullopt : common_shape(conds, choices);
    const Shape& shape = common ? *common : first.shape();
    BR_ASSIGN(Array out, Array::filled(shape, default_));
    const int64_t n = out.size();
    double* o = out.base();
    for (size_t k = 0; k < (size_t)t; ++k) {
        const Array& c = *conds[k];
        const Array& x = *choices[k];
        if (!c.is_row_major()) return value_error("Non-contiguous condition array");
        if (!x.is_row_major()) return value_error("Non-contiguous choice array");
        if (!common) {
            const int64_t m = std::min({c.size(), n, x.size()});
            if (m > 0) put_true(o, c.base(), x.base(), m);
            continue;
        }
        if (n == 0) continue;
        std::optional<Array> c_copy, x_copy;
        BR_ASSIGN(const double* cp, stretched(c, shape, c_copy));
        if (x.size() == 1) {
            put_true(o, cp, *x.base(), n);
            continue;
        }
        BR_ASSIGN(const double* xp, stretched(x, shape, x_copy));
        put_true(o, cp, xp, n);
    }
    return NdArray(std::move(out));
}

// Every item is read before any array is made; item i becomes an array of n axes, all of length
// 1 but axis i.
Result<PyObject*> ix_rs(TupleArg args) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args.obj);
    std::vector<FlatReal> items;
    items.reserve((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Result<FlatReal> f = flatten_real_data(PyTuple_GET_ITEM(args.obj, i));
        if (!f) return f.take_error();
        items.push_back(std::move(f).value());
    }
    // Each of the n results has n axes: their shapes and strides alone take 16 n^2 bytes, which
    // for a long tuple is more than the machine holds; such a call is refused before any is built.
    uint64_t layout_bytes = 0;
    if (__builtin_mul_overflow((uint64_t)n, (uint64_t)n * 2 * sizeof(int64_t), &layout_bytes) ||
        layout_bytes > memory_and_swap())
        return allocation_error_to("hold " + std::to_string(n) + " arrays of " + std::to_string(n) + " axes each");
    std::vector<Array> arrays;
    arrays.reserve((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Shape shape((size_t)n, 1);
        shape[(size_t)i] = (int64_t)items[(size_t)i].values.size();
        BR_ASSIGN(Array a, Array::from_values(shape, items[(size_t)i].values));
        arrays.push_back(std::move(a));
    }
    return wrap_arrays(std::move(arrays), true);
}

}  // namespace brontel::searching
