// ndarray_iter: iteration over the first axis of an ndarray. Every item is copied when the
// iterator is made, so later changes of the array do not show.
#include <vector>

#include "ndarray/ndarray.h"

namespace brontel {
namespace {

struct IterState {
    std::vector<NdArray> items;
    uint64_t position = 0;
};

Result<PyObject*> next_item(IterState& it) {
    if (it.position >= it.items.size()) return (PyObject*)nullptr;  // no error set: the end
    const NdArray& src = it.items[it.position];
    BR_ASSIGN(NdArray copy, src.clone());
    ++it.position;
    PyObject* o = new_ndarray_object(std::move(copy));
    if (!o) return take_current_error();
    return o;
}

PyObject* iter_self(PyObject* self) { return Py_NewRef(self); }

Result<NdArray> element_item(const NdArray& a, int64_t i) {
    const int64_t off_re = a.ndim() ? i * a.data.strides()[0] : 0;
    BR_ASSIGN(Array re, Array::scalar(a.data.base()[off_re]));
    if (!a.imag) return NdArray(std::move(re));
    const int64_t off_im = a.ndim() ? i * a.imag->strides()[0] : 0;
    BR_ASSIGN(Array im, Array::scalar(a.imag->base()[off_im]));
    return NdArray(std::move(re), std::move(im));
}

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
    const int64_t n = a.ndim() == 0 ? 1 : a.shape()[0];
    IterState st;
    if ((uint64_t)n > st.items.max_size()) return memory_error();
    st.items.reserve((size_t)n);
    for (int64_t i = 0; i < n; ++i) {
        BR_ASSIGN(NdArray item, a.ndim() <= 1 ? element_item(a, i) : row_item(a, i));
        st.items.push_back(std::move(item));
    }
    BR_ASSIGN(PyTypeObject * tp, lazy_type_object(ClassId::ndarray_iter));
    PyObject* o = new_box<IterState>(tp, std::move(st));
    if (!o) return take_current_error();
    return o;
}

extern const ClassDef ndarray_iter_class = {"ndarray_iter", "ndarray 迭代器", sizeof(PyBox<IterState>), iter_slots,
                                            false};

}  // namespace brontel
