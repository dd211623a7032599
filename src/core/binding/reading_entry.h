// Entries of getters and length slots that read an ndarray's record without taking a borrow.
#pragma once

#include "core/binding/binding.h"

namespace brontel {

// Getter and length slot of a body that only reads a field or two of the record (`const T&`), all
// before it makes any Python object, and never lets the interpreter lock go (ndim, len, ...).
// Borrows are taken with the lock held, so finding no exclusive borrow now is the whole test a
// shared borrow would make, without its two atomic read-modify-writes. (Making an object may run a
// collection, whose finalizers run Python code that may change the array: the fields must be read
// by then. `shape` reads its lengths while it makes the tuple, so it takes a borrow.)
template <class T>
[[gnu::always_inline]] inline const T* read_only_payload(PyObject* self) {
    if (borrow_of(self).v.load(std::memory_order_acquire) == -1) [[unlikely]] {
        raise_self_borrow_conflict(false);
        return nullptr;
    }
    return &reinterpret_cast<PyBox<T>*>(self)->value;
}

// The body's payload type, value type and whether it is declared noexcept.
template <class F>
struct ReadingBody;
template <class T, class R, bool NoThrow>
struct ReadingBody<R (*)(const T&) noexcept(NoThrow)> {
    using Payload = T;
    using Value = R;
    static constexpr bool no_throw = NoThrow;
};

template <auto Body>
PyObject* reading_getter_entry(PyObject* self, void*) {
    using B = ReadingBody<decltype(Body)>;
    using T = typename B::Payload;
    if constexpr (B::no_throw && std::is_integral_v<typename B::Value>) {
        // Nothing here throws (an integer's conversion is the interpreter's own): no handler,
        // so the conversion is a tail call.
        const T* p = read_only_payload<T>(self);
        if (!p) return nullptr;
        return to_py(Body(*p));
    } else {
        try {
            const T* p = read_only_payload<T>(self);
            if (!p) return nullptr;
            return to_py(Body(*p));
        } catch (...) {
            return raise_cpp_exception();
        }
    }
}

template <auto Body>
Py_ssize_t reading_len_entry(PyObject* self) {
    using T = typename ReadingBody<decltype(Body)>::Payload;
    try {
        const T* p = read_only_payload<T>(self);
        if (!p) return -1;
        Result<int64_t> r = Body(*p);
        if (!r) [[unlikely]] {
            std::move(r.error()).raise();
            return -1;
        }
        return (Py_ssize_t)*r;
    } catch (...) {
        raise_cpp_exception();
        return -1;
    }
}

}  // namespace brontel
