// cross(a, b): the cross product of two 3-element vectors, on the calling thread.
#include "mathematics/mathematics.h"

namespace brontel::math {

// Each product rounded on its own, then the difference: [a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0].
Result<NdArray> cross(const NdArray& a, const NdArray& b) {
    if (a.size() != 3 || b.size() != 3) return value_error("Cross product requires 3-element vectors");
    double x[3], y[3];
    a.data.copy_to_row_major(x);
    b.data.copy_to_row_major(y);
    const double r[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    const int64_t shape[1] = {3};
    BR_ASSIGN(Array out, Array::from_values(shape, r));
    return NdArray(std::move(out));
}

}  // namespace brontel::math
