// Copy and conjugate of ndarray (the length is in ndarray.h).
#include "ndarray/ndarray.h"

namespace brontel::nd {

ErrorValue unsized_length_error() { return type_error("len() of unsized object"); }

Result<NdArray> copy(const NdArray& a) { return a.clone(); }

Result<NdArray> conj(const NdArray& a) { return conjugate_array(a); }

}  // namespace brontel::nd
