// The ndarray class: object layout, constructor, attributes and slots.
#include "core/binding.h"
#include "formatting/formatting.h"

namespace brontel {
namespace {

PyObject* ndarray_new_pending(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "ndarray() is not implemented yet");
    return nullptr;
}

PyType_Slot* ndarray_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)ndarray_new_pending},
        {Py_tp_dealloc, (void*)box_dealloc<NdArray>},
        {Py_tp_repr, (void*)ndarray_repr},
        {Py_tp_str, (void*)ndarray_str},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef ndarray_class = {"ndarray", "ndarray(data)\n--\n\n", sizeof(NdArrayObject), ndarray_slots, true};

}  // namespace brontel
