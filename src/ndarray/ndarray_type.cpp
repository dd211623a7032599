// The ndarray class: object layout, constructor, attributes and slots.
#include "binary/operators.h"
#include "core/binding.h"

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
        {Py_nb_add, (void*)binary::nb_add},
        {Py_nb_subtract, (void*)binary::nb_subtract},
        {Py_nb_multiply, (void*)binary::nb_multiply},
        {Py_nb_true_divide, (void*)binary::nb_true_divide},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef ndarray_class = {"ndarray", "ndarray(data)\n--\n\n", sizeof(NdArrayObject), ndarray_slots, true};

}  // namespace brontel
