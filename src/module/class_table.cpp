// The one table from a class's identifier to its definition, which lives with its subsystem: the
// core builds every type object from it.
#include "core/binding/object.h"

namespace brontel {

extern const ClassDef ndarray_class;
extern const ClassDef ndarray_iter_class;
extern const ClassDef arrayflags_class;
extern const ClassDef parallel_context_class;
extern const ClassDef randomstate_class;
extern const ClassDef generator_class;

const ClassDef& class_def(ClassId id) {
    switch (id) {
        case ClassId::ndarray: return ndarray_class;
        case ClassId::ndarray_iter: return ndarray_iter_class;
        case ClassId::ArrayFlags: return arrayflags_class;
        case ClassId::parallel_context: return parallel_context_class;
        case ClassId::RandomState: return randomstate_class;
        case ClassId::Generator: return generator_class;
        default: return ndarray_class;
    }
}

}  // namespace brontel
