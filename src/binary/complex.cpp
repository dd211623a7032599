/*
 * Carries out complex add, subtract, multiply and divide on operands split into real and imaginary
 * parts. complex_parts and complex_operand_parts fill a ComplexParts from an array or a Python
 * object. complex_arith then broadcasts both, chooses the result's order, allocates two output
 * parts and runs one six-pointer walk on the calling thread. A ComplexParts must outlive the call
 * that reads it, since its pointers may refer to its own scalar, borrow or owned storage.
 */
#include "binary/complex.h"

#include <array>

#include "binary/driver.h"
#include "core/numerics/complex_divide.h"
#include "core/walk/walk.h"
#include "creation/construct.h"

namespace brontel::binary {
namespace {

// The one zero that arrays without an imaginary part read through all-zero strides.
const double kZero = 0.0;

// A number becomes a 0-d operand whose parts point into p.scalar; this is why ComplexParts cannot
// be moved.
void set_scalar(ComplexParts& p, double re, double im) {
    p.scalar[0] = re;
    p.scalar[1] = im;
    p.shape = Shape();
    p.re = &p.scalar[0];
    p.im = &p.scalar[1];
    p.re_strides = Strides();
    p.im_strides = Strides();
}

template <ArithOp Op>
void combine(const Walk<6>& w) {
    // The whole output is walked in one call. Each run gives six bases and per-pointer steps, and
    // a step of 0 repeats a broadcast value.
    w.run(0, w.total(), [](const Walk<6>::Ptrs& p, const Walk<6>::Steps& s, int64_t n) {
        const double *ar = p[0], *ai = p[1], *br = p[2], *bi = p[3];
        double *ore = p[4], *oim = p[5];
        for (int64_t i = 0; i < n; ++i) {
            const double xr = ar[i * s[0]], xi = ai[i * s[1]], yr = br[i * s[2]], yi = bi[i * s[3]];
            double re, im;
            if constexpr (Op == ArithOp::Add) {
                re = xr + yr;
                im = xi + yi;
            } else if constexpr (Op == ArithOp::Subtract) {
                re = xr - yr;
                im = xi - yi;
            } else if constexpr (Op == ArithOp::Multiply) {
                // (a+bi)(c+di) = (ac-bd) + (ad+bc)i, e.g. (1+2i)(3+4i) gives -5+10i.
                re = xr * yr - xi * yi;
                im = xr * yi + xi * yr;
            } else {
                complex_divide(xr, xi, yr, yi, re, im);
            }
            ore[i * s[4]] = re;
            oim[i * s[5]] = im;
        }
    });
}

}  // namespace

void complex_parts(const NdArray& a, ComplexParts& p) {
    p.shape = a.shape();
    p.re = a.data.base();
    p.re_strides = a.data.strides();
    if (a.imag) {
        p.im = a.imag->base();
        p.im_strides = a.imag->strides();
    } else {
        p.im = &kZero;
        p.im_strides = Strides(a.ndim(), 0);
    }
}

namespace {

// A failed conversion or test: nothing usable, unless the error is no `Exception`.
Result<Number> dropped() {
    // Interrupts and other non-Exception errors propagate. Any other error is cleared, and the
    // object counts as neither real nor complex.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return take_current_error();
    PyErr_Clear();
    return Number{};
}

}  // namespace

Result<Number> number_kind(PyObject* o) {
    if (PyFloat_CheckExact(o)) return Number{Number::Real, PyFloat_AS_DOUBLE(o)};
    // A negative kind means the complex test itself raised.
    if (const int k = complex_kind(o); k != kNotComplex) return k < 0 ? dropped() : Number{Number::Complex};
    double v = PyFloat_AsDouble(o);
    // -1.0 is a valid value, so only a set error marks a failed conversion.
    if (v == -1.0 && PyErr_Occurred()) return dropped();
    return Number{Number::Real, v};
}

Result<std::optional<double>> number_of(PyObject* o) {
    BR_ASSIGN(const Number n, number_kind(o));
    if (n.kind != Number::Real) return std::optional<double>();
    return std::optional<double>(n.value);
}

Status complex_operand_parts(PyObject* other, ComplexParts& p) {
    if (PyComplex_Check(other)) {
        double re = PyComplex_RealAsDouble(other);
        if (re == -1.0 && PyErr_Occurred()) return take_current_error();
        double im = PyComplex_ImagAsDouble(other);
        if (im == -1.0 && PyErr_Occurred()) return take_current_error();
        set_scalar(p, re, im);
        return {};
    }
    // Number kinds are tried before conversion, so a real or complex number never goes through the
    // array reader.
    if (!is_ndarray(other)) {
        BR_ASSIGN(const Number n, number_kind(other));
        if (n.kind == Number::Real) {
            set_scalar(p, n.value, 0.0);
            return {};
        }
        if (n.kind == Number::Complex) {  // of another kind: read through complex()
            BR_ASSIGN(const Py_complex z, other_complex_value(other));
            set_scalar(p, z.real, z.imag);
            return {};
        }
    } else {
        // The shared borrow kept in p holds the array's data steady while its parts are read in
        // place.
        BR_ASSIGN(p.borrow, SharedBorrow::take(other));
        complex_parts(ndarray_of(other), p);
        return {};
    }
    // Reached only for objects that are neither ndarrays nor numbers: they become an owned array.
    BR_ASSIGN(p.owned, ndarray_from_python(other));
    complex_parts(*p.owned, p);
    return {};
}

Result<NdArray> complex_arith(const ComplexParts& left, const ComplexParts& right, ArithOp op) {
    const Shape& sa = left.shape;
    const Shape& sb = right.shape;
    std::optional<Shape> out = broadcast_shape(sa, sb);
    if (!out)
        return value_error("operands could not be broadcast together with shapes " + shape_text(sa) + " " +
                           shape_text(sb));
    if (!countable(*out)) return value_error("Broadcasting failed");
    const Shape& out_shape = *out;

    // The parts are combined as row-major copies stretched onto the output shape; the result's
    // order is the one the layout rule gives for those, while the values are read in place.
    Strides ar, ai, br, bi, layout_a, layout_b;
    // Both parts of each operand get their actual strides stretched for reading. Each operand also
    // gets the strides of its row-major copy, which only choose the result's order.
    if (!stretch_strides(sa, left.re_strides, out_shape, ar) || !stretch_strides(sa, left.im_strides, out_shape, ai) ||
        !stretch_strides(sb, right.re_strides, out_shape, br) || !stretch_strides(sb, right.im_strides, out_shape, bi) ||
        !stretch_strides(sa, row_major_strides(sa), out_shape, layout_a) ||
        !stretch_strides(sb, row_major_strides(sb), out_shape, layout_b))
        return value_error("Broadcasting failed");
    // Each operand is added once per part, so both operands weigh equally in the choice.
    GroupLayout g;
    g.add(out_shape, layout_a);
    g.add(out_shape, layout_a);
    g.add(out_shape, layout_b);
    g.add(out_shape, layout_b);
    const bool col = g.column_major();

    BR_ASSIGN(Array re, new_output(out_shape, col));
    BR_ASSIGN(Array im, new_output(out_shape, col));
    // An empty result skips the walk but still returns both parts.
    if (re.size() > 0) {
        // The walk takes mutable pointers; the four input parts are only read.
        Walk<6> w(out_shape, {ar.data(), ai.data(), br.data(), bi.data(), re.strides().data(), im.strides().data()},
                  {const_cast<double*>(left.re), const_cast<double*>(left.im), const_cast<double*>(right.re),
                   const_cast<double*>(right.im), re.base(), im.base()},
                  col);
        // Turns the runtime code into the compile-time instantiation of combine.
        switch (op) {
            case ArithOp::Add: combine<ArithOp::Add>(w); break;
            case ArithOp::Subtract: combine<ArithOp::Subtract>(w); break;
            case ArithOp::Multiply: combine<ArithOp::Multiply>(w); break;
            case ArithOp::Divide: combine<ArithOp::Divide>(w); break;
        }
    }
    return NdArray(std::move(re), std::move(im));
}

Result<NdArray> complex_binary_op(const NdArray& x1, const NdArray& x2, ArithOp op) {
    ComplexParts a, b;
    complex_parts(x1, a);
    complex_parts(x2, b);
    return complex_arith(a, b, op);
}

}  // namespace brontel::binary
