// Read-only attributes of ndarray. Array-valued ones return new records that own their storage.
#include "creation/construct.h"
#include "ndarray/ndarray.h"
#include "core/stop/stop.h"

namespace brontel::nd {

Result<NdArray> construct(PyObject* data) { return ndarray_from_python(data); }

Result<PyObject*> shape(const NdArray& a) { return dims_to_tuple(a.shape()); }

std::string dtype(const NdArray& a) { return a.is_complex() ? "complex128" : "float64"; }

Result<NdArray> real(const NdArray& a) {
    BR_ASSIGN(Array d, a.data.clone());
    return NdArray(std::move(d));
}

Result<NdArray> imag(const NdArray& a) {
    if (a.imag) {
        BR_ASSIGN(Array i, a.imag->clone());
        return NdArray(std::move(i));
    }
    BR_ASSIGN(Array z, Array::empty(a.shape(), true));
    return NdArray(std::move(z));
}

// Copies from this many elements on may be stopped (a small one costs no question).
constexpr int64_t kStoppableCopy = int64_t(1) << 20;

// A long copy may be stopped by a signal (what was copied is dropped).
Result<NdArray> transposed(const NdArray& a) {
    if (a.size() < kStoppableCopy) return transpose_array(a);
    pool::StopScope scope;
    return transpose_array_stoppable(a, +[] { return pool::stop_requested(); });
}

}  // namespace brontel::nd
