/*
 * Copies the numeric contents of a memoryview, or of an immutable type named numpy.ndarray or
 * array.array, into arrays of doubles. `BufferData::open` takes a read-only strided buffer,
 * rejects layouts and formats it cannot read, records the element type and kind, and multiplies
 * the axes into `size_`. `copy` may only follow a successful `open`: it picks a loader by element
 * type and uses `walk` to convert each element in logical order into `re` and, for complex data,
 * `im`. The buffer stays held until the destructor releases it.
 */
#include "creation/buffer_read.h"

#include <cstring>

#include "core/numerics/streamed_store.h"

namespace brontel {
namespace {

// Types recognised by name: only a type made by an extension can be immutable, so a Python class
// that merely borrows the name is not taken.
bool named_type(PyTypeObject* t, const char* name) {
    return (t->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) && std::strcmp(t->tp_name, name) == 0;
}

template <class T>
inline double load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return (double)v;
}

// Half precision widened bit by bit, NaN payloads shifted along unchanged (signalling ones too).
inline double load_half(const char* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    const uint64_t sign = (uint64_t)(h & 0x8000u) << 48;
    const uint32_t e = (h >> 10) & 0x1f, m = h & 0x3ffu;
    uint64_t bits;
    if (e == 0x1f) {
        bits = sign | 0x7ff0000000000000ull | ((uint64_t)m << 42);
    } else if (e != 0) {
        bits = sign | ((uint64_t)(e + 1008) << 52) | ((uint64_t)m << 42);
    } else {
        // With e=0 the value is m·2⁻²⁴; m=1 gives 2⁻²⁴, the smallest half subnormal.
        const double v = (double)m * 0x1p-24;  // subnormal or zero, exact
        double r = sign ? -v : v;
        return r;
    }
    double r;
    std::memcpy(&r, &bits, 8);
    return r;
}

// Walks the elements in logical order; `one(p, k)` reads the element at p into position k.
template <class One>
void walk(const Py_buffer& v, int64_t n, One&& one) {
    const char* base = (const char*)v.buf;
    // An empty buffer has nothing to read, even when its shape has axes.
    if (n == 0) return;
    if (v.ndim == 0) {
        one(base, 0);
        return;
    }
    const int nd = v.ndim;
    const Py_ssize_t inner = v.shape[nd - 1], step = v.strides[nd - 1];
    // 64 entries match the ndim limit that `open` enforces.
    Py_ssize_t idx[64] = {};
    const char* row = base;
    int64_t k = 0;
    for (;;) {
        const char* p = row;
        for (Py_ssize_t j = 0; j < inner; ++j, p += step) one(p, k++);
        // `step_outer` moves along the outer axes, and its callback shifts `row` by that axis's
        // stride times the step; a false return ends the walk.
        if (!step_outer(idx, v.shape, (size_t)nd - 1, [&](size_t d, Py_ssize_t s) { row += v.strides[d] * s; }))
            return;
    }
}

template <class T>
void copy_as(const Py_buffer& v, int64_t n, double* re) {
    if constexpr (std::is_same_v<T, double>) {
        // A 0-d buffer, or a 1-d one with an 8-byte stride, holds its doubles contiguously, so one
        // bulk copy replaces the element walk.
        if (v.ndim <= 1 && (v.ndim == 0 || v.strides[0] == 8)) {
            if (n) streamed_copy(re, static_cast<const double*>(v.buf), n);
            return;
        }
    }
    walk(v, n, [re](const char* p, int64_t k) { re[k] = load<T>(p); });
}

template <class T>
void copy_complex(const Py_buffer& v, int64_t n, double* re, double* im) {
    walk(v, n, [re, im](const char* p, int64_t k) {
        re[k] = load<T>(p);
        // Each complex item stores its imaginary part directly after its real part.
        im[k] = load<T>(p + sizeof(T));
    });
}

}  // namespace

bool BufferData::open(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    const bool mv = t == &PyMemoryView_Type;
    if (!mv && !named_type(t, "numpy.ndarray") && !named_type(t, "array.array")) return false;
    if (PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return false;
    }
    // This is set before the checks below so that the destructor releases the buffer even when
    // `open` returns false.
    held_ = true;
    // Indirect (suboffset) layouts are not read.
    if (view_.ndim < 0 || view_.ndim > 64 || view_.suboffsets) return false;
    if (view_.ndim > 0 && (!view_.shape || !view_.strides)) return false;
    // In the buffer protocol, a missing format means unsigned bytes.
    const char* f = view_.format ? view_.format : "B";
    // Native order; memoryview's own tolist takes native formats only.
    if (*f == '@') {
        ++f;
    } else if (!mv && (*f == '=' || *f == '<')) {
        ++f;
    }
    const Py_ssize_t size = view_.itemsize;
    bool ok = false;
    // Only a single letter is accepted, or Z followed by one letter; anything else, such as a
    // struct format, is refused.
    if (f[0] && !f[1]) {
        const char c = f[0];
        const bool is_signed = std::strchr("bhilqn", c), is_unsigned = std::strchr("BHILQN", c);
        if (is_signed || is_unsigned) {
            // The letter says whether the integer is signed, the item size its width.
            static constexpr Elem kSigned[4] = {Elem::i8, Elem::i16, Elem::i32, Elem::i64};
            static constexpr Elem kUnsigned[4] = {Elem::u8, Elem::u16, Elem::u32, Elem::u64};
            // Item sizes 1, 2, 4 and 8 select table slots 0 to 3; for example, 'l' with itemsize 8
            // becomes i64, and any other size is refused.
            const int w = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : -1;
            kind_ = BufferKind::integer;
            ok = w >= 0;
            if (ok) elem_ = (is_signed ? kSigned : kUnsigned)[w];
        } else if (c == '?') {
            kind_ = BufferKind::boolean, elem_ = Elem::b8, ok = size == 1;
        } else if (c == 'd') {
            kind_ = BufferKind::floating, elem_ = Elem::f64, ok = size == 8;
        } else if (c == 'f') {
            kind_ = BufferKind::floating, elem_ = Elem::f32, ok = size == 4;
        } else if (c == 'e') {
            // Half precision is taken from the named types but not from a memoryview.
            kind_ = BufferKind::floating, elem_ = Elem::f16, ok = size == 2 && !mv;
        }
    } else if (f[0] == 'Z' && f[1] && !f[2] && !mv) {
        kind_ = BufferKind::complex;
        if (f[1] == 'd') elem_ = Elem::c128, ok = size == 16;
        else if (f[1] == 'f') elem_ = Elem::c64, ok = size == 8;
        // clongdouble: its tolist gives numbers that are read through complex(), each part rounded
        // to a double, as here; a 0-d array's float conversion would drop the imaginary part.
        else if (f[1] == 'g') elem_ = Elem::cld, ok = size == 2 * (Py_ssize_t)sizeof(long double);
    }
    if (!ok) return false;
    size_ = 1;
    // A zero-length axis gives 0, and a 0-d buffer gives 1.
    for (int d = 0; d < view_.ndim; ++d) size_ *= view_.shape[d];
    return true;
}

Shape BufferData::shape() const {
    Shape s;
    for (int d = 0; d < view_.ndim; ++d) s.push_back(view_.shape[d]);
    return s;
}

void BufferData::copy(double* re, double* im) const {
    const int64_t n = size_;
    switch (elem_) {
        case Elem::f64: copy_as<double>(view_, n, re); break;
        case Elem::f32: copy_as<float>(view_, n, re); break;
        // Half precision and bool have no `load<T>`, so they walk with their own readers.
        case Elem::f16: walk(view_, n, [re](const char* p, int64_t k) { re[k] = load_half(p); }); break;
        case Elem::i8: copy_as<int8_t>(view_, n, re); break;
        case Elem::i16: copy_as<int16_t>(view_, n, re); break;
        case Elem::i32: copy_as<int32_t>(view_, n, re); break;
        case Elem::i64: copy_as<int64_t>(view_, n, re); break;
        case Elem::u8: copy_as<uint8_t>(view_, n, re); break;
        case Elem::u16: copy_as<uint16_t>(view_, n, re); break;
        case Elem::u32: copy_as<uint32_t>(view_, n, re); break;
        case Elem::u64: copy_as<uint64_t>(view_, n, re); break;
        // Any nonzero byte reads as 1.0.
        case Elem::b8: walk(view_, n, [re](const char* p, int64_t k) { re[k] = *p != 0 ? 1.0 : 0.0; }); break;
        // Complex cases fill `im` themselves and skip the zeroing below.
        case Elem::c64: copy_complex<float>(view_, n, re, im); return;
        case Elem::c128: copy_complex<double>(view_, n, re, im); return;
        case Elem::cld: copy_complex<long double>(view_, n, re, im); return;
    }
    // For real kinds, a non-null `im` is zeroed so it matches `re` element for element.
    if (im)
        for (int64_t k = 0; k < n; ++k) im[k] = 0.0;
}

}  // namespace brontel
