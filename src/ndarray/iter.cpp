// ndarray_iter: iteration over the first axis of an ndarray. Every item is copied when the
// iterator is made, so later changes of the array do not show.
#include <vector>

#include "core/binding/scalar_objects.h"
#include "core/record/storage_vector.h"
#include "ndarray/ndarray.h"

namespace brontel {
namespace {

// The items are fixed when the iterator is made. Those of a 0-d or 1-D array are its elements,
// kept as values and made into 0-d arrays one at a time; those of larger arrays are owned copies
// of the rows. Each item is handed out once, so it is moved into its object, not copied again.
struct IterState {
    StorageVector<double> re, im;  // elements; `im` for a complex array only
    bool complex = false;
    std::vector<NdArray> rows;   // used instead of the elements when `by_rows`
    bool by_rows = false;
    uint64_t count = 0;
    uint64_t position = 0;
};

PyObject* make_item(IterState& it, uint64_t i) {
    if (it.by_rows) return new_ndarray_object(std::move(it.rows[i]));
    return it.complex ? new_scalar_ndarray(it.re[i], it.im[i]) : new_scalar_ndarray(it.re[i]);
}

Result<PyObject*> next_item(IterState& it) {
    if (it.position >= it.count) return (PyObject*)nullptr;  // no error set: the end
    PyObject* o = make_item(it, it.position);
    if (!o) return take_current_error();
    ++it.position;
    return o;
}

PyObject* iter_self(PyObject* self) { return Py_NewRef(self); }

Result<Array> row_of(const Array& a, int64_t i) {
    View v;
    v.base = a.base() + i * a.strides()[0];
    v.shape = Shape(a.shape().data() + 1, a.ndim() - 1);
    v.strides = Strides(a.strides().data() + 1, a.ndim() - 1);
    return Array::copy_of_view(v);
}

Result<NdArray> row_item(const NdArray& a, int64_t i) {
    BR_ASSIGN(Array re, row_of(a.data, i));
    if (!a.imag) return NdArray(std::move(re));
    BR_ASSIGN(Array im, row_of(*a.imag, i));
    return NdArray(std::move(re), std::move(im));
}

// Elements in index order.
StorageVector<double> values_of(const Array& a) {
    StorageVector<double> v((size_t)a.size());
    a.copy_to_row_major(v.data());
    return v;
}

PyType_Slot* iter_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, (void*)box_dealloc<IterState>},
        {Py_tp_iter, (void*)iter_self},
        {Py_tp_iternext, (void*)unary_slot_entry<next_item>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

Result<PyObject*> nd::iter(const NdArray& a) {
    IterState st;
    if (a.ndim() <= 1) {
        st.re = values_of(a.data);
        st.complex = a.is_complex();
        if (st.complex) st.im = values_of(*a.imag);
        st.count = st.re.size();
    } else {
        const int64_t n = a.shape()[0];
        if ((uint64_t)n > st.rows.max_size()) return scratch_allocation_error((uint64_t)n, sizeof(NdArray));
        st.rows.reserve((size_t)n);
        for (int64_t i = 0; i < n; ++i) {
            BR_ASSIGN(NdArray item, row_item(a, i));
            st.rows.push_back(std::move(item));
        }
        st.by_rows = true;
        st.count = (uint64_t)n;
    }
    BR_ASSIGN(PyTypeObject * tp, lazy_type_object(ClassId::ndarray_iter));
    PyObject* o = new_box<IterState>(tp, std::move(st));
    if (!o) return take_current_error();
    return o;
}

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
extern const ClassDef ndarray_iter_class = {"ndarray_iter", "ndarray 迭代器", sizeof(PyBox<IterState>), iter_slots,
                                            false};

}  // namespace brontel
