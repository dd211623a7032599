// The power operator of ndarray: real parts only, a number or an ndarray as exponent, no
// reflected form.
#include "binary/complex.h"
#include "binary/driver.h"
#include "binary/operators.h"
#include "binary/arithmetic_rules.h"
#include "core/binding/binding.h"

namespace brontel::binary {
namespace {

Result<Array> power_of(const Array& base, PyObject* exponent) {
    // ndarray has no float conversion: testing it first saves a failed conversion.
    if (is_ndarray(exponent)) {
        BR_ASSIGN(SharedBorrow hold, SharedBorrow::take(exponent));
        const Array& e = ndarray_of(exponent).data;
        return without_gil([&] { return broadcast_binary(base, e, Power{}); });
    }
    BR_ASSIGN(std::optional<double> s, number_of(exponent));
    if (!s) return type_error("Unsupported operand type");
    const double y = *s;
    return without_gil([&] { return scalar_map<Side::Right>(Power{}, base, y); });
}

}  // namespace

// pow(a, b, m) has no meaning for floats: NotImplemented lets the interpreter raise its
// TypeError "unsupported operand type(s) for ** or pow()", as NumPy's arrays do.
PyObject* nb_power(PyObject* self, PyObject* other, PyObject* modulus) {
    try {
        if (!is_ndarray(self) || modulus != Py_None) Py_RETURN_NOTIMPLEMENTED;
        BorrowFlag& f = borrow_of(self);
        if (!f.try_shared()) Py_RETURN_NOTIMPLEMENTED;
        SharedBorrow hold(&f);
        Result<Array> r = power_of(ndarray_of(self).data, other);
        if (!r) {
            std::move(r.error()).raise();
            return nullptr;
        }
        return new_ndarray_object(NdArray(std::move(r).value()));
    } catch (...) {
        return raise_cpp_exception("the power operator");
    }
}

}  // namespace brontel::binary
