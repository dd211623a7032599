#include "core/binding/scalar_objects.h"

#include "core/record/mid_blocks.h"

namespace brontel {
namespace {

// Objects of dead 0-d arrays, their records left as new_scalar_ndarray makes them, one list for
// real and one for complex records. Objects are made and freed with the interpreter lock held,
// which guards the lists. Bounded: a 0-d array freed when its list is full is freed as any other.
constexpr int kKeptScalars = 64;
struct KeptScalars {
    PyObject* objects[kKeptScalars] = {};
    int count = 0;
};
constinit KeptScalars g_kept_real, g_kept_complex;

// A part as Array::scalar makes it: no axes, one element at the start of its own block.
bool is_scalar_part(const Array& a) { return a.ndim() == 0 && a.offset() == 0 && a.storage().len() == 1; }

// The element storage of a kept object is poisoned for AddressSanitizer until the object is given
// out again: a read of an item's data after the item died is still reported.
void poison_parts(NdArray& a, bool poison) {
    auto f = poison ? mid_blocks::poison_kept : mid_blocks::unpoison_kept;
    f(a.data.base(), sizeof(double));
    if (a.imag) f(a.imag->base(), sizeof(double));
}

// A kept object made alive again: type and reference count set as the allocator would, the borrow
// flag and export count (both 0 when the object died) set anew.
NdArray& revive(KeptScalars& kept, PyTypeObject* tp, PyObject*& out) {
    PyObject* o = kept.objects[--kept.count];
    PyObject_Init(o, tp);
    auto* b = reinterpret_cast<NdArrayObject*>(o);
    new (&b->borrow) BorrowFlag();
    b->exports.store(0, std::memory_order_relaxed);
    poison_parts(b->value, false);
    out = o;
    return b->value;
}

}  // namespace

PyObject* new_scalar_ndarray(double re) {
    PyTypeObject* tp = type_object_unchecked(ClassId::ndarray);
    if (tp && g_kept_real.count > 0) {
        PyObject* o;
        revive(g_kept_real, tp, o).data.base()[0] = re;
        return o;
    }
    Result<Array> d = Array::scalar(re);
    if (!d) {
        std::move(d.error()).raise();
        return nullptr;
    }
    return new_ndarray_object(NdArray(std::move(d).value()));
}

PyObject* new_scalar_ndarray(double re, double im) {
    PyTypeObject* tp = type_object_unchecked(ClassId::ndarray);
    if (tp && g_kept_complex.count > 0) {
        PyObject* o;
        NdArray& a = revive(g_kept_complex, tp, o);
        a.data.base()[0] = re;
        a.imag->base()[0] = im;
        return o;
    }
    Result<Array> d = Array::scalar(re);
    if (!d) {
        std::move(d.error()).raise();
        return nullptr;
    }
    Result<Array> i = Array::scalar(im);
    if (!i) {
        std::move(i.error()).raise();
        return nullptr;
    }
    return new_ndarray_object(NdArray(std::move(d).value(), std::move(i).value()));
}

void ndarray_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    NdArray& a = ndarray_of(self);
    if (a.ndim() == 0 && tp == type_object_unchecked(ClassId::ndarray) && is_scalar_part(a.data) &&
        (!a.imag || is_scalar_part(*a.imag))) {
        KeptScalars& kept = a.imag ? g_kept_complex : g_kept_real;
        if (kept.count < kKeptScalars) {
            poison_parts(a, true);
            kept.objects[kept.count++] = self;
            Py_DECREF(tp);  // taken again when the object is given out
            return;
        }
    }
    box_dealloc<NdArray>(self);
}

}  // namespace brontel
