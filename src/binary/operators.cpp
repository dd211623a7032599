#include "binary/operators.h"

#include "binary/driver.h"
#include "binary/arithmetic_rules.h"
#include "core/binding/binding.h"

namespace brontel::binary {
namespace {

// The rule of each operation, forward and reflected. Addition and multiplication commute, so
// their reflected forms are the forward rules themselves.
template <class F>
decltype(auto) with_rule(ArithOp op, F&& f) {
    switch (op) {
        case ArithOp::Add: return f(Add{}, Add{});
        case ArithOp::Subtract: return f(Subtract{}, Reflected<Subtract>{});
        case ArithOp::Multiply: return f(Multiply{}, Multiply{});
        default: return f(Divide{}, Reflected<Divide>{});
    }
}

PyObject* fail(ErrorValue e) {
    std::move(e).raise();
    return nullptr;
}

PyObject* finish(Result<NdArray>&& r) {
    if (!r) return fail(r.take_error());
    return new_ndarray_object(std::move(r).value());
}

PyObject* finish(Result<Array>&& r) {
    if (!r) return fail(r.take_error());
    return new_ndarray_object(NdArray(std::move(r).value()));
}

// Array OP number (forward) or number OP array (reflected), the interpreter lock released.
// x + s and x * s serve both orders.
PyObject* scalar_road(const Array& x, double s, ArithOp op, bool reflected) {
    return finish(without_gil([&]() -> Result<Array> {
        if (!reflected || op == ArithOp::Add || op == ArithOp::Multiply)
            return with_rule(op, [&](auto fwd, auto) { return scalar_map<Side::Right>(fwd, x, s); });
        return with_rule(op, [&](auto fwd, auto) { return scalar_map<Side::Left>(fwd, x, s); });
    }));
}

PyObject* array_road(const Array& self, const Array& other, ArithOp op, bool reflected) {
    return finish(without_gil([&]() -> Result<Array> {
        return with_rule(op, [&](auto fwd, auto refl) {
            return reflected ? broadcast_binary(self, other, refl) : broadcast_binary(self, other, fwd);
        });
    }));
}

PyObject* complex_road(const NdArray& self, PyObject* other, ArithOp op, bool reflected) {
    ComplexParts mine, theirs;
    complex_parts(self, mine);
    Status st = complex_operand_parts(other, theirs);
    if (!st) return fail(st.take_error());
    return finish(reflected ? complex_arith(theirs, mine, op) : complex_arith(mine, theirs, op));
}

PyObject* evaluate(const NdArray& self, PyObject* other, ArithOp op, bool reflected) {
    if (self.is_complex()) return complex_road(self, other, op, reflected);
    if (PyFloat_CheckExact(other)) return scalar_road(self.data, PyFloat_AS_DOUBLE(other), op, reflected);
    // ndarray has no float conversion, so testing it before the number saves a failed conversion.
    if (is_ndarray(other)) {
        Result<SharedBorrow> hold = SharedBorrow::take(other);
        if (!hold) return fail(hold.take_error());
        const NdArray& o = ndarray_of(other);
        if (o.is_complex()) return complex_road(self, other, op, reflected);
        return array_road(self.data, o.data, op, reflected);
    }
    if (PyComplex_Check(other)) return complex_road(self, other, op, reflected);
    Result<Number> n = number_kind(other);
    if (!n) return fail(n.take_error());
    if (n->kind == Number::Complex) return complex_road(self, other, op, reflected);
    if (n->kind == Number::None) return fail(type_error("Unsupported operand type"));
    return scalar_road(self.data, n->value, op, reflected);
}

// The slot serves both operand orders: the array on the left if it can be borrowed, else the
// array on the right; NotImplemented only when neither operand is a usable array.
template <ArithOp Op>
PyObject* arith_slot(PyObject* left, PyObject* right) {
    try {
        if (is_ndarray(left)) {
            BorrowFlag& f = borrow_of(left);
            if (f.try_shared()) {
                SharedBorrow hold(&f);
                return binary_op_forward(ndarray_of(left), right, Op);
            }
        }
        if (is_ndarray(right)) {
            BorrowFlag& f = borrow_of(right);
            if (f.try_shared()) {
                SharedBorrow hold(&f);
                return binary_op_reflected(ndarray_of(right), left, Op);
            }
        }
        Py_RETURN_NOTIMPLEMENTED;
    } catch (...) {
        return raise_cpp_exception("an arithmetic operator");
    }
}

}  // namespace

PyObject* binary_op_forward(const NdArray& self, PyObject* other, ArithOp op) {
    return evaluate(self, other, op, false);
}

PyObject* binary_op_reflected(const NdArray& self, PyObject* other, ArithOp op) {
    return evaluate(self, other, op, true);
}

PyObject* nb_add(PyObject* l, PyObject* r) { return arith_slot<ArithOp::Add>(l, r); }
PyObject* nb_subtract(PyObject* l, PyObject* r) { return arith_slot<ArithOp::Subtract>(l, r); }
PyObject* nb_multiply(PyObject* l, PyObject* r) { return arith_slot<ArithOp::Multiply>(l, r); }
PyObject* nb_true_divide(PyObject* l, PyObject* r) { return arith_slot<ArithOp::Divide>(l, r); }

}  // namespace brontel::binary
