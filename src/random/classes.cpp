// RandomState and Generator: generator objects with their own stream.
#include "core/binding.h"

namespace brontel {
namespace {

struct GeneratorState {};

PyObject* randomstate_new_pending(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "RandomState() is not implemented yet");
    return nullptr;
}
PyObject* generator_new_pending(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "Generator() is not implemented yet");
    return nullptr;
}

PyType_Slot* randomstate_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)randomstate_new_pending},
        {Py_tp_dealloc, (void*)box_dealloc<GeneratorState>},
        {0, nullptr},
    };
    return slots;
}
PyType_Slot* generator_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)generator_new_pending},
        {Py_tp_dealloc, (void*)box_dealloc<GeneratorState>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef randomstate_class = {"RandomState", "RandomState(seed=None)\n--\n\n",
                                           sizeof(PyBox<GeneratorState>), randomstate_slots, true};
extern const ClassDef generator_class = {"Generator", "Generator(seed=None)\n--\n\n", sizeof(PyBox<GeneratorState>),
                                         generator_slots, true};

}  // namespace brontel
