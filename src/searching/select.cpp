// Conditional choice among several arrays and the index grids of the Python layer.
#include <vector>

#include "core/vector_level.h"
#include "creation/construct.h"
#include "creation/filled.h"
#include "core/system_memory.h"
#include "searching/hits.h"
#include "searching/searching.h"

namespace brontel::searching {
namespace {

[[gnu::always_inline]] inline void choose_run_body(const double* __restrict c, const double* __restrict x,
                                                   double* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = element_true(c[i]) ? x[i] : out[i];
}
void choose_run(const double* __restrict c, const double* __restrict x, double* __restrict out, int64_t n) {
    return at_vector_level<&choose_run_body>(c, x, out, n);
}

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

}  // namespace

// Pairs are applied in list order over flat row-major positions, so where several conditions
// hold the last one wins; the result has the first condition's shape. The items are read in
// place under their borrows (no Python code runs during the call, so nothing can change them).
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
    const int64_t n = first.size();
    BR_ASSIGN(Array out, Array::filled(first.shape(), default_));
    double* o = out.base();
    for (size_t k = 0; k < (size_t)t; ++k) {
        const Array& c = *conds[k];
        const Array& x = *choices[k];
        if (!c.is_row_major()) return value_error("Non-contiguous condition array");
        if (!x.is_row_major()) return value_error("Non-contiguous choice array");
        const int64_t m = std::min({c.size(), n, x.size()});
        if (m > 0) choose_run(c.base(), x.base(), o, m);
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

// A length whose array cannot be allocated is a MemoryError; arrays made so far are released.
Result<PyObject*> arange_arrays(PyObject* shape) {
    BR_ASSIGN(Shape dims, extract_shape(shape));
    // Arrays that together need more than the machine holds are refused before the first is
    // filled (each may fit where all of them cannot).
    uint64_t total = 0;
    for (int64_t d : dims)
        if (__builtin_add_overflow(total, (uint64_t)d, &total))
            return allocation_error_to("hold arrays of more than 18446744073709551615 elements together");
    if (total > memory_and_swap() / sizeof(double))
        return allocation_error_to("hold arrays of " + std::to_string(total) + " elements together");
    std::vector<Array> arrays;
    arrays.reserve(dims.size());
    for (int64_t d : dims) {
        const int64_t len[1] = {d};
        BR_ASSIGN(Array a, Array::empty(len));
        double* p = a.base();
        for (int64_t i = 0; i < d; ++i) p[i] = double(i);
        arrays.push_back(std::move(a));
    }
    return wrap_arrays(std::move(arrays), true);
}

}  // namespace brontel::searching
