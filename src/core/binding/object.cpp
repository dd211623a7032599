/*
 * Builds each module class's heap type on first request and caches it in a table indexed by
 * ClassId, so later lookups return the cached pointer. Construction failures become a RuntimeError
 * chained to the underlying cause. It also wraps NdArray records into ndarray objects, building
 * that type if needed, and refuses storage replacement while buffer exports are live.
 */
#include "core/binding/object.h"

#include <mutex>
#include <string>

namespace brontel {
namespace {

// One slot per ClassId, null until built; entries are never released.
PyTypeObject* g_types[(int)ClassId::count_] = {};

// RuntimeError "An error occurred while initializing class <Name>" caused by the pending error.
ErrorValue class_init_error(const char* name) {
    // The pending error is taken first, so creating the RuntimeError below cannot overwrite it.
    PyObject* cause = std::move(take_current_error()).into_exception();
    std::string msg = std::string("An error occurred while initializing class ") + name;
    PyObject* exc = PyObject_CallFunction(PyExc_RuntimeError, "s", msg.c_str());
    if (exc && cause) PyException_SetCause(exc, cause);  // steals `cause`
    else Py_XDECREF(cause);
    if (!exc) return take_current_error();
    PyErr_SetObject(PyExc_RuntimeError, exc);
    Py_DECREF(exc);
    return take_current_error();
}

}  // namespace

Result<PyTypeObject*> lazy_type_object(ClassId id) {
    PyTypeObject*& slot = g_types[(int)id];
    if (slot) return slot;
    const ClassDef& def = class_def(id);

    std::vector<PyType_Slot> slots;
    PyType_Slot* extra = def.slots ? def.slots() : nullptr;
    // A slots function that exists but returns null has failed with the interpreter's error set.
    if (def.slots && !extra) return class_init_error(def.name);
    if (extra)
        for (PyType_Slot* s = extra; s->slot; ++s) slots.push_back(*s);
    // The doc slot always follows the class's own slots, before the terminator.
    slots.push_back({Py_tp_doc, (void*)def.doc});
    slots.push_back({0, nullptr});

    // The type name is kept for the life of the process, like the type object itself.
    auto* full_name = new std::string(std::string("builtins.") + def.name);
    PyType_Spec spec{};
    spec.name = full_name->c_str();
    spec.basicsize = (int)def.basicsize;
    spec.itemsize = 0;
    spec.flags = Py_TPFLAGS_DEFAULT | (def.instantiable ? 0 : Py_TPFLAGS_DISALLOW_INSTANTIATION);
    spec.slots = slots.data();

    PyObject* t = PyType_FromSpec(&spec);
    if (!t) return class_init_error(def.name);
    if (slot) {  // built meanwhile by a re-entrant call: the first one stored wins
        Py_DECREF(t);
        return slot;
    }
    slot = (PyTypeObject*)t;
    return slot;
}

PyTypeObject* type_object_unchecked(ClassId id) { return g_types[(int)id]; }

PyObject* new_ndarray_object(NdArray&& a) {
    PyTypeObject* tp = g_types[(int)ClassId::ndarray];
    if (!tp) {
        auto r = lazy_type_object(ClassId::ndarray);
        if (!r) {
            // The error is set on the interpreter so that returning NULL follows the C API
            // convention.
            std::move(r.error()).raise();
            return nullptr;
        }
        tp = *r;
    }
    return new_box<NdArray>(tp, std::move(a));
}

Status check_resizable(PyObject* array) {
    if (exports_of(array).load(std::memory_order_acquire) > 0)
        return buffer_error("Existing exports of data: object cannot be re-sized");
    return {};
}

}  // namespace brontel
