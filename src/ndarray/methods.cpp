// Copy, conjugate and truth value of ndarray (the length is in ndarray.h).
#include "core/binding/reading_entry.h"
#include "core/walk/mask.h"
#include "ndarray/ndarray.h"
#include "core/stop/stop.h"

namespace brontel::nd {

ErrorValue unsized_length_error() { return type_error("len() of unsized object"); }

// Copies from this many elements on may be stopped (a small one costs no question).
constexpr int64_t kStoppableCopy = int64_t(1) << 20;

// A long copy may be stopped by a signal (what was copied is dropped).
Result<NdArray> copy(const NdArray& a) {
    if (a.size() < kStoppableCopy) return a.clone();
    pool::StopScope scope;
    return a.clone(+[] { return pool::stop_requested(); });
}

Result<NdArray> deep_copy(const NdArray& a, PyObject*) { return a.clone(); }

int truth(PyObject* self) {
    const NdArray* a = read_only_payload<NdArray>(self);
    if (!a) return -1;
    if (a->ndim() > 0) return a->shape()[0] != 0;
    return element_true(a->data.base()[0]) || (a->imag && element_true(a->imag->base()[0]));
}

Result<NdArray> conj(const NdArray& a) { return conjugate_array(a); }

}  // namespace brontel::nd
