// Length, copy and conjugate of ndarray.
#include "ndarray/ndarray.h"

namespace brontel::nd {

Result<int64_t> length(const NdArray& a) {
    if (a.ndim() == 0) return type_error("len() of unsized object");
    return a.shape()[0];
}

Result<NdArray> copy(const NdArray& a) { return a.clone(); }

Result<NdArray> conj(const NdArray& a) { return conjugate_array(a); }

}  // namespace brontel::nd
