// Module entry and registration.
#include <Python.h>

#include "core/numerics/vector_level.h"
#include "core/binding/binding.h"
#include "module/bodies.h"

namespace brontel {
namespace {

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoArgsFn = PyObject* (*)(PyObject*, PyObject*);


template <FnSpec* S>
PyObject* placeholder_noargs(PyObject* self, PyObject*) {
    return placeholder_entry<S>(self, nullptr, 0, nullptr);
}

// Chosen at compile time: a body given as PENDING (type nullptr_t) selects placeholder_entry for
// the spec, and any other body selects fn_entry with that body, spec and interpreter-lock mode.
// Both branches yield the same FastFn type, so a registry entry can switch between them.
template <auto Body, FnSpec* S, Gil G>
constexpr FastFn pick_fast() {
    if constexpr (std::is_same_v<decltype(Body), std::nullptr_t>) return &placeholder_entry<S>;
    else return &fn_entry<Body, S, G>;
}

template <auto Body, FnSpec* S, Gil G>
constexpr NoArgsFn pick_noargs() {
    if constexpr (std::is_same_v<decltype(Body), std::nullptr_t>) return &placeholder_noargs<S>;
    else return &noargs_entry<Body, G>;
}

// Short forms for the body and gil arguments that the registry entries pass to pick_fast and
// pick_noargs.
constexpr std::nullptr_t PENDING = nullptr;
constexpr Gil Held = Gil::Held;
constexpr Gil Released = Gil::Released;

// One static record per function.
#define BR_CLASS(name)
#define BR_SUBMODULE(name)
#define BR_END_SUBMODULE(name)
// First pass over the registry: each function entry defines a static FnSpec named spec_<id>, and
// class and submodule entries expand to nothing. The second pass takes these specs' addresses, so
// they must exist first.
#define BR_FN(id, sig, body, gil, desc) FnSpec spec_##id{sig, desc};
#define BR_NOARGS(id, sig, body, gil, desc) FnSpec spec_##id{sig, desc};
#include "module/registry.def"
#undef BR_FN
#undef BR_NOARGS
#undef BR_CLASS
#undef BR_SUBMODULE
#undef BR_END_SUBMODULE

// Module functions are bound to their module: without METH_STATIC, `__self__` is the module that
// registered them.
struct RegItem {
    // Class items use cls. Fn items use spec, meth and flags. Sub and EndSub items use sub. Unused
    // fields hold count_ or null.
    enum Kind { Class, Fn, Sub, EndSub } kind;
    ClassId cls;
    FnSpec* spec;
    PyCFunction meth;
    int flags;
    const char* sub;
};

#define BR_CLASS(name) {RegItem::Class, ClassId::name, nullptr, nullptr, 0, nullptr},
#define BR_SUBMODULE(name) {RegItem::Sub, ClassId::count_, nullptr, nullptr, 0, #name},
#define BR_END_SUBMODULE(name) {RegItem::EndSub, ClassId::count_, nullptr, nullptr, 0, #name},
// The cast through void(*)() only changes the pointer's type to PyCFunction. The METH_FASTCALL |
// METH_KEYWORDS flag makes the interpreter call it with the fast-call signature it really has.
#define BR_FN(id, sig, body, gil, desc)                                                                     \
    {RegItem::Fn, ClassId::count_, &spec_##id, (PyCFunction)(void (*)())pick_fast<body, &spec_##id, gil>(), \
     METH_FASTCALL | METH_KEYWORDS, nullptr},
#define BR_NOARGS(id, sig, body, gil, desc)                                                                   \
    {RegItem::Fn, ClassId::count_, &spec_##id, (PyCFunction)(void (*)())pick_noargs<body, &spec_##id, gil>(), \
     METH_NOARGS, nullptr},
// Second pass over the same registry, in the same order, so kItems[i] and g_defs[i] describe the
// same entry.
const RegItem kItems[] = {
#include "module/registry.def"
};
#undef BR_FN
#undef BR_NOARGS
#undef BR_CLASS
#undef BR_SUBMODULE
#undef BR_END_SUBMODULE

constexpr size_t kNumItems = sizeof(kItems) / sizeof(kItems[0]);
// Indexed like kItems; the slots of non-function items stay zeroed.
PyMethodDef g_defs[kNumItems];  // the records must outlive every function object
bool g_defs_ready = false;

// Runs its work once: later calls return at once. If a prepare fails partway, g_defs_ready stays
// false and the next call starts over. The name and doc pointers point into the static FnSpec
// strings.
Status prepare_defs() {
    if (g_defs_ready) return {};
    for (size_t i = 0; i < kNumItems; ++i) {
        const RegItem& it = kItems[i];
        if (it.kind != RegItem::Fn) continue;
        BR_TRY(prepare(*it.spec));
        g_defs[i] = PyMethodDef{it.spec->name.c_str(), it.meth, it.flags, it.spec->doc.c_str()};
    }
    g_defs_ready = true;
    return {};
}

// Appends the name to __all__ before setting the attribute, creating an empty list when __all__ is
// absent. An __all__ that is not a list is refused with a type mismatch.
Status module_add(PyObject* module, PyObject* name, PyObject* value) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return take_current_error();
        PyErr_Clear();
        all = PyList_New(0);
        if (!all) return take_current_error();
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return take_current_error();
        }
    }
    if (!PyList_Check(all)) {
        ErrorValue e = type_mismatch_error(all, "list");
        Py_DECREF(all);
        return e;
    }
    int rc = PyList_Append(all, name);
    Py_DECREF(all);
    if (rc < 0) return take_current_error();
    if (PyObject_SetAttr(module, name, value) < 0) return take_current_error();
    return {};
}

Status add_named(PyObject* module, const char* name, PyObject* value) {
    PyObject* n = PyUnicode_FromString(name);
    if (!n) return take_current_error();
    Status s = module_add(module, n, value);
    Py_DECREF(n);
    return s;
}

// PyCMethod_New binds the definition with the module as self and the module's name as __module__.
// The name the function is added under is read back from its __name__.
Status add_function(PyObject* module, PyMethodDef* def) {
    PyObject* modname = PyModule_GetNameObject(module);
    if (!modname) return take_current_error();
    PyObject* f = PyCMethod_New(def, module, modname, nullptr);
    Py_DECREF(modname);
    if (!f) return take_current_error();
    PyObject* name = PyObject_GetAttrString(f, "__name__");
    if (!name) {
        Py_DECREF(f);
        return take_current_error();
    }
    Status s = PyUnicode_Check(name) ? module_add(module, name, f) : Status(type_mismatch_error(name, "str"));
    Py_DECREF(name);
    Py_DECREF(f);
    return s;
}

Status add_class(PyObject* module, ClassId id) {
    BR_ASSIGN(PyTypeObject * tp, lazy_type_object(id));
    return add_named(module, class_def(id).name, (PyObject*)tp);
}

// Walks the items in registry order. A Sub item opens a fresh module, which receives the following
// items until its EndSub adds it to the top module under its name and makes the top module the
// target again. On a failure, any submodule still open is released.
Status populate_module(PyObject* module) {
    BR_TRY(prepare_defs());
    PyObject* target = module;
    PyObject* sub = nullptr;
    for (size_t i = 0; i < kNumItems; ++i) {
        const RegItem& it = kItems[i];
        Status s;
        switch (it.kind) {
            case RegItem::Class:
                s = add_class(target, it.cls);
                break;
            case RegItem::Fn:
                s = add_function(target, &g_defs[i]);
                break;
            case RegItem::Sub:
                sub = PyModule_New(it.sub);
                if (!sub) return take_current_error();
                target = sub;
                break;
            case RegItem::EndSub:
                s = add_named(module, it.sub, sub);
                Py_CLEAR(sub);
                target = module;
                break;
        }
        if (!s) {
            Py_XDECREF(sub);
            return s;
        }
    }
    return {};
}

int module_exec(PyObject* module) {
    // Before anything can run a kernel: the importing thread holds the interpreter lock, so the
    // environment read cannot race another Python thread's change to it.
    choose_vector_level();
    // Any C++ exception thrown while populating becomes a Python error, and the -1 makes the
    // import fail.
    try {
        if (!PyModule_Check(module)) {
            type_mismatch_error(module, "module").raise();
            return -1;
        }
        Status s = populate_module(module);
        if (!s) {
            std::move(s.error()).raise();
            return -1;
        }
        return 0;
    } catch (...) {
        raise_cpp_exception();
        return -1;
    }
}

// Multi-phase initialisation: the interpreter creates the module object itself and then runs
// module_exec on it.
PyModuleDef_Slot g_slots[] = {{Py_mod_exec, (void*)module_exec}, {0, nullptr}};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "brontel", "", 0, nullptr, g_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace brontel

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_brontel() {
    return PyModuleDef_Init(&brontel::g_module);
}
