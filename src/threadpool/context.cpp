// parallel_context: a scoped change of the pool's thread count.
#include "core/binding.h"

namespace brontel {
namespace {

struct ContextState {};

PyObject* context_new_pending(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "parallel_context() is not implemented yet");
    return nullptr;
}

PyType_Slot* context_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)context_new_pending},
        {Py_tp_dealloc, (void*)box_dealloc<ContextState>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef parallel_context_class = {"parallel_context", "parallel_context(num_threads=0)\n--\n\n",
                                                sizeof(PyBox<ContextState>), context_slots, true};

}  // namespace brontel
