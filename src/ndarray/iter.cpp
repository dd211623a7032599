// ndarray_iter: the iterator over the first axis of an ndarray.
#include "core/binding.h"

namespace brontel {
namespace {

struct IterState {
    PyObject* array = nullptr;
};

PyType_Slot* iter_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, (void*)box_dealloc<IterState>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef ndarray_iter_class = {"ndarray_iter", "ndarray 迭代器", sizeof(PyBox<IterState>), iter_slots,
                                            false};

}  // namespace brontel
