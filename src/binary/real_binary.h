// The body shared by the real two-operand module functions: the broadcasting driver with one
// element rule over the real parts of both operands, wrapped into a real array. Imaginary parts
// are never read, so complex operands give float64 results. A function of a new family is
// `return real_binary<Rule>(x1, x2);`; a rule that carries parameters (tolerances, say) is
// passed as an instance.
#pragma once

#include <utility>

#include "binary/driver.h"
#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel::binary {

template <class R>
Result<NdArray> real_binary(const NdArray& x1, const NdArray& x2, const R& r = R{}) {
    BR_ASSIGN(Array out, broadcast_binary(x1.data, x2.data, r));
    return NdArray(std::move(out));
}

}  // namespace brontel::binary
