// Python objects of the module's classes: the interpreter's header, the borrow flag, then the
// payload. Classes are heap types built once, on first use, from a ClassDef.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel {

// 0 free, n > 0 held by n shared borrows, -1 held by one exclusive borrow. Never waits.
struct BorrowFlag {
    std::atomic<int64_t> v{0};

    bool try_shared() {
        int64_t cur = v.load(std::memory_order_relaxed);
        while (cur != -1) {
            if (v.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    void release_shared() { v.fetch_sub(1, std::memory_order_release); }
    bool try_exclusive() {
        int64_t expect = 0;
        return v.compare_exchange_strong(expect, -1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void release_exclusive() { v.store(0, std::memory_order_release); }
};

// The borrow flag sits before the payload so that borrow_of() finds it at one offset for every
// class, whatever the payload's size.
template <class T>
struct PyBox {
    PyObject_HEAD
    BorrowFlag borrow;
    std::atomic<int64_t> exports{0};  // live buffer exports (ndarray only)
    T value;
};

enum class ClassId : int { ndarray, ndarray_iter, ArrayFlags, parallel_context, RandomState, Generator, count_ };

struct ClassDef {
    const char* name;  // bare class name
    const char* doc;
    Py_ssize_t basicsize;
    // Extra slots of the class (methods, getsets, type slots); terminated by {0, nullptr}.
    // May fail: nullptr with the interpreter's error set.
    PyType_Slot* (*slots)();
    bool instantiable;  // has a constructor slot
};

// Each class's definition lives with its subsystem.
const ClassDef& class_def(ClassId id);

// Builds the type object once and returns it (borrowed, lives for the process).
// Failure: RuntimeError "An error occurred while initializing class <Name>" with the cause.
Result<PyTypeObject*> lazy_type_object(ClassId id);
// For hot paths once the module is imported (the type exists).
PyTypeObject* type_object_unchecked(ClassId id);

template <class T>
void box_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<PyBox<T>*>(self)->value.~T();
    tp->tp_free(self);
    Py_DECREF(tp);
}

// Allocates an instance of `tp` holding `value`. NULL with the interpreter's error set.
template <class T>
PyObject* new_box(PyTypeObject* tp, T&& value) {
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) return nullptr;
    auto* b = reinterpret_cast<PyBox<T>*>(o);
    new (&b->value) T(std::move(value));
    new (&b->borrow) BorrowFlag();
    new (&b->exports) std::atomic<int64_t>(0);
    return o;
}

using NdArrayObject = PyBox<NdArray>;

inline bool is_ndarray(PyObject* o) { return Py_TYPE(o) == type_object_unchecked(ClassId::ndarray); }
inline NdArray& ndarray_of(PyObject* o) { return reinterpret_cast<NdArrayObject*>(o)->value; }
inline BorrowFlag& borrow_of(PyObject* o) { return reinterpret_cast<PyBox<char>*>(o)->borrow; }

// Wraps a record into a new ndarray object (NULL with the error set on failure).
PyObject* new_ndarray_object(NdArray&& a);

// Live buffer exports of an ndarray object. The exported memory must stay valid while they live,
// so an operation that replaces an array's storage (rather than writing into it) refuses with
// BufferError "Existing exports of data: object cannot be re-sized".
inline std::atomic<int64_t>& exports_of(PyObject* array) { return reinterpret_cast<NdArrayObject*>(array)->exports; }
Status check_resizable(PyObject* array);

// RAII borrows of an object of the module's classes: SharedBorrow and ExclusiveBorrow.
template <bool Exclusive>
class Borrow {
public:
    Borrow() = default;
    explicit Borrow(BorrowFlag* f) : f_(f) {}
    Borrow(Borrow&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}
    Borrow& operator=(Borrow&& o) noexcept {
        if (this != &o) {
            reset();
            f_ = std::exchange(o.f_, nullptr);
        }
        return *this;
    }
    ~Borrow() { reset(); }
    void reset() {
        if (f_) {
            if constexpr (Exclusive) f_->release_exclusive();
            else f_->release_shared();
        }
        f_ = nullptr;
    }
    // RuntimeError when the flag refuses: a shared borrow "Already mutably borrowed" (the object is
    // held exclusively), an exclusive one "Already borrowed" (any borrow is held).
    static Result<Borrow> take(PyObject* o) {
        BorrowFlag& f = borrow_of(o);
        if constexpr (Exclusive) {
            if (!f.try_exclusive()) return runtime_error("Already borrowed");
        } else {
            if (!f.try_shared()) return runtime_error("Already mutably borrowed");
        }
        return Borrow(&f);
    }

private:
    BorrowFlag* f_ = nullptr;
};
using SharedBorrow = Borrow<false>;
using ExclusiveBorrow = Borrow<true>;

}  // namespace brontel
