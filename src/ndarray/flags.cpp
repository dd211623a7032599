// ArrayFlags: the object returned by ndarray.flags. Its answers are fixed, whatever the array.
#include "ndarray/ndarray.h"

namespace brontel {
namespace {

struct FlagsState {};

template <bool V>
bool flag(const FlagsState&) {
    return V;
}

std::string format_array_flags(const FlagsState&) {
    return "  C_CONTIGUOUS : true\n"
           "  F_CONTIGUOUS : true\n"
           "  OWNDATA : true\n"
           "  WRITEABLE : true\n"
           "  ALIGNED : true\n"
           "  WRITEBACKIFCOPY : false\n"
           "  UPDATEIFCOPY : false";
}

#define BR_FLAG(name, value) {name, getter_entry<flag<value>>, nullptr, nullptr, nullptr}
PyGetSetDef flag_getters[] = {
    BR_FLAG("C_CONTIGUOUS", true), BR_FLAG("F_CONTIGUOUS", true),     BR_FLAG("OWNDATA", true),
    BR_FLAG("WRITEABLE", true),    BR_FLAG("ALIGNED", true),          BR_FLAG("WRITEBACKIFCOPY", false),
    BR_FLAG("UPDATEIFCOPY", false), {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef BR_FLAG

PyType_Slot* flags_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, (void*)box_dealloc<FlagsState>},
        {Py_tp_getset, (void*)flag_getters},
        {Py_tp_repr, (void*)unary_slot_entry<format_array_flags>},
        {Py_tp_str, (void*)unary_slot_entry<format_array_flags>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

Result<PyObject*> nd::flags(const NdArray&) {
    BR_ASSIGN(PyTypeObject * tp, lazy_type_object(ClassId::ArrayFlags));
    PyObject* o = new_box<FlagsState>(tp, FlagsState{});
    if (!o) return take_current_error();
    return o;
}

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
extern const ClassDef arrayflags_class = {"ArrayFlags", "ArrayFlags - 数组内存布局信息", sizeof(PyBox<FlagsState>),
                                          flags_slots, false};

}  // namespace brontel
