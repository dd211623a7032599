// `value in a`: NumPy's (a == value).any(), some element equal to the value, both parts compared
// exactly (a real number has imaginary part 0; a NaN is in no array). The operand is a number
// (real or complex) or an ndarray, broadcast against the array; anything else is refused as the
// comparison operators refuse it.
#include "binary/complex.h"
#include "binary/driver.h"
#include "binary/truth_tests.h"
#include "core/walk/walk.h"
#include "ndarray/ndarray.h"

namespace brontel::nd {
namespace {

// Some position of the common shape where both parts are equal.
Result<bool> some_equal(const binary::ComplexParts& x, const binary::ComplexParts& y) {
    std::optional<Shape> shape = binary::broadcast_shape(x.shape, y.shape);
    if (!shape)
        return value_error("Incompatible shapes for broadcasting: " + shape_text(x.shape) + " and " +
                           shape_text(y.shape));
    Strides xr, xi, yr, yi;
    if (!binary::stretch_strides(x.shape, x.re_strides, *shape, xr) ||
        !binary::stretch_strides(x.shape, x.im_strides, *shape, xi) ||
        !binary::stretch_strides(y.shape, y.re_strides, *shape, yr) ||
        !binary::stretch_strides(y.shape, y.im_strides, *shape, yi))
        return value_error("Broadcasting failed");
    Walk<4> w(*shape, {xr.data(), xi.data(), yr.data(), yi.data()},
              {const_cast<double*>(x.re), const_cast<double*>(x.im), const_cast<double*>(y.re),
               const_cast<double*>(y.im)},
              false);
    bool found = false;
    w.run(0, w.total(), [&found](const Walk<4>::Ptrs& p, const Walk<4>::Steps& s, int64_t n) {
        bool hit = false;
        for (int64_t i = 0; i < n; ++i) hit |= (p[0][i * s[0]] == p[2][i * s[2]]) & (p[1][i * s[1]] == p[3][i * s[3]]);
        found |= hit;
    });
    return found;
}

Result<bool> contains_body(const NdArray& a, PyObject* value) {
    if (PyFloat_CheckExact(value) && !a.imag) return binary::any_equal_to(a.data, PyFloat_AS_DOUBLE(value));
    if (!is_ndarray(value) && !PyComplex_Check(value)) {
        BR_ASSIGN(const binary::Number n, binary::number_kind(value));
        if (n.kind == binary::Number::None) return type_error("Unsupported operand type");
        if (n.kind == binary::Number::Real && !a.imag) return binary::any_equal_to(a.data, n.value);
    }
    binary::ComplexParts self, other;
    binary::complex_parts(a, self);
    BR_TRY(binary::complex_operand_parts(value, other));
    return some_equal(self, other);
}

}  // namespace

int contains(PyObject* self, PyObject* value) {
    try {
        SelfArg<const NdArray&> me;
        if (!me.set(self)) return -1;
        Result<bool> r = contains_body(me.get(), value);
        if (!r) {
            r.take_error().raise();
            return -1;
        }
        return *r ? 1 : 0;
    } catch (...) {
        raise_cpp_exception("ndarray.__contains__()");
        return -1;
    }
}

}  // namespace brontel::nd
