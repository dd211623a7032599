// The comparison slot of ndarray. The other operand is a real number (an exact float read directly,
// anything else through the float conversion; complex numbers of every kind are refused) or an
// ndarray; the array's element is always the rule's first operand, so 2 < a arrives here as a > 2.
// All computing runs with the interpreter lock released, also for tiny arrays, but for a 0-d
// array against a number or another 0-d array (the items of a 1-D array's iteration, which max()
// and sorted() compare pairwise): one rule application, whose result takes a kept 0-d object.
#include "binary/compare_operator.h"

#include "binary/comparison.h"
#include "binary/complex.h"
#include "binary/driver.h"
#include "core/binding/binding.h"
#include "core/binding/scalar_objects.h"

namespace brontel::binary {
namespace {

PyObject* finish(Result<Array>&& r) {
    if (!r) {
        r.take_error().raise();
        return nullptr;
    }
    return new_ndarray_object(NdArray(std::move(r).value()));
}

template <class R>
PyObject* with_number(const Array& self, double s) {
    if (self.ndim() == 0) return new_scalar_ndarray(R::apply(*self.base(), s));
    return finish(without_gil([&] { return scalar_map<Side::Right>(R{}, self, s); }));
}

template <class R>
PyObject* compare(const Array& self, PyObject* other) {
    if (PyFloat_CheckExact(other)) return with_number<R>(self, PyFloat_AS_DOUBLE(other));
    // An ndarray has no float conversion: testing it first saves a failed conversion.
    if (is_ndarray(other)) {
        Result<SharedBorrow> hold = SharedBorrow::take(other);
        if (!hold) {
            hold.take_error().raise();
            return nullptr;
        }
        const Array& o = ndarray_of(other).data;
        if (self.ndim() == 0 && o.ndim() == 0) return new_scalar_ndarray(R::apply(*self.base(), *o.base()));
        return finish(without_gil([&] { return broadcast_binary(self, o, R{}); }));
    }
    Result<std::optional<double>> s = number_of(other);
    if (!s) {
        s.take_error().raise();
        return nullptr;
    }
    if (!*s) {
        type_error("Unsupported operand type").raise();
        return nullptr;
    }
    return with_number<R>(self, **s);
}

}  // namespace

PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    try {
        BorrowFlag& f = borrow_of(self);
        if (!f.try_shared()) [[unlikely]] {
            raise_self_borrow_conflict(false);
            return nullptr;
        }
        SharedBorrow hold(&f);
        const Array& a = ndarray_of(self).data;
        switch (op) {
            case Py_LT: return compare<Less>(a, other);
            case Py_LE: return compare<LessEqual>(a, other);
            case Py_EQ: return compare<Equal>(a, other);
            case Py_NE: return compare<NotEqual>(a, other);
            case Py_GT: return compare<Greater>(a, other);
            default: return compare<GreaterEqual>(a, other);
        }
    } catch (...) {
        return raise_cpp_exception("a comparison operator");
    }
}

}  // namespace brontel::binary
