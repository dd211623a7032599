// ArrayFlags: the object returned by ndarray.flags.
#include "core/binding.h"

namespace brontel {
namespace {

struct FlagsState {};

PyType_Slot* flags_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, (void*)box_dealloc<FlagsState>},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef arrayflags_class = {"ArrayFlags", "ArrayFlags - 数组内存布局信息", sizeof(PyBox<FlagsState>),
                                          flags_slots, false};

}  // namespace brontel
